// The system clipboard, shared with every other program on the desktop.
//
// Another program may hold the clipboard open for a moment (most do while they change it), or
// take its time to hand over what it copied, or never hand it over. No operation here blocks
// the user interface for more than about 50 ms: Read and the clears retry opening for about
// 50 ms before they give up with EClipboardError ("Cannot open clipboard: " and the system's
// text), and where the content comes from another program at its own pace (X11, and on
// Windows a copy made by delayed rendering), the read goes on behind the event loop (on Windows
// on a worker thread of the backend, which touches nothing but the clipboard) while Read
// answers Pending.
//
// Password managers mark what they copy as secret or as excluded from clipboard monitoring
// (Windows: the registered formats "ExcludeClipboardContentFromMonitorProcessing" and
// "Clipboard Viewer Ignore", or "CanIncludeInClipboardHistory" holding 0; X11 and Wayland: the
// target "x-kde-passwordManagerHint" holding "secret"). Such content is reported as Secret, and
// no part of it is ever read.
#pragma once

#include <memory>
#include <string>

class TClipboard {
 public:
  TClipboard();
  ~TClipboard();
  TClipboard(const TClipboard&) = delete;
  TClipboard& operator=(const TClipboard&) = delete;

  enum class TContent {
    Nothing,  // the clipboard holds nothing at all
    Text,     // plain text (CF_TEXT; the system also offers it for Unicode text)
    Secret,   // content marked secret; not read
    Other,    // something that is not text: a picture, files, or content in a broken form
    Pending,  // its owner is still handing it over; a later Read has the result
  };
  struct TReading {
    TContent Content;
    std::u16string Text;  // the Unicode text (CF_UNICODETEXT) for Text, otherwise ""
  };

  // What the clipboard holds now. Raises EClipboardError when it cannot be read (held open by
  // another program, or an owner that did not hand its content over in time). While a read is
  // Pending, later calls start no second read: they answer Pending until that read completes,
  // and then its result.
  //
  // A copy that cannot be read is reported once: each later call tries that same copy again,
  // and while it still fails, answers Pending instead of raising (an owner that never hands its
  // copy over would otherwise bring a report every tick). Once another program copies, a read
  // that fails raises again. (Windows tells copies apart by the clipboard's sequence number, X11
  // by the owner's window and its notices of a new owner, Wayland by the offer.)
  TReading Read();

  // Empties the clipboard, if it still holds what the latest Read found. False when another
  // program has copied since that Read: its copy is left for the next Read. Raises
  // EClipboardError when emptying fails; the clipboard is then as it was.
  bool ClearIfUnchanged();

  // Empties the clipboard of all formats, unless what it holds is marked secret: that is left,
  // unread, as every tick leaves it (start-up runs this). Where an owner hands over its list of
  // formats at its own pace, it has about 50 ms to say that its content is secret; content still
  // unknown then is emptied. Raises EClipboardError when the clipboard cannot be opened or
  // emptied.
  void Clear();

  struct Impl;
  Impl& Native() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// The one clipboard object of the program, made on first use.
TClipboard* Clipboard();
