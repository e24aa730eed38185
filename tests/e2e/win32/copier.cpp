// A copier for the Windows program's end-to-end tests (tests/e2e/win32/copiers.sh), for what no
// real program can be made to do on demand: it offers its text by delayed rendering, as office
// programs and browsers do, and is slow to render it when a reader asks (WM_RENDERFORMAT), or
// never renders at all (its window stops answering, as a hung program's does); or it copies at
// once and marks the copy secret, as password managers do.
//
//   copier.exe now|MILLISECONDS|never TEXT [secret]
// Prints one line per event, as it happens: "offered" once the copy is on the clipboard,
// "asked" for each request to render, "rendered" once the text is handed over, "emptied" when
// another program empties the clipboard. It keeps running until it is ended.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

DWORD renderDelay = 0;  // INFINITE: never
std::wstring text;

void Say(const char* event) {
  std::fputs(event, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

HGLOBAL TextData() {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  std::memcpy(GlobalLock(memory), text.c_str(), bytes);
  GlobalUnlock(memory);
  return memory;
}

LRESULT CALLBACK CopierProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_RENDERFORMAT:
      Say("asked");
      Sleep(renderDelay);
      SetClipboardData(CF_UNICODETEXT, TextData());
      Say("rendered");
      return 0;
    case WM_DESTROYCLIPBOARD: Say("emptied"); return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr || count < 3 || count > 4 || (count == 4 && std::wcscmp(args[3], L"secret") != 0)) {
    std::fputs("usage: copier.exe now|MILLISECONDS|never TEXT [secret]\n", stderr);
    return 2;
  }
  const bool now = std::wcscmp(args[1], L"now") == 0;
  renderDelay =
      std::wcscmp(args[1], L"never") == 0 ? INFINITE : static_cast<DWORD>(std::wcstoul(args[1], nullptr, 10));
  text = args[2];
  const bool secret = count == 4;
  LocalFree(args);

  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = CopierProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"ClipstockTestCopier";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                windowClass.hInstance, nullptr);
  if (window == nullptr || !OpenClipboard(window)) return 1;
  EmptyClipboard();
  SetClipboardData(CF_UNICODETEXT, now ? TextData() : nullptr);  // nullptr: rendered when asked for
  if (secret)                                                    // the marker's presence is the mark
    SetClipboardData(RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing"),
                     GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DWORD)));
  CloseClipboard();
  Say("offered");

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
