// The DPI a window is laid out at. Windows 10 (1607 and later) has per-monitor DPI functions;
// Windows 7 SP1 and 8.1 lack them, so they are looked up when the program runs (a program that
// imported them would not start there), and without them the program lays out at the system
// DPI, which those systems scale every window to.
#include "platform/win32/backend.h"

#include <cstdlib>

namespace win32 {

namespace {

struct PerMonitorDpi {
  UINT(WINAPI* dpiForWindow)(HWND) = nullptr;
  BOOL(WINAPI* adjustWindowRectExForDpi)(RECT*, DWORD, BOOL, DWORD, UINT) = nullptr;
  int(WINAPI* systemMetricsForDpi)(int, UINT) = nullptr;
};

template <class Function>
void Look(HMODULE user32, const char* name, Function& function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

const PerMonitorDpi& Functions() {
  static const PerMonitorDpi functions = [] {
    PerMonitorDpi found;
#ifdef CLIPSTOCK_DPI_TEST_HOOK
    // Test builds only: the tests see the program on a system without the functions.
    if (const char* hide = std::getenv("CLIPSTOCK_TEST_WITHOUT_PER_MONITOR_DPI"); hide != nullptr && *hide == '1')
      return found;
#endif
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) return found;
    Look(user32, "GetDpiForWindow", found.dpiForWindow);
    Look(user32, "AdjustWindowRectExForDpi", found.adjustWindowRectExForDpi);
    Look(user32, "GetSystemMetricsForDpi", found.systemMetricsForDpi);
    return found;
  }();
  return functions;
}

}  // namespace

UINT SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : static_cast<UINT>(kDesignDpi);
}

UINT DpiOfWindow(HWND window) {
  const UINT dpi = Functions().dpiForWindow != nullptr ? Functions().dpiForWindow(window) : SystemDpi();
  return dpi != 0 ? dpi : static_cast<UINT>(kDesignDpi);
}

BOOL AdjustWindowRectAtDpi(RECT* rect, DWORD style, DWORD exStyle, UINT dpi) {
  if (Functions().adjustWindowRectExForDpi != nullptr)
    return Functions().adjustWindowRectExForDpi(rect, style, FALSE, exStyle, dpi);
  return AdjustWindowRectEx(rect, style, FALSE, exStyle);  // at the system DPI
}

int SystemMetricAtDpi(int metric, UINT dpi) {
  if (Functions().systemMetricsForDpi != nullptr) return Functions().systemMetricsForDpi(metric, dpi);
  return MulDiv(GetSystemMetrics(metric), static_cast<int>(dpi), static_cast<int>(SystemDpi()));
}

}  // namespace win32
