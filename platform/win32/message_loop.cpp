// The thread's message loop: how each message is handled (Tab moves the focus between a form's
// controls), and the loops the backend's tests run.
#include <algorithm>
#include <chrono>
#include <functional>

#include "platform/win32/backend.h"
#include "platform/win32/win32_platform.h"

namespace win32 {

void DispatchOne(MSG& message) {
  if (message.message == WM_KEYDOWN && message.wParam == VK_TAB && (GetKeyState(VK_CONTROL) & 0x8000) == 0) {
    if (TForm* form = FormOfWindow(GetAncestor(message.hwnd, GA_ROOT))) {
      SelectNext(StateOf(*form), GetFocus(), (GetKeyState(VK_SHIFT) & 0x8000) == 0);
      return;
    }
  }
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

void ProcessMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    DispatchOne(message);
  }
}

bool ProcessMessagesUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<long long>(left.count(), 20)),
                              QS_ALLINPUT);
    ProcessMessages();
  }
  return true;
}

}  // namespace win32
