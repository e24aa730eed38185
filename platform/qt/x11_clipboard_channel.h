// The X11 CLIPBOARD selection (not the primary selection), reached on a connection of this
// program's own rather than through Qt.
//
// Qt reads another program's clipboard synchronously and waits up to five seconds for each
// answer, so an owner that is slow, stopped or never finishes would freeze the window. Here the
// transfer (incremental transfers included) is driven from the event loop through a socket
// notifier on the connection, and each step takes at most a round trip to the X server.
#pragma once

#include <memory>

#include "platform/qt/clipboard_channel.h"

namespace qt {

// nullptr when there is no X display to talk to.
std::unique_ptr<ClipboardChannel> ConnectX11ClipboardChannel();

// The X11 CLIPBOARD of the Xwayland that this program's window is on, beside the channel that
// reads the Wayland clipboard. A copy made in an X11 program reaches the Wayland clipboard
// through the compositor, but emptying the Wayland clipboard leaves it on the X11 CLIPBOARD,
// where every X11 program still pastes it: this empties it there too.
class XwaylandClipboard {
 public:
  virtual ~XwaylandClipboard() = default;
  // Notes who holds the X11 CLIPBOARD now: called when the Wayland clipboard is read.
  virtual void NoteOwner() = 0;
  // Empties the X11 CLIPBOARD if the X11 program noted last still holds the very copy it held
  // then (the compositor's own stand-in for a Wayland copy is left to the compositor). Called
  // once the Wayland clipboard has been emptied; returns within about 50 ms.
  virtual void EmptyIfUnchanged() = 0;
};

// nullptr when there is no X display to talk to.
std::unique_ptr<XwaylandClipboard> ConnectXwaylandClipboard();

}  // namespace qt
