// One running program per user: the first start holds a named mutex and marks its main window;
// a later start finds that window, lets it take the foreground (the user just started the
// later one, so it may grant that) and asks it to come to the front.
#include "platform/win32/backend.h"
#include "platform/win32/win32_platform.h"

#include <chrono>
#include <thread>

namespace win32 {

namespace {

constexpr wchar_t kMainWindowProperty[] = L"Clipstock.AnswersSecondStarts";
constexpr wchar_t kFormClass[] = L"ClipstockForm";
// The first start may still be making its window; a second start waits this long for it.
constexpr auto kFindWindowTimeout = std::chrono::seconds(10);
constexpr UINT kAnswerTimeoutMs = 5000;

bool firstStart = false;

HWND FindMarkedWindow() {
  HWND found = nullptr;
  EnumWindows(
      [](HWND window, LPARAM result) -> BOOL {
        wchar_t name[64];
        if (GetClassNameW(window, name, static_cast<int>(std::size(name))) == 0 ||
            std::wstring_view(name) != kFormClass)
          return TRUE;
        if (GetPropW(window, kMainWindowProperty) == nullptr) return TRUE;
        *reinterpret_cast<HWND*>(result) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// The mutex's name: the session's namespace, and the user's name within it.
std::wstring MutexName() {
  wchar_t user[257] = L"";
  DWORD length = static_cast<DWORD>(std::size(user));
  if (!GetUserNameW(user, &length)) user[0] = L'\0';
  std::wstring name = L"Local\\Clipstock.SingleInstance.";
  for (const wchar_t* c = user; *c != L'\0'; ++c) name += *c == L'\\' ? L'_' : *c;
  return name;
}

}  // namespace

UINT SecondStartMessage() {
  static const UINT message = RegisterWindowMessageW(L"Clipstock.SecondStart");
  return message;
}

void AnswerSecondStarts(HWND mainWindow) {
  if (firstStart) SetPropW(mainWindow, kMainWindowProperty, mainWindow);
}

SecondStart ClaimInstance() {
  // Held until the process ends; the system releases it then.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, MutexName().c_str());
  if (mutex == nullptr || GetLastError() != ERROR_ALREADY_EXISTS) {
    firstStart = mutex != nullptr;
    return SecondStart::First;
  }
  CloseHandle(mutex);
  const auto deadline = std::chrono::steady_clock::now() + kFindWindowTimeout;
  HWND window = nullptr;
  while ((window = FindMarkedWindow()) == nullptr) {
    if (std::chrono::steady_clock::now() > deadline) return SecondStart::NoAnswer;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  AllowSetForegroundWindow(process);
  DWORD_PTR answer = 0;
  if (SendMessageTimeoutW(window, SecondStartMessage(), 0, 0, SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &answer) == 0 ||
      answer != 1)
    return SecondStart::NoAnswer;
  return SecondStart::HandedOver;
}

}  // namespace win32
