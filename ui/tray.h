// Hiding the window to the tray and bringing it back.
#pragma once

#include <string_view>

#include "platform/components.h"
#include "platform/forms.h"

// true while the main window is shown; it decides what the tray menu's toggle does next.
extern bool WindowShown;

namespace tray {

// The toggle item's caption names the action that choosing it takes.
inline constexpr std::u16string_view kHideCaption = u"隐藏窗口";
inline constexpr std::u16string_view kShowCaption = u"显示窗口";

// Hides the window to the tray. On a desktop with no notification area the window is
// minimized instead, since a hidden window could not be brought back from anywhere.
void HideWindow(TForm& window, TMenuItem& toggle);
// Shows the window, restored if it was minimized, in front.
void ShowWindow(TForm& window, TMenuItem& toggle);
void ToggleWindow(TForm& window, TMenuItem& toggle);

// Keeps the window reachable while the notification area comes and goes (a panel that crashed
// or restarted): a window hidden to the tray comes back when the tray goes, and hiding falls
// back to minimizing until a tray is there again.
void KeepWindowReachable(TForm& window, TTrayIcon& icon, TMenuItem& toggle);

}  // namespace tray
