// The Wayland clipboard as a clipboard manager sees it, through the compositor's data-control
// protocol (wlr-data-control-unstable-v1 on wlroots compositors and KDE Plasma, or the standard
// ext-data-control-v1).
//
// Why: on Wayland an ordinary client, and so an X11 client on XWayland, can read the clipboard
// only while one of its windows has the keyboard focus; the user copies in another program, so
// the clipboard would never be read. A data-control client is told of every new selection and
// may read it and set it whatever has the focus.
//
// Nothing here waits for long: the connection is read only when it is readable, each wait has a
// budget, and the content of a selection arrives through a non-blocking pipe that the caller
// reads from its own event loop. No Qt in here, so that the state can be followed plainly.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qt::wayland {

// A file descriptor that is closed with its owner.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd();
  int Get() const { return fd_; }
  int Release();
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// What the clipboard holds, as the compositor last said.
struct Selection {
  // Counts the selections announced on this connection: a read is still about the clipboard's
  // content exactly while the generation is the one it started on.
  std::uint64_t generation = 0;
  bool present = false;                // false: nobody offers anything
  std::vector<std::string> mimeTypes;  // in the owner's order
};

class DataControl {
 public:
  // A connection to the compositor that WAYLAND_DISPLAY names, with the data-control device of
  // its first seat and the current selection already known. nullptr, with `whyNot` saying why,
  // when WAYLAND_DISPLAY is unset, the compositor cannot be reached or does not answer within
  // `budget`, or it offers no data-control protocol.
  static std::unique_ptr<DataControl> Connect(std::chrono::milliseconds budget, std::string& whyNot);

  virtual ~DataControl();
  DataControl(const DataControl&) = delete;
  DataControl& operator=(const DataControl&) = delete;

  // The connection's socket: readable when events have arrived (for the caller's event loop).
  int Fd() const;
  // Which protocol the compositor is spoken to with, by its global's interface name.
  virtual const char* ProtocolName() const = 0;

  // Handles the events that have arrived, without waiting. False once the connection has
  // failed; Failure() then says how.
  bool Dispatch();
  // Handles events for at most `budget`, returning once the compositor has answered every
  // request sent so far. False when it did not answer in time or the connection failed.
  bool Roundtrip(std::chrono::milliseconds budget);
  // How the connection failed, as the report says it after "Cannot open clipboard: ".
  std::string Failure() const;

  const Selection& Current() const { return selection_; }

  // Asks the selection's owner to write its content as `mimeType` into a new pipe; returns the
  // pipe's read end, non-blocking, whose end of file marks the end of the content. An invalid
  // fd, with `failure` set, when there is no selection or no pipe could be made.
  virtual UniqueFd Receive(const std::string& mimeType, std::string& failure) = 0;

  // Sets no selection, so the clipboard holds nothing, and waits at most `budget` for the
  // compositor to confirm. False, with `failure` set, when it did not.
  bool SetNoSelection(std::chrono::milliseconds budget, std::string& failure);

 protected:
  struct Display;
  explicit DataControl(std::unique_ptr<Display> display);
  virtual void SendNoSelection() = 0;

  // Called by the protocol's event handlers.
  void SelectionChanged(std::vector<std::string> mimeTypes, bool present);
  void DeviceFinished() { deviceFinished_ = true; }

  std::unique_ptr<Display> display_;

 private:
  Selection selection_;
  bool deviceFinished_ = false;
};

}  // namespace qt::wayland
