// The application object over Win32: its message loop, the standard error report, the
// executable's path.
#include <iterator>

#include "platform/win32/backend.h"
#include "platform/win32/win32_platform.h"

#include <commctrl.h>

namespace win32 {

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

std::u16string SystemMessage(DWORD code) {
  wchar_t buffer[512];
  // Inserts are ignored because system texts can contain placeholders such as %1 and no arguments
  // are supplied here.
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
  while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n')) --length;
  // Reached when the system has no text for the code; 5 would then read "System error 5".
  if (length == 0) return u"System error " + Utf16(std::to_wstring(code));
  return Utf16({buffer, length});
}

}  // namespace win32

struct TApplication::Impl {
  bool terminated = false;
};

TApplication::TApplication() : TComponent(nullptr), impl_(std::make_unique<Impl>()) {}
TApplication::~TApplication() = default;

void TApplication::Initialize() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
}

// The flag is tested before each wait, so a Terminate that precedes Run lets no message through.
// GetMessageW returns 0 for WM_QUIT and -1 on error, and both end the loop.
void TApplication::Run() {
  if (mainForm_ != nullptr) {
    win32::AnswerSecondStarts(win32::WindowOf(*mainForm_));
    mainForm_->Show();
  }
  MSG message;
  while (!impl_->terminated && GetMessageW(&message, nullptr, 0, 0) > 0) win32::DispatchOne(message);
}

void TApplication::Terminate() {
  if (impl_->terminated) return;
  impl_->terminated = true;
  // Wakes a loop blocked in GetMessageW, which would not see the flag until another message came.
  PostQuitMessage(0);
}

bool TApplication::Terminated() const { return impl_->terminated; }

std::u16string TApplication::ExecutablePath() const {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A truncated path returns the full buffer size, so only a smaller length is complete. From
    // 260 characters the buffer grows to 520, then 1040. A failed call returns 0 and yields an
    // empty path.
    if (length < path.size()) {
      path.resize(length);
      return win32::Utf16(path);
    }
    path.resize(path.size() * 2);
  }
}

void TApplication::ShowException(const Exception& error) {
  // Before a main form exists the box has no owner; otherwise it disables that form until
  // dismissed.
  HWND owner = mainForm_ != nullptr ? win32::WindowOf(*mainForm_) : nullptr;
  MessageBoxW(owner, win32::Wide(error.Message()).c_str(), win32::Wide(Title()).c_str(), MB_OK | MB_ICONERROR);
}
