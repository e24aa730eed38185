// What the Win32 backend's tests share: a fresh application per test, the real Form1, and
// ways to look at windows and the clipboard through the system.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Before <windows.h> (through win32_platform.h): the layer's DEFAULT_CHARSET is a constant.
#include "monitor/monitor.h"
#include "platform/clipboard.h"
#include "platform/forms.h"
#include "platform/win32/win32_platform.h"
#include "ui/tray.h"
#include "ui/unit1.h"

// RECT is the system's type, in the global namespace: so are its comparison and printing.
inline bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline std::ostream& operator<<(std::ostream& out, const RECT& r) {
  return out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace win32_test {

inline std::wstring W(std::u16string_view text) { return {text.begin(), text.end()}; }
inline std::u16string U(std::wstring_view text) { return {text.begin(), text.end()}; }

inline std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// A control's rectangle within its parent's client area.
inline RECT RectInParent(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

inline RECT Scaled(const TBounds& b, UINT dpi) {
  auto s = [dpi](int v) { return MulDiv(v, static_cast<int>(dpi), 96); };
  return {s(b.Left), s(b.Top), s(b.Left) + s(b.Width), s(b.Top) + s(b.Height)};
}

// The system's own text for an error code, as FormatMessageW gives it without its line break.
inline std::wstring SystemText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer, length);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
  return text;
}

// Each test gets its own application object, as the program's entry makes one.
class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application = new TApplication();
    Application->Initialize();
  }
  void TearDown() override {
    delete Application;
    Application = nullptr;
    Form1 = nullptr;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  // The program's start-up, up to its message loop: Form1 from its definition.
  TForm1& CreateForm1() {
    Application->SetMainFormOnTaskBar(true);
    Application->CreateForm(Form1);
    return *Form1;
  }
};

// Another program's hold on the clipboard: a thread with its own window keeps it open.
class ClipboardHolder {
 public:
  ClipboardHolder() : release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this, opened] {
      HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
      held_ = OpenClipboard(window) != FALSE;
      SetEvent(opened);
      WaitForSingleObject(release_, INFINITE);
      if (held_) CloseClipboard();
      DestroyWindow(window);
    });
    WaitForSingleObject(opened, INFINITE);
    CloseHandle(opened);
  }
  ~ClipboardHolder() {
    Release();
    CloseHandle(release_);
  }
  ClipboardHolder(const ClipboardHolder&) = delete;
  ClipboardHolder& operator=(const ClipboardHolder&) = delete;

  bool Held() const { return held_; }
  void Release() {
    SetEvent(release_);
    if (thread_.joinable()) thread_.join();
  }

 private:
  HANDLE release_;
  std::thread thread_;
  bool held_ = false;
};

// Puts Unicode text on the clipboard, with extra formats as another program would add them.
inline void CopyText(const std::wstring& text, const std::vector<std::pair<UINT, HGLOBAL>>& extra = {}) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  std::memcpy(GlobalLock(memory), text.c_str(), bytes);
  GlobalUnlock(memory);
  SetClipboardData(CF_UNICODETEXT, memory);
  for (auto [format, data] : extra) SetClipboardData(format, data);
  CloseClipboard();
}

inline HGLOBAL GlobalDword(DWORD value) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, sizeof value);
  std::memcpy(GlobalLock(memory), &value, sizeof value);
  GlobalUnlock(memory);
  return memory;
}

}  // namespace win32_test
