// The clipboard channel of a Wayland session whose compositor offers a data-control protocol
// (wlroots compositors such as sway, KDE Plasma): the window stays on XWayland, where it can
// stay on top, while the clipboard is read, checked and emptied through the compositor, which
// lets a data-control client do so whichever window has the focus. (XWayland's own clipboard
// follows the Wayland one only while an X11 window has the focus on these compositors.)
#pragma once

#include <memory>

#include "platform/qt/clipboard_channel.h"

namespace qt {

// The channel, connected to the compositor that WAYLAND_DISPLAY names; nullptr when that
// variable is unset, the compositor cannot be reached, or it offers no data-control protocol.
std::unique_ptr<ClipboardChannel> ConnectWaylandChannel();

}  // namespace qt
