// One way of reaching the desktop's clipboard without blocking the window: the Qt backend's
// TClipboard reads, checks and empties the clipboard through exactly one channel, chosen once
// when the clipboard is first used (see ChooseClipboardChannel in clipboard.cpp).
//
// Why a channel: another program's clipboard is handed over by that program, which may be slow,
// stopped, or never finish. A channel reads on a connection of its own and moves the transfer
// forward from the event loop, so the window keeps answering while the owner takes its time.
//
// The contract, for every channel:
// - Thread: every call is made on the user-interface thread, the one that runs Qt's event loop.
//   A channel may use threads of its own, but its results are only seen through these calls.
// - Who drives it: the channel itself. It hooks its connection into the running event loop
//   (a QSocketNotifier on its file descriptor, a QTimer for the time limit), so a read in flight
//   moves on while the event loop runs, between ticks and behind a modal report alike. Besides,
//   Wait lets the caller wait a bounded time inside a tick, so that an owner that answers
//   promptly is handled on the same tick.
// - One read at a time: StartRead while a read is in flight does nothing; the read in flight
//   goes on. A completed read's result stays until the next StartRead.
// - Time limit: a read whose owner has not handed everything over kReadTimeLimit after its
//   StartRead is Failed. The channel gives it up at that moment (from the event loop), frees
//   what it had received, and ignores anything the owner sends for it later. (Once the owner
//   has handed it all over, a text in many pieces is put together off the window's thread, and
//   the read completes from the event loop a moment later.)
// - Decoding: the text is decoded piece by piece as it arrives, so that no long step is left for
//   the moment the read completes.
// - Size limit: a read whose content passes kReadSizeLimit bytes (as transferred, before any
//   decoding) is Failed at that point, and what was received is freed at once.
// - Secret content (the target "x-kde-passwordManagerHint" holding "secret", as password managers
//   mark it) is recognised from the marker alone: none of the content itself is transferred.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qt {

// A read still incomplete this long after it started has failed.
inline constexpr std::chrono::milliseconds kReadTimeLimit{2000};
// A clipboard's text past this many bytes is not read (no real copy comes near it).
inline constexpr std::size_t kReadSizeLimit = std::size_t{256} << 20;
// How long Empty waits for an owner to say whether its content is secret.
inline constexpr std::chrono::milliseconds kSecretCheckWithin{50};

struct ClipboardReading {
  enum class Result {
    InFlight,  // no read started yet, or the latest read has not completed
    Nothing,   // the clipboard holds nothing at all (it has no owner, or the owner offers nothing)
    Secret,    // content marked secret: not read; it must be neither scanned nor emptied
    Text,      // plain text; `text` holds it (possibly "")
    Other,     // content that is not text (a picture, files, or a list of formats that makes no
               // sense): something is there, and it is emptied like any other content
    Failed,    // the read failed; `text` holds what went wrong, the part of the report after
               // "Cannot open clipboard: " (for example that the owner did not answer in time)
  };
  Result result = Result::InFlight;
  std::u16string text;
  // Which copy the read was of: two reads have the same `copy` exactly when, as far as the
  // channel can tell, no program copied between them (X11: the same owner window, with no new
  // owner announced since; Wayland: the same offer). The backend reports a failed read of one
  // copy once.
  std::uint64_t copy = 0;
};

class ClipboardChannel {
 public:
  virtual ~ClipboardChannel() = default;

  // Starts reading what the clipboard holds now, unless a read is in flight. Returns at once
  // (at most a round trip to the display server, never a wait for the clipboard's owner).
  virtual void StartRead() = 0;

  // Moves the read in flight on for at most `budget`, returning as soon as it completes. With
  // no read in flight it returns at once. Other events of the program wait meanwhile, so keep
  // the budget short (the backend uses about 50 ms per tick).
  virtual void Wait(std::chrono::milliseconds budget) = 0;

  // The latest read's result: InFlight while it is incomplete.
  virtual ClipboardReading Reading() const = 0;

  // Whether the latest read is still incomplete; unlike Reading(), it copies no text.
  virtual bool InFlight() const { return Reading().result == ClipboardReading::Result::InFlight; }

  // The latest read's result, handed over once it is complete: a channel may move its text out
  // instead of copying it (a large text is then copied once less). Reading() afterwards still
  // gives the result, possibly without its text.
  virtual ClipboardReading TakeReading() { return Reading(); }

  // Empties the clipboard if it still holds the very content that the latest completed read
  // found, that is if no program has copied since (on X11 the X server itself decides it: the
  // claim carries a time that it refuses once anyone has changed the clipboard after the read).
  // Returns within about 50 ms:
  // - Emptied: this program has taken the clipboard over and offers nothing;
  // - LeftNewerCopy: another program copied after that read (or nothing was read yet); its copy
  //   is left alone for the next read, and that is no failure;
  // - Failed: the clipboard could not be taken (for example, its owner took it back at once every
  //   time); `failure` says why, the text after "Cannot open clipboard: ".
  enum class Emptying { Emptied, LeftNewerCopy, Failed };
  virtual Emptying EmptyIfUnchanged(std::u16string& failure) = 0;

  // Empties the clipboard whatever it holds, unless it holds content marked secret, which stays
  // (the program does this once at start-up). Whether it is secret is asked of its owner for at
  // most about 50 ms; an owner that does not say in time has its content emptied. False, with
  // `failure` set as above, when the clipboard could not be taken.
  virtual bool Empty(std::u16string& failure) = 0;
};

}  // namespace qt
