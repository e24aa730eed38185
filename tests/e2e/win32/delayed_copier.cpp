// A copier that offers its text by delayed rendering, as office programs and browsers do, and
// is slow to render it: the data is made only when a reader asks (WM_RENDERFORMAT), and this
// one takes its time first, or never renders at all (its window stops answering, as a hung
// program's does). No real program can be made to do that on demand.
//
//   delayed_copier.exe MILLISECONDS|never TEXT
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
  if (args == nullptr || count != 3) {
    std::fputs("usage: delayed_copier.exe MILLISECONDS|never TEXT\n", stderr);
    return 2;
  }
  renderDelay = std::wcscmp(args[1], L"never") == 0 ? INFINITE : static_cast<DWORD>(std::wcstoul(args[1], nullptr, 10));
  text = args[2];
  LocalFree(args);

  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = CopierProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"ClipstockTestDelayedCopier";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                windowClass.hInstance, nullptr);
  if (window == nullptr || !OpenClipboard(window)) return 1;
  EmptyClipboard();
  SetClipboardData(CF_UNICODETEXT, nullptr);  // delayed: rendered when asked for
  CloseClipboard();
  Say("offered");

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
