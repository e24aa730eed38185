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

}  // namespace qt
