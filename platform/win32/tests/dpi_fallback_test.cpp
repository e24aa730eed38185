// Form1 on a system without the per-monitor DPI functions: the test build's lookup hides them,
// all of them as on Windows 7 SP1 (CLIPSTOCK_TEST_WITHOUT_PER_MONITOR_DPI=1: the system DPI),
// or all but the monitor's DPI as on Windows 8.1 (=8.1: GetDpiForMonitor, which under Wine is
// the system DPI on every monitor). tests/e2e/win32/dpi_fallback.sh runs this both ways at a
// system DPI of 144.
#include <cstdlib>
#include <string_view>

#include "platform/win32/backend.h"
#include "win32_test_support.h"

namespace {

using win32_test::ApplicationTest;
using win32_test::RectInParent;
using win32_test::Scaled;

UINT SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return static_cast<UINT>(dpi);
}

DWORD Style(HWND w) { return static_cast<DWORD>(GetWindowLongPtrW(w, GWL_STYLE)); }
DWORD ExStyle(HWND w) { return static_cast<DWORD>(GetWindowLongPtrW(w, GWL_EXSTYLE)); }

class DpiFallbackTest : public ApplicationTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(AsWindows7() || AsWindows81())
        << "run with CLIPSTOCK_TEST_WITHOUT_PER_MONITOR_DPI=1 or =8.1, as a system without the functions";
    ApplicationTest::SetUp();
  }
  static bool Hidden(std::string_view as) {
    const char* hidden = std::getenv("CLIPSTOCK_TEST_WITHOUT_PER_MONITOR_DPI");
    return hidden != nullptr && hidden == as;
  }
  static bool AsWindows7() { return Hidden("1"); }
  static bool AsWindows81() { return Hidden("8.1"); }
};

TEST_F(DpiFallbackTest, TheDpiComesFromTheMonitorOnWindows81AndFromTheSystemOnWindows7) {
  EXPECT_EQ(win32::DpiSourceInUse(), AsWindows81() ? win32::DpiSource::Monitor : win32::DpiSource::System);
}

struct ControlCase {
  const char* name;
  TBounds bounds;
};
constexpr ControlCase kControls[] = {
    {"Button1", {239, 8, 64, 25}},    {"Memo1", {8, 8, 215, 261}},      {"Button2", {229, 243, 90, 25}},
    {"ListBox1", {229, 39, 90, 202}}, {"ListBox2", {229, 39, 90, 203}},
};

TEST_F(DpiFallbackTest, TheWindowItsControlsAndItsFontAreLaidOutAtTheSystemDpi) {
  TForm1& form = CreateForm1();
  HWND w = win32::WindowOf(form);
  const UINT dpi = SystemDpi();
  std::printf("system DPI %u\n", dpi);
  RECT client;
  GetClientRect(w, &client);
  EXPECT_EQ(client, Scaled({0, 0, 323, 276}, dpi));
  // The frame is the system's for this style, at the system DPI.
  RECT frame = client;
  AdjustWindowRectEx(&frame, Style(w), FALSE, ExStyle(w));
  RECT window;
  GetWindowRect(w, &window);
  EXPECT_EQ(window.right - window.left, frame.right - frame.left);
  EXPECT_EQ(window.bottom - window.top, frame.bottom - frame.top);
  for (const ControlCase& c : kControls) {
    SCOPED_TRACE(c.name);
    HWND control = win32::WindowOf(*dynamic_cast<TControl*>(form.FindComponent(c.name)));
    EXPECT_EQ(RectInParent(control), Scaled(c.bounds, dpi));
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_EQ(font.lfHeight, MulDiv(-11, static_cast<int>(dpi), 96));
  }
  EXPECT_EQ(SendMessageW(win32::WindowOf(*form.ListBox2), LB_GETITEMHEIGHT, 0, 0),
            MulDiv(13, static_cast<int>(dpi), 96));
}

TEST_F(DpiFallbackTest, TheWindowsIconsHaveTheSystemsIconSizes) {
  TForm1& form = CreateForm1();
  HWND w = win32::WindowOf(form);
  const std::pair<WPARAM, int> icons[] = {{ICON_BIG, SM_CXICON}, {ICON_SMALL, SM_CXSMICON}};
  for (const auto& [which, metric] : icons) {
    auto* icon = reinterpret_cast<HICON>(SendMessageW(w, WM_GETICON, which, 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, GetSystemMetrics(metric));
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
  }
}

// Only a system with the per-monitor functions asks a window for its size at another DPI; the
// program without them answers with the system's frame, which is what it can measure.
TEST_F(DpiFallbackTest, WithoutTheFunctionsTheFrameIsMeasuredAtTheSystemDpi) {
  TForm1& form = CreateForm1();
  HWND w = win32::WindowOf(form);
  const UINT other = SystemDpi() * 2;
  SIZE size{};
  ASSERT_TRUE(SendMessageW(w, WM_GETDPISCALEDSIZE, other, reinterpret_cast<LPARAM>(&size)));
  RECT expected{0, 0, MulDiv(323, static_cast<int>(other), 96), MulDiv(276, static_cast<int>(other), 96)};
  AdjustWindowRectEx(&expected, Style(w), FALSE, ExStyle(w));
  EXPECT_EQ(size.cx, expected.right - expected.left);
  EXPECT_EQ(size.cy, expected.bottom - expected.top);
}

}  // namespace
