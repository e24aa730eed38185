// Form1 on real Win32 windows: what the definition says is what the system shows.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <vector>

#include "core/scan.h"
#include "core/stock_table.h"
#include "monitor/monitor.h"
#include "platform/win32/backend.h"
#include "platform/win32/tests/win32_test_support.h"

// After the backend's headers, which must come before <windows.h>.
#include <oleacc.h>

namespace {

using namespace win32_test;

class WindowTest : public ApplicationTest {};

DWORD Style(HWND w) { return static_cast<DWORD>(GetWindowLongPtrW(w, GWL_STYLE)); }
DWORD ExStyle(HWND w) { return static_cast<DWORD>(GetWindowLongPtrW(w, GWL_EXSTYLE)); }

std::wstring ClassOf(HWND w) {
  // GetClassNameW returns the length without the terminator, or 0 on failure, which gives an empty
  // string; a name longer than 63 characters would be cut.
  wchar_t name[64];
  return {name, static_cast<std::size_t>(GetClassNameW(w, name, 64))};
}

// Reads the description of the font the control reports, without taking ownership of the handle. A
// control that has been given no font returns null, and the structure then stays all zero.
LOGFONTW FontOf(HWND w) {
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0)), sizeof font, &font);
  return font;
}

// LB_GETTEXT is told no buffer size and returns a negative value for a bad index, so the row must
// exist and be shorter than 64 characters.
std::wstring ListItem(HWND list, int index) {
  wchar_t item[64];
  const auto n = SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item));
  return {item, static_cast<std::size_t>(n)};
}

// The bounds are left, top, width and height at 96 DPI; Scaled() rounds each of them by itself.
// Button1 at 144 DPI has left 358.5, rounded to 359, and width 96, so its right edge is expected
// at 455.
struct ControlCase {
  const char* name;
  const wchar_t* windowClass;
  TBounds bounds;
};
constexpr ControlCase kControls[] = {
    {"Button1", L"Button", {239, 8, 64, 25}},     {"Memo1", L"Edit", {8, 8, 215, 261}},
    {"Button2", L"Button", {229, 243, 90, 25}},   {"ListBox1", L"ListBox", {229, 39, 90, 202}},
    {"ListBox2", L"ListBox", {229, 39, 90, 203}},
};

// The result of the cast is dereferenced unchecked: `name` must be that of a component of the form
// which is a TControl.
HWND Control(TForm1& form, const char* name) {
  return win32::WindowOf(*dynamic_cast<TControl*>(form.FindComponent(name)));
}

TEST_F(WindowTest, TheWindowIsFixedSizeAlwaysOnTopWithTheDesignedClientArea) {
  TForm1& form = CreateForm1();
  HWND w = win32::WindowOf(form);
  // The expected size follows the DPI the window really has, so the test holds at whatever scale
  // the monitor is set to.
  const UINT dpi = GetDpiForWindow(w);
  EXPECT_EQ(TextOf(w), L"剪贴板中股票代码监视");
  const DWORD style = Style(w);
  // WS_CAPTION is made of two bits, one of them the plain border, so the whole mask is compared; a
  // test for non-zero would accept a window with a border and no title bar.
  EXPECT_EQ(style & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_TRUE(ExStyle(w) & WS_EX_TOPMOST);
  RECT client;
  GetClientRect(w, &client);
  EXPECT_EQ(client, Scaled({0, 0, 323, 276}, dpi));
}

TEST_F(WindowTest, TheProgramsManifestMakesItPerMonitorDpiAware) {
  HWND w = win32::WindowOf(CreateForm1());
  // Both versions of per-monitor awareness map to this one value, so the test does not tell them
  // apart.
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetWindowDpiAwarenessContext(w)), DPI_AWARENESS_PER_MONITOR_AWARE);
}

TEST_F(WindowTest, ShownCentredOnItsMonitorWithAButtonFaceBackground) {
  TForm1& form = CreateForm1();
  HWND w = win32::WindowOf(form);
  form.Show();
  EXPECT_TRUE(IsWindowVisible(w));
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &monitor);
  RECT frame;
  GetWindowRect(w, &frame);
  // Compares twice the centres, which avoids halving. A frame 329 wide on a monitor from 0 to 1920
  // may sit at 795 to 1124: the sums are 1919 and 1920, and the difference of 1 is the odd pixel
  // that cannot be shared out.
  EXPECT_LE(std::abs((frame.left + frame.right) - (monitor.rcMonitor.left + monitor.rcMonitor.right)), 1);
  EXPECT_LE(std::abs((frame.top + frame.bottom) - (monitor.rcMonitor.top + monitor.rcMonitor.bottom)), 1);

  HDC screen = GetDC(nullptr);
  // The background is drawn into a small bitmap in memory, so windows lying over the form on the
  // screen cannot change the pixel that is read.
  HDC canvas = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 8);
  HGDIOBJ old = SelectObject(canvas, bitmap);
  SendMessageW(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(canvas), 0);
  EXPECT_EQ(GetPixel(canvas, 4, 4), GetSysColor(COLOR_BTNFACE));
  // A bitmap cannot be deleted properly while it is selected into a device context, so the old one
  // goes back first.
  SelectObject(canvas, old);
  DeleteObject(bitmap);
  DeleteDC(canvas);
  ReleaseDC(nullptr, screen);
}

TEST_F(WindowTest, EveryControlHasItsDesignedKindPlaceAndFont) {
  TForm1& form = CreateForm1();
  const UINT dpi = GetDpiForWindow(win32::WindowOf(form));
  for (const ControlCase& c : kControls) {
    SCOPED_TRACE(c.name);
    HWND w = Control(form, c.name);
    EXPECT_EQ(ClassOf(w), c.windowClass);
    EXPECT_EQ(GetParent(w), win32::WindowOf(form));
    EXPECT_EQ(RectInParent(w), Scaled(c.bounds, dpi));
    const LOGFONTW font = FontOf(w);
    EXPECT_STREQ(font.lfFaceName, L"Tahoma");
    // A negative height asks for the height of the characters rather than of the whole cell.
    // MulDiv rounds halves away from zero: at 144 DPI the expected value is -17, from -16.5.
    EXPECT_EQ(font.lfHeight, MulDiv(-11, static_cast<int>(dpi), 96));
    EXPECT_EQ(font.lfCharSet, DEFAULT_CHARSET);
  }
  EXPECT_EQ(TextOf(Control(form, "Button1")), L"开始监视");
  EXPECT_EQ(TextOf(Control(form, "Button2")), L"最小化托盘");
}

TEST_F(WindowTest, TheMemoWrapsWithAVerticalScrollBarOnly) {
  HWND memo = win32::WindowOf(*CreateForm1().Memo1);
  const DWORD style = Style(memo);
  EXPECT_TRUE(style & ES_MULTILINE);
  EXPECT_TRUE(style & WS_VSCROLL);
  EXPECT_FALSE(style & WS_HSCROLL);
  EXPECT_FALSE(style & ES_AUTOHSCROLL) << "a memo that scrolls sideways does not wrap";
  EXPECT_FALSE(style & ES_READONLY);
  EXPECT_EQ(GetWindowTextLengthW(memo), 0);
}

TEST_F(WindowTest, TheNamesListCoversTheCodesList) {
  TForm1& form = CreateForm1();
  HWND names = win32::WindowOf(*form.ListBox2);
  HWND codes = win32::WindowOf(*form.ListBox1);
  // The two lists share their left and top edges, and the names list is one unit taller, so points
  // inside the codes list lie inside both. The hit test returns the upper one in Z order; the
  // three points run from corner to corner.
  const RECT r = RectInParent(codes);
  for (POINT p : {POINT{r.left + 2, r.top + 2}, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2},
                  POINT{r.right - 2, r.bottom - 2}})
    EXPECT_EQ(ChildWindowFromPointEx(win32::WindowOf(form), p, CWP_SKIPINVISIBLE), names);

  const auto rows = static_cast<int>(clipstock::StockTable::RowCount());
  EXPECT_EQ(SendMessageW(names, LB_GETCOUNT, 0, 0), rows);
  EXPECT_EQ(SendMessageW(codes, LB_GETCOUNT, 0, 0), rows);
  EXPECT_EQ(ListItem(names, 0), L"平安银行");
  EXPECT_EQ(ListItem(names, rows - 1), L"铁流股份");
  EXPECT_EQ(ListItem(codes, 0), L"000001");
  const UINT dpi = GetDpiForWindow(win32::WindowOf(form));
  EXPECT_EQ(SendMessageW(names, LB_GETITEMHEIGHT, 0, 0), MulDiv(13, static_cast<int>(dpi), 96));
  // The same row read through the form's own Items(), which must agree with what the system's list
  // box holds.
  EXPECT_EQ(form.ListBox2->Items().Get(rows - 1), u"铁流股份");
}

TEST_F(WindowTest, TabMovesThroughTheControlsInTabOrder) {
  TForm1& form = CreateForm1();
  form.Show();
  win32::ProcessMessages();
  // Button1 stands at both ends so that the fifth press also proves the wrap from the last control
  // to the first.
  const std::vector<HWND> expected = {Control(form, "Button1"),  Control(form, "Memo1"),
                                      Control(form, "Button2"),  Control(form, "ListBox1"),
                                      Control(form, "ListBox2"), Control(form, "Button1")};
  SetFocus(expected.front());
  for (std::size_t i = 1; i < expected.size(); ++i) {
    // Posted rather than sent: a sent key would go straight to the control's window procedure,
    // past the message loop in which Tab is turned into a move of the focus.
    PostMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
    win32::ProcessMessages();
    EXPECT_EQ(GetFocus(), expected[i]) << "after " << i << " Tab presses";
  }
  EXPECT_EQ(GetWindowTextLengthW(Control(form, "Memo1")), 0) << "Tab in the memo inserted a tab";

  BYTE keys[256];
  GetKeyboardState(keys);
  // Posting a key does not change the keyboard state, so Shift is marked as held in this thread's
  // own table; 0x80 is the bit for a key that is down.
  keys[VK_SHIFT] = 0x80;
  SetKeyboardState(keys);
  // The focus is on the last entry, Button1 again, so the first step back expects index 4,
  // ListBox2, and the last expects index 0.
  for (std::size_t i = expected.size() - 1; i-- > 0;) {
    PostMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
    win32::ProcessMessages();
    EXPECT_EQ(GetFocus(), expected[i]) << "Shift+Tab back to control " << i;
  }
  // The table belongs to the thread and would outlast this test, leaving Shift held for those that
  // run after it.
  keys[VK_SHIFT] = 0;
  SetKeyboardState(keys);
}

TEST_F(WindowTest, MinimizingPutsTheWindowOnItsTaskbarButtonAndBringingToFrontRestoresIt) {
  TForm1& form = CreateForm1();
  form.Show();
  HWND w = win32::WindowOf(form);
  form.Minimize();
  EXPECT_TRUE(IsIconic(w));
  EXPECT_EQ(form.WindowState(), TWindowState::wsMinimized);
  EXPECT_TRUE(IsWindowVisible(w)) << "minimized is not hidden";
  form.BringToFront();
  EXPECT_FALSE(IsIconic(w));
  EXPECT_EQ(form.WindowState(), TWindowState::wsNormal);
  EXPECT_EQ(GetForegroundWindow(), w);
}

TEST_F(WindowTest, ADpiChangeTakesTheSuggestedRectangleAndRescalesControlsAndFont) {
  TForm1& form = CreateForm1();
  HWND w = win32::WindowOf(form);
  constexpr UINT kDpi = 144;
  SIZE size{};
  // The system asks this before it announces a new DPI; a non-zero answer means that the window
  // has filled in the size it wants.
  ASSERT_TRUE(SendMessageW(w, WM_GETDPISCALEDSIZE, kDpi, reinterpret_cast<LPARAM>(&size)));
  // The client area is scaled first, 323 by 276 becoming 485 by 414, and the frame is added
  // afterwards at the new DPI. Scaling the outer size instead could differ, since frame widths
  // follow the system's metrics and not a plain ratio.
  RECT expectedSize{0, 0, MulDiv(323, kDpi, 96), MulDiv(276, kDpi, 96)};
  AdjustWindowRectExForDpi(&expectedSize, Style(w), FALSE, ExStyle(w), kDpi);
  EXPECT_EQ(size.cx, expectedSize.right - expectedSize.left);
  EXPECT_EQ(size.cy, expectedSize.bottom - expectedSize.top);

  RECT suggested{100, 50, 100 + size.cx, 50 + size.cy};
  // Sending the message by hand does not change the DPI the system holds for the window, which is
  // why the checks below use kDpi and not GetDpiForWindow().
  SendMessageW(w, WM_DPICHANGED, MAKEWPARAM(kDpi, kDpi), reinterpret_cast<LPARAM>(&suggested));
  RECT frame;
  GetWindowRect(w, &frame);
  EXPECT_EQ(frame, suggested);
  for (const ControlCase& c : kControls) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RectInParent(Control(form, c.name)), Scaled(c.bounds, kDpi));
    EXPECT_EQ(FontOf(Control(form, c.name)).lfHeight, MulDiv(-11, kDpi, 96));
  }
  EXPECT_EQ(SendMessageW(Control(form, "ListBox2"), LB_GETITEMHEIGHT, 0, 0), MulDiv(13, kDpi, 96));
  EXPECT_EQ(form.Memo1->BoundsRect(), (TBounds{8, 8, 215, 261})) << "the design stays at 96 DPI";
}

TEST_F(WindowTest, AScanOfEveryNameLeavesEveryLineInTheMemo) {
  TForm1& form = CreateForm1();
  form.Show();
  const auto names = clipstock::StockTable::Names();
  // The names are joined with no separator, so the scan has to find where one ends and the next
  // begins. The checks below expect one line per name, with the table's first and last names at
  // the two ends.
  ClipText = std::accumulate(names.begin(), names.end(), std::u16string(),
                             [](std::u16string text, std::u16string_view name) { return text += name; });
  FindStocksInClipboard();
  win32::ProcessMessages();
  const std::vector<std::u16string> lines = form.Memo1->Lines().ToVector();
  ASSERT_EQ(lines.size(), names.size());
  EXPECT_EQ(lines.front(), clipstock::ResultLine(u"平安银行", u"000001"));
  EXPECT_EQ(lines.back(), clipstock::ResultLine(names.back(), clipstock::StockTable::Codes().back()));
  // Each line is followed by a carriage return and a line feed, hence 2 more units for each, the
  // last one included.
  const std::size_t units =
      std::accumulate(lines.begin(), lines.end(), std::size_t{0},
                      [](std::size_t n, const std::u16string& l) { return n + l.size() + 2; });
  // Keeps the text well past the 32767 characters an edit control accepts from typing by default,
  // so that lines lost to a limit on length would show.
  EXPECT_GT(units, 80000u);
  EXPECT_EQ(static_cast<std::size_t>(GetWindowTextLengthW(win32::WindowOf(*form.Memo1))), units);
}

// One round on the memo: `userText` is put in as its whole text, `linesBefore` is how Lines() must
// split it, `added` is then appended, and `textAfter` is the complete text expected.
struct LinesCase {
  const wchar_t* userText;
  std::vector<std::u16string> linesBefore;
  const char16_t* added;
  const wchar_t* textAfter;
};

TEST_F(WindowTest, MemoLinesAreTheHardLinesOfItsText) {
  // A line break ends a line and does not begin another: "a\r\n" is one line, while "a\r\n\r\n" is
  // "a" and an empty line. Text without a final break, such as "a", gets one before the new line,
  // so adding "x" gives "a\r\nx\r\n". Empty text has no lines, and adding an empty line to it
  // leaves a single break.
  const LinesCase cases[] = {
      {L"", {}, u"x", L"x\r\n"},
      {L"a\r\n", {u"a"}, u"x", L"a\r\nx\r\n"},
      {L"a", {u"a"}, u"x", L"a\r\nx\r\n"},
      {L"a\r\n\r\n", {u"a", u""}, u"x", L"a\r\n\r\nx\r\n"},
      {L"", {}, u"", L"\r\n"},
      {L"a\r\nb", {u"a", u"b"}, u"c", L"a\r\nb\r\nc\r\n"},
  };
  TForm1& form = CreateForm1();
  HWND memo = win32::WindowOf(*form.Memo1);
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.userText)));
    // Set through the system and not through Lines(), so the memo has to work from the control's
    // present text and not from lines it added itself.
    SetWindowTextW(memo, c.userText);
    EXPECT_EQ(form.Memo1->Lines().ToVector(), c.linesBefore);
    EXPECT_EQ(form.Memo1->Lines().Count(), static_cast<int>(c.linesBefore.size()));
    form.Memo1->Lines().Add(c.added);
    win32::ProcessMessages();  // the event that added the line is over
    EXPECT_EQ(TextOf(memo), c.textAfter);
    // The old count is the index of the new line, as indices start at 0.
    EXPECT_EQ(form.Memo1->Lines().Get(static_cast<int>(c.linesBefore.size())), c.added);
  }
  // The last case leaves three lines, so index 99 is out of range.
  EXPECT_THROW(form.Memo1->Lines().Get(99), Exception);
}

// The text's version changes on every change but the memo's own Add, each time to a new value.
TEST_F(WindowTest, TheMemosTextVersionChangesOnEveryEditButAdd) {
  TForm1& form = CreateForm1();
  form.Show();
  TMemo& memo = *form.Memo1;
  HWND edit = win32::WindowOf(memo);
  const std::uint64_t first = memo.TextVersion();
  memo.Lines().Add(u"one");
  win32::ProcessMessages();  // the event that added the line is over
  memo.Lines().Add(u"two");
  EXPECT_EQ(memo.TextVersion(), first);
  // Keeps every version met so far. The count of 0 below therefore demands a value not used
  // before, where a comparison with the last one would let an old value return.
  std::vector<std::uint64_t> seen{first};
  // The order matters: the second edit replaces the "x" typed by the first, and the change of word
  // wrap stands last because it makes the edit control anew, after which `edit` no longer names
  // the memo's window.
  const std::function<void()> edits[] = {
      [edit] {  // typed
        SetFocus(edit);
        SendMessageW(edit, EM_SETSEL, 0, 0);
        SendMessageW(edit, WM_CHAR, L'x', 0);
      },
      [edit] {  // one character replaced by another: the length stays
        SendMessageW(edit, EM_SETSEL, 0, 1);
        SendMessageW(edit, WM_CHAR, L'y', 0);
      },
      [edit] { SetWindowTextW(edit, L"replaced\r\n"); },
      [&memo] { memo.SetWordWrap(!memo.WordWrap()); },
  };
  for (const auto& change : edits) {
    change();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), memo.TextVersion()), 0);
    seen.push_back(memo.TextVersion());
    // Tried again after each kind of edit, since an Add must leave the version alone whatever came
    // before it.
    memo.Lines().Add(u"three");
    win32::ProcessMessages();
    EXPECT_EQ(memo.TextVersion(), seen.back());
  }
}

TEST_F(WindowTest, AppendingKeepsTheUsersCaretAndSelection) {
  TForm1& form = CreateForm1();
  form.Show();
  HWND memo = win32::WindowOf(*form.Memo1);
  // The break takes positions 5 and 6 and "world" starts at 7, so a selection from 2 to 9 crosses
  // from the first line into the second.
  SetWindowTextW(memo, L"hello\r\nworld\r\n");
  SetFocus(memo);
  struct Case {
    DWORD anchor, caret;
  };
  // The first two cases select the same text in opposite directions and the third is a bare caret.
  // EM_SETSEL takes the fixed end first and the moving end second.
  for (Case c : {Case{2, 9}, Case{9, 2}, Case{4, 4}}) {
    SendMessageW(memo, EM_SETSEL, c.anchor, c.caret);
    form.Memo1->Lines().Add(u"new line");
    win32::ProcessMessages();
    DWORD start = 0, end = 0;
    SendMessageW(memo, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, std::min(c.anchor, c.caret));
    EXPECT_EQ(end, std::max(c.anchor, c.caret));
    // EM_GETSEL returns the two ends in ascending order and so hides the direction. Where the
    // caret is drawn tells which end moves, so its position is compared with that of the character
    // at c.caret.
    POINT caret;
    ASSERT_TRUE(GetCaretPos(&caret));
    const auto at = static_cast<DWORD>(SendMessageW(memo, EM_POSFROMCHAR, c.caret, 0));
    // The coordinates are packed as signed 16-bit words; the cast keeps the sign for a character
    // scrolled out above or to the left.
    EXPECT_EQ(caret.x, static_cast<short>(LOWORD(at))) << "caret at " << c.caret;
    EXPECT_EQ(caret.y, static_cast<short>(HIWORD(at))) << "caret at " << c.caret;
  }
  // Two lines from the start and one from each of the three cases.
  EXPECT_EQ(form.Memo1->Lines().Count(), 5);
}

// Whether the memo shows the start of its line `line` (from 0): EM_POSFROMCHAR of its first
// character lies inside the client area.
bool LineInView(HWND memo, int line) {
  // The control counts rows as displayed, wrapped ones included, so `line` matches an index in
  // Lines() as long as no line before it wraps.
  const LRESULT start = SendMessageW(memo, EM_LINEINDEX, static_cast<WPARAM>(line), 0);
  const auto at = static_cast<DWORD>(SendMessageW(memo, EM_POSFROMCHAR, static_cast<WPARAM>(start), 0));
  RECT client;
  GetClientRect(memo, &client);
  const int y = static_cast<short>(HIWORD(at));
  // A line that does not exist gives -1 for its start, and a position that cannot be told gives
  // all bits set; both count as not in view. The top of the line decides, so a last line cut off
  // at the bottom edge still counts as visible.
  return start >= 0 && at != 0xFFFFFFFF && y >= client.top && y < client.bottom;
}

LRESULT FirstVisibleLine(HWND memo) { return SendMessageW(memo, EM_GETFIRSTVISIBLELINE, 0, 0); }

// A copy that names the next `count` stocks of the table, from `first` on, scanned as a tick would.
void CopyNames(std::size_t first, std::size_t count) {
  // The range from `first` to `first` + `count` must lie within the table, as the names are
  // indexed without a check.
  const auto names = clipstock::StockTable::Names();
  ClipText.clear();
  for (std::size_t i = first; i < first + count; ++i) ClipText += names[i];
  FindStocksInClipboard();
  win32::ProcessMessages();
}

TEST_F(WindowTest, NewLinesComeIntoViewUnlessTheUserScrolledAwayOrHoldsASelection) {
  TForm1& form = CreateForm1();
  form.Show();
  HWND memo = win32::WindowOf(*form.Memo1);
  CopyNames(0, 40);
  ASSERT_EQ(form.Memo1->Lines().Count(), 40);
  EXPECT_TRUE(LineInView(memo, 39)) << "the 40th line";
  // The steps below rely on this: if all the lines fitted, scrolling to the top would move nothing
  // and the checks on the view would prove little.
  EXPECT_FALSE(LineInView(memo, 0)) << "40 lines do not fit";

  // Scrolled back to the top, as with the scroll bar: the next line comes in out of view.
  SendMessageW(memo, WM_VSCROLL, SB_TOP, 0);
  // Adds the 41st line, which has index 40; the later steps take their selection from it.
  CopyNames(40, 1);
  EXPECT_EQ(FirstVisibleLine(memo), 0);
  EXPECT_FALSE(LineInView(memo, 40));

  // Back at the end, with a word of the last line selected: the view and the selection stay.
  SendMessageW(memo, WM_VSCROLL, SB_BOTTOM, 0);
  const auto lastStart = static_cast<DWORD>(SendMessageW(memo, EM_LINEINDEX, 40, 0));
  SendMessageW(memo, EM_SETSEL, lastStart, lastStart + 3);
  // Read after the selection is made, so that the comparison below measures what adding lines does
  // to the view and nothing else.
  const LRESULT shown = FirstVisibleLine(memo);
  CopyNames(41, 5);
  EXPECT_EQ(FirstVisibleLine(memo), shown);
  DWORD start = 0, end = 0;
  SendMessageW(memo, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, lastStart);
  EXPECT_EQ(end, lastStart + 3);

  // A caret alone, with the end in view again: the view follows again.
  SendMessageW(memo, WM_VSCROLL, SB_BOTTOM, 0);
  SendMessageW(memo, EM_SETSEL, lastStart, lastStart);
  CopyNames(46, 5);
  // 40, 1, 5 and 5 lines make 51, so the newest has index 50.
  EXPECT_TRUE(LineInView(memo, 50));
  ASSERT_EQ(form.Memo1->Lines().Count(), 51);
}

// What a screen reader hears of a control: MSAA's name and description of its client object.
struct Heard {
  std::wstring name;
  std::wstring description;
  friend bool operator==(const Heard&, const Heard&) = default;
};
// GoogleTest finds this through the type's namespace and uses it to print both texts when a
// comparison fails.
void PrintTo(const Heard& heard, std::ostream* out) {
  *out << testing::PrintToString(heard.name) << " / " << testing::PrintToString(heard.description);
}

Heard HeardOf(HWND control) {
  // On success this holds a reference that the function has to release. On failure the placeholder
  // name is returned, which equals none of the expected names, so a comparison fails with a
  // readable message.
  IAccessible* accessible = nullptr;
  if (FAILED(AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                        reinterpret_cast<void**>(&accessible))))
    return {L"(no accessible object)", {}};
  VARIANT self{};
  // Asks for the control itself and not for one of its elements, such as a row of a list.
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  Heard heard;
  BSTR text = nullptr;
  // The call may succeed and still give no string, so the pointer is checked as well as the
  // result; the name then stays empty.
  if (SUCCEEDED(accessible->get_accName(self, &text)) && text != nullptr) heard.name = text;
  SysFreeString(text);
  // Cleared because the first string has been freed: were the next call to fail without setting
  // it, the old pointer would be freed a second time.
  text = nullptr;
  if (SUCCEEDED(accessible->get_accDescription(self, &text)) && text != nullptr) heard.description = text;
  SysFreeString(text);
  accessible->Release();
  return heard;
}

// Whether the system keeps what a program tells screen readers about its windows: Windows does;
// Wine's oleacc (8.0) does not, its IAccPropServices being a stub.
bool SystemKeepsAccessibleNames() {
  // The probe has no text of its own, so the name read back can come from the annotation alone.
  HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  win32::AnnotateAccessibility(probe, u"probe", {});
  const bool kept = HeardOf(probe).name == L"probe";
  DestroyWindow(probe);
  return kept;
}

TEST_F(WindowTest, ScreenReadersHearTheMemoAndTheListsByNameAlsoOnceTheMemoIsMadeAnew) {
  TForm1& form = CreateForm1();
  form.Show();
  const std::pair<const char*, Heard> expected[] = {
      {"Memo1", {L"结果", L"找到的股票，每只一行：简称和代码"}},
      {"ListBox1", {L"股票代码", L"内置股票表的全部代码"}},
      {"ListBox2", {L"股票简称", L"内置股票表的全部简称"}},
  };
  for (const auto& [control, heard] : expected) {
    // The form's own properties are checked first, as they do not depend on what the system keeps
    // and so are tested even where the rest is skipped.
    const auto& named = *dynamic_cast<TControl*>(form.FindComponent(control));
    EXPECT_EQ((Heard{win32::Wide(named.AccessibleName()), win32::Wide(named.AccessibleDescription())}), heard);
  }
  if (!SystemKeepsAccessibleNames()) GTEST_SKIP() << "this system's oleacc keeps no names for windows (Wine's)";
  for (const auto& [control, heard] : expected) EXPECT_EQ(HeardOf(Control(form, control)), heard) << control;
  // A change of word wrap makes the memo's edit control anew: the new one is named too.
  form.Memo1->SetWordWrap(false);
  // Control() looks the window up again, as the handle from before the change no longer belongs to
  // the memo.
  EXPECT_EQ(HeardOf(Control(form, "Memo1")), expected[0].second);
  EXPECT_EQ(TextOf(Control(form, "Memo1")), L"") << "the name is not the memo's text";
}

TEST_F(WindowTest, ClosingTheMainWindowEndsTheMessageLoop) {
  TForm1& form = CreateForm1();
  // Queued before the loop starts: Run() does not return until the application ends, so nothing
  // after it could close the window.
  PostMessageW(win32::WindowOf(form), WM_CLOSE, 0, 0);
  Application->Run();
  EXPECT_TRUE(Application->Terminated());
  EXPECT_FALSE(IsWindowVisible(win32::WindowOf(form)));
}

// A window of another thread can have no timer of this one: the system refuses it, as it does
// when it has no timer left to give.
TEST_F(WindowTest, ATimerTheSystemRefusesStaysDisabledWithTheError) {
  TForm* foreign = nullptr;
  // A window belongs to the thread that creates it, and making the form in this short-lived thread
  // puts its window out of this thread's reach. The join also ensures that `foreign` is set before
  // it is used.
  std::thread([&] { foreign = new TForm(nullptr); }).join();
  {
    // The block ends the timer's life before the form it was constructed with is deleted.
    TTimer timer(foreign);
    timer.SetInterval(500);
    try {
      timer.SetEnabled(true);
      ADD_FAILURE() << "the system gave a timer for another thread's window";
    } catch (const EOutOfResources& error) {
      EXPECT_EQ(error.Message(), u"Not enough timers available");
    }
    // The exception must not leave the timer claiming to run: Enabled() has to tell what the
    // system really granted.
    EXPECT_FALSE(timer.Enabled());
  }
  delete foreign;
}

// The pause press sets the interval the timer already has. Were the running timer re-created
// for it, a system that refuses the new timer would leave monitoring neither on nor off.
TEST_F(WindowTest, ThePausePressNeedsNoNewTimerFromTheSystem) {
  TForm* foreign = nullptr;
  TTimer* timer = nullptr;
  std::thread([&] {
    foreign = new TForm(nullptr);
    timer = new TTimer(foreign);
    // The interval has to be the one a pause sets, as the case under test is setting a value that
    // the timer already has.
    timer->SetInterval(monitor::kPollIntervalMs);
    timer->SetEnabled(true);  // the system gives it: the window is of this thread
  }).join();
  // That thread has ended and its window with it: from here on the system refuses any new timer
  // for the window, as it does when it has none left to give.
  TForm1& form = CreateForm1();
  ASSERT_TRUE(timer->Enabled());
  // The state and both captions are put by hand to those of running monitoring, so that the single
  // Toggle() below is a press that pauses.
  MonitorState = monitor::kMonitoring;
  form.Button1->SetCaption(monitor::kCaptionsWhileMonitoring.Button);
  form.SetCaption(monitor::kCaptionsWhileMonitoring.Window);

  // A timer re-created here would be refused and raise EOutOfResources, as the test above shows.
  // The checks that follow make sure that state, captions and timer all arrive at idle together.
  EXPECT_NO_THROW(monitor::Toggle(*form.Button1, form, *timer));
  EXPECT_EQ(MonitorState, monitor::kIdle);
  EXPECT_EQ(form.Button1->Caption(), u"开始监视");
  EXPECT_EQ(form.Caption(), u"剪贴板中股票代码监视");
  EXPECT_FALSE(timer->Enabled());
  EXPECT_EQ(timer->Interval(), monitor::kPollIntervalMs);
  delete foreign;
}

TEST_F(WindowTest, TheTitleIsTheExecutablesNameCutAtItsFirstDot) {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  EXPECT_EQ(Application->ExecutablePath(), U(path));
  // The expected text is the file name of this test program up to its first dot, as
  // clipstock_win32_window_test.exe would give, so renaming the program means changing it here
  // too.
  EXPECT_EQ(Application->Title(), u"clipstock_win32_window_test") << "only what follows the first is lowered";
}

}  // namespace
