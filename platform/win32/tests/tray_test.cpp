// The tray icon through the notification area: added, removed, re-added when Explorer restarts,
// and its mouse events.
#include "platform/win32/tests/win32_test_support.h"

#include <shellapi.h>

namespace {

using namespace win32_test;
using namespace std::chrono_literals;

// Drives a real tray icon and judges the outcome from the system's side: whether the shell still
// holds the icon, whether the window is visible and what the menu says. Mouse events go straight
// to the icon's window as its callback message, so no pointer has to hit the icon. In the
// right-click tests the menu blocks its caller, so RightClick starts a timer first and
// LookAtOpenMenu inspects and closes the menu from within that wait. The two share the `visit`
// pointer, which is set only while RightClick runs.
class TrayTest : public ApplicationTest {};

// Whether the notification area holds the icon: only an icon it holds can be modified.
bool InNotificationArea(HWND window, UINT id) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = id;
  // The probe has a side effect: an icon that is found shows "probe" as its shell tooltip until
  // something sets it again.
  data.uFlags = NIF_TIP;
  wcscpy(data.szTip, L"probe");
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

bool InNotificationArea(const TTrayIcon& icon) {
  return InNotificationArea(win32::TrayWindowOf(icon), win32::TrayIdOf(icon));
}

void MouseOnIcon(const TTrayIcon& icon, UINT mouseMessage) {
  // Sent, not posted, so the icon's window has handled the event on return and callers can check
  // the effect at once.
  SendMessageW(win32::TrayWindowOf(icon), win32::TrayCallbackMessage(), win32::TrayIdOf(icon), mouseMessage);
}

std::wstring MenuText(HMENU menu, UINT position) {
  wchar_t text[64];
  // The returned length leaves out the terminator and is 0 on failure, which gives an empty
  // string. Text beyond 63 characters is cut.
  return {text, static_cast<std::size_t>(GetMenuStringW(menu, position, text, 64, MF_BYPOSITION))};
}

TEST_F(TrayTest, TheIconIsAddedAtStartAndRemovedWithTheWindow) {
  TForm1& form = CreateForm1();
  // Window and id are copied now because the last check runs after the icon object is gone.
  const HWND window = win32::TrayWindowOf(*form.TrayIcon1);
  const UINT id = win32::TrayIdOf(*form.TrayIcon1);
  EXPECT_EQ(window, win32::WindowOf(form));
  EXPECT_TRUE(InNotificationArea(window, id));
  EXPECT_EQ(form.TrayIcon1->ShownTooltip(), Application->Title());

  form.TrayIcon1->SetVisible(false);
  EXPECT_FALSE(InNotificationArea(window, id));
  form.TrayIcon1->SetVisible(true);
  EXPECT_TRUE(InNotificationArea(window, id));

  delete Application;  // as the program's exit does
  // TearDown deletes Application again, which does nothing on a null pointer.
  Application = nullptr;
  EXPECT_FALSE(InNotificationArea(window, id));
}

TEST_F(TrayTest, TheIconComesBackWhenExplorerRestarts) {
  TForm1& form = CreateForm1();
  form.Show();
  form.Button2->Click();  // hidden to the tray
  int told = 0;
  // The handler already in place is captured and still called, so counting does not replace the
  // program's own reaction.
  form.TrayIcon1->OnSystemTrayChange = [&told, keep = form.TrayIcon1->OnSystemTrayChange](TObject* sender) {
    ++told;
    keep(sender);
  };
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = win32::TrayWindowOf(*form.TrayIcon1);
  data.uID = win32::TrayIdOf(*form.TrayIcon1);
  // Deleted through the shell rather than with SetVisible, so the TTrayIcon is not told that its
  // icon is gone.
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));  // the old Explorer's icons are gone
  ASSERT_FALSE(InNotificationArea(*form.TrayIcon1));
  // Registering the same string yields the same message number throughout the session, so this is
  // the message Explorer broadcasts when its taskbar is created.
  SendMessageW(win32::WindowOf(form), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(InNotificationArea(*form.TrayIcon1));
  EXPECT_EQ(told, 1);
  EXPECT_FALSE(IsWindowVisible(win32::WindowOf(form))) << "the tray is there: the window stays hidden";
  EXPECT_EQ(form.N1->Caption(), u"显示窗口");
}

TEST_F(TrayTest, DoubleClicksHideTheWindowAndBringItBackInFront) {
  TForm1& form = CreateForm1();
  form.Show();
  HWND window = win32::WindowOf(form);
  HMENU menu = win32::MenuOf(*form.PopupMenu1);
  EXPECT_EQ(MenuText(menu, 0), L"隐藏窗口");
  EXPECT_EQ(MenuText(menu, 1), L"退出程序");

  MouseOnIcon(*form.TrayIcon1, WM_LBUTTONDBLCLK);
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_EQ(MenuText(menu, 0), L"显示窗口");
  EXPECT_TRUE(InNotificationArea(*form.TrayIcon1));

  MouseOnIcon(*form.TrayIcon1, WM_LBUTTONDBLCLK);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(GetForegroundWindow(), window);
  EXPECT_EQ(MenuText(menu, 0), L"隐藏窗口");
}

// What the open tray menu showed, and what the user then does in it.
struct MenuVisit {
  RECT rect{};
  std::vector<std::wstring> items;
  HWND foreground = nullptr;
  // The one input, set before the click; the other members are filled in by the timer callback.
  bool chooseFirst = false;
  bool opened = false;
};
// A timer callback has no parameter for user data, so the current visit is reached through this
// pointer.
MenuVisit* visit = nullptr;

void CALLBACK LookAtOpenMenu(HWND, UINT, UINT_PTR timer, DWORD) {
  // "#32768" is the system's window class for menus. Until one is visible the callback just
  // returns, and the next tick looks again.
  HWND menuWindow = FindWindowW(L"#32768", nullptr);
  if (menuWindow == nullptr || !IsWindowVisible(menuWindow)) return;
  // Stopped before anything else, so a further tick cannot record the same menu twice.
  KillTimer(nullptr, timer);
  visit->opened = true;
  GetWindowRect(menuWindow, &visit->rect);
  auto menu = reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
  for (int i = 0; i < GetMenuItemCount(menu); ++i) visit->items.push_back(MenuText(menu, static_cast<UINT>(i)));
  visit->foreground = GetForegroundWindow();
  if (visit->chooseFirst) {
    // Down selects the first item and Return chooses it. Both are posted, so the menu's own loop
    // takes them after this callback returns.
    PostMessageW(menuWindow, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(menuWindow, WM_KEYDOWN, VK_RETURN, 0);
  } else {
    EndMenu();
  }
}

MenuVisit RightClick(TForm1& form, bool chooseFirst) {
  MenuVisit seen;
  seen.chooseFirst = chooseFirst;
  visit = &seen;
  SetCursorPos(400, 300);
  // Without a window the system picks the timer's id, so the returned value, not the 0 passed in,
  // is what KillTimer needs.
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, LookAtOpenMenu);
  MouseOnIcon(*form.TrayIcon1, WM_RBUTTONUP);  // returns when the menu has closed
  // Needed when no menu appeared; otherwise the callback has stopped the timer already.
  KillTimer(nullptr, timer);
  visit = nullptr;
  return seen;
}

TEST_F(TrayTest, ARightClickOpensTheMenuAtTheCursorWithTheProgramInFront) {
  TForm1& form = CreateForm1();
  form.Show();
  const MenuVisit seen = RightClick(form, false);
  ASSERT_TRUE(seen.opened);
  EXPECT_EQ(seen.items, (std::vector<std::wstring>{L"隐藏窗口", L"退出程序"}));
  EXPECT_EQ(seen.foreground, win32::WindowOf(form));
  POINT cursor;
  GetCursorPos(&cursor);
  EXPECT_NEAR(seen.rect.left, cursor.x, 2);
  EXPECT_NEAR(seen.rect.top, cursor.y, 2);
  EXPECT_TRUE(IsWindowVisible(win32::WindowOf(form))) << "closing the menu chose nothing";
}

TEST_F(TrayTest, ChoosingTheToggleInTheMenuHidesTheWindow) {
  TForm1& form = CreateForm1();
  form.Show();
  ASSERT_TRUE(RightClick(form, true).opened);
  EXPECT_FALSE(IsWindowVisible(win32::WindowOf(form)));
  EXPECT_EQ(MenuText(win32::MenuOf(*form.PopupMenu1), 0), L"显示窗口");
  EXPECT_FALSE(WindowShown);
}

}  // namespace
