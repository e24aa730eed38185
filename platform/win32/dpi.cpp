// The DPI a window is laid out at. Windows 10 (1607 and later) has per-monitor DPI functions in
// user32; Windows 8.1 has only the monitor's DPI (GetDpiForMonitor, in shcore.dll); Windows 7 SP1
// has neither. So they are looked up when the program runs (a program that imported them would
// not start there): the window's DPI where the system has it, else the DPI of the monitor the
// window is on, else the system DPI, which Windows 7 scales every window to.
#include "platform/win32/backend.h"

#include <cstdlib>
#include <string_view>

namespace win32 {

namespace {

struct PerMonitorDpi {
  UINT(WINAPI* dpiForWindow)(HWND) = nullptr;
  BOOL(WINAPI* adjustWindowRectExForDpi)(RECT*, DWORD, BOOL, DWORD, UINT) = nullptr;
  int(WINAPI* systemMetricsForDpi)(int, UINT) = nullptr;
  // shcore.dll, Windows 8.1 and later; its second parameter is a MONITOR_DPI_TYPE.
  HRESULT(WINAPI* dpiForMonitor)(HMONITOR, int, UINT*, UINT*) = nullptr;
};

constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI

template <class Function>
void Look(HMODULE module, const char* name, Function& function) {
  if (module != nullptr)
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const PerMonitorDpi& Functions() {
  static const PerMonitorDpi functions = [] {
    PerMonitorDpi found;
    bool userFunctions = true;
    bool monitorFunction = true;
#ifdef CLIPSTOCK_DPI_TEST_HOOK
    // Test builds only: the tests see the program on a system without the functions, as on
    // Windows 7 ("1": none of them) or Windows 8.1 ("8.1": only the monitor's DPI).
    if (const char* hide = std::getenv("CLIPSTOCK_TEST_WITHOUT_PER_MONITOR_DPI"); hide != nullptr) {
      userFunctions = false;
      monitorFunction = std::string_view(hide) == "8.1";
    }
#endif
    if (userFunctions) {
      HMODULE user32 = GetModuleHandleW(L"user32.dll");
      Look(user32, "GetDpiForWindow", found.dpiForWindow);
      Look(user32, "AdjustWindowRectExForDpi", found.adjustWindowRectExForDpi);
      Look(user32, "GetSystemMetricsForDpi", found.systemMetricsForDpi);
    }
    // Only where the window's own DPI is missing; from the system folder only, never from
    // beside the program. Loaded for good: the function is used for the program's lifetime.
    if (monitorFunction && found.dpiForWindow == nullptr)
      Look(LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), "GetDpiForMonitor",
           found.dpiForMonitor);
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

DpiSource DpiSourceInUse() {
  if (Functions().dpiForWindow != nullptr) return DpiSource::Window;
  return Functions().dpiForMonitor != nullptr ? DpiSource::Monitor : DpiSource::System;
}

UINT DpiOfWindow(HWND window) {
  UINT dpi = 0;
  UINT unusedX = 0;
  switch (DpiSourceInUse()) {
    case DpiSource::Window: dpi = Functions().dpiForWindow(window); break;
    case DpiSource::Monitor:
      if (FAILED(Functions().dpiForMonitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), kEffectiveDpi,
                                           &unusedX, &dpi)))
        dpi = SystemDpi();
      break;
    case DpiSource::System: dpi = SystemDpi(); break;
  }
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
