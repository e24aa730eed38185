// The Win32 backend's native handles, for the backend's own tests: they look at the real
// windows, menus and tray icons through the system, as any other program could.
#pragma once

#include <chrono>
#include <functional>

// Before <windows.h>: the layer's DEFAULT_CHARSET is a constant, the system's a macro.
#include "platform/components.h"
#include "platform/controls.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace win32 {

HWND WindowOf(const TControl& control);
HMENU MenuOf(const TPopupMenu& menu);
// The identity of a tray icon for Shell_NotifyIconW: its window and id.
HWND TrayWindowOf(const TTrayIcon& icon);
UINT TrayIdOf(const TTrayIcon& icon);
// The message a tray icon's window gets for mouse events on the icon (lParam: the mouse
// message, wParam: the icon's id).
UINT TrayCallbackMessage();

// Handles every message waiting for this thread, as Application->Run's loop would.
void ProcessMessages();
// Handles messages as they come until `done` is true or `timeout` has passed; returns done().
bool ProcessMessagesUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

}  // namespace win32
