// The clipboard against the real (Wine) clipboard, and a poll while another program holds it.
#include <atomic>
#include <chrono>
#include <optional>

#include "core/scan.h"

#include "platform/win32/tests/win32_test_support.h"

namespace {

using namespace win32_test;
using namespace std::chrono_literals;

class ClipboardTest : public ApplicationTest {};

using Content = TClipboard::TContent;

TEST_F(ClipboardTest, ReadsUnicodeTextAndClearsEveryFormat) {
  const std::wstring text = L"今日关注：平安银行、万科Ａ 😀\r\nline two";
  CopyText(text);
  TClipboard::TReading reading = Clipboard()->Read();
  EXPECT_EQ(reading.Content, Content::Text);
  EXPECT_EQ(reading.Text, U(text));
  EXPECT_EQ(Clipboard()->Read().Text, U(text)) << "reading leaves the text in place";

  EXPECT_TRUE(Clipboard()->ClearIfUnchanged());
  EXPECT_EQ(CountClipboardFormats(), 0);
  reading = Clipboard()->Read();
  EXPECT_EQ(reading.Content, Content::Nothing);
  EXPECT_EQ(reading.Text, u"");
}

TEST_F(ClipboardTest, ContentWithoutTextIsOtherAndIsCleared) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  SetClipboardData(RegisterClipboardFormatW(L"Clipstock test picture"), GlobalDword(42));
  CloseClipboard();
  EXPECT_EQ(Clipboard()->Read().Content, Content::Other);
  EXPECT_TRUE(Clipboard()->ClearIfUnchanged());
  EXPECT_EQ(CountClipboardFormats(), 0);
}

TEST_F(ClipboardTest, ACopyMadeAfterTheReadIsNotCleared) {
  CopyText(L"平安银行");
  EXPECT_EQ(Clipboard()->Read().Text, u"平安银行");
  CopyText(L"国农科技");  // another program, between the read and the clear
  EXPECT_FALSE(Clipboard()->ClearIfUnchanged());
  EXPECT_EQ(Clipboard()->Read().Text, u"国农科技");
  EXPECT_TRUE(Clipboard()->ClearIfUnchanged());
  EXPECT_EQ(CountClipboardFormats(), 0);
}

struct MarkerCase {
  const wchar_t* format;
  std::optional<DWORD> value;  // none: the format is there with no data of note
  bool secret;
};

TEST_F(ClipboardTest, TextAPasswordManagerMarksIsNeverRead) {
  const MarkerCase cases[] = {
      {L"ExcludeClipboardContentFromMonitorProcessing", std::nullopt, true},
      {L"Clipboard Viewer Ignore", std::nullopt, true},
      {L"CanIncludeInClipboardHistory", 0, true},
      {L"CanIncludeInClipboardHistory", 1, false},
  };
  for (const MarkerCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.format)) + " " + testing::PrintToString(c.value));
    CopyText(L"hunter2 平安银行", {{RegisterClipboardFormatW(c.format), GlobalDword(c.value.value_or(0))}});
    const TClipboard::TReading reading = Clipboard()->Read();
    EXPECT_EQ(reading.Content, c.secret ? Content::Secret : Content::Text);
    EXPECT_EQ(reading.Text, c.secret ? u"" : u"hunter2 平安银行");
    Clipboard()->Clear();
    EXPECT_EQ(CountClipboardFormats(), 0);
  }
}

TEST_F(ClipboardTest, ReadAndClearFailWithTheSystemsTextWhileAnotherProgramHoldsIt) {
  CopyText(L"平安银行");
  ASSERT_EQ(Clipboard()->Read().Content, Content::Text);
  ClipboardHolder holder;
  ASSERT_TRUE(holder.Held());
  ASSERT_FALSE(OpenClipboard(nullptr));
  const std::u16string expected = u"Cannot open clipboard: " + U(SystemText(GetLastError()));

  for (auto operation : {+[] { Clipboard()->Read(); }, +[] { Clipboard()->ClearIfUnchanged(); },
                         +[] { Clipboard()->Clear(); }}) {
    try {
      operation();
      ADD_FAILURE() << "the clipboard opened while held";
    } catch (const EClipboardError& error) {
      EXPECT_EQ(error.Message(), expected);
      EXPECT_GT(error.Message().size(), std::u16string_view(u"Cannot open clipboard: ").size());
    }
  }
  holder.Release();
  EXPECT_EQ(Clipboard()->Read().Text, u"平安银行");
}

// The marker "CanIncludeInClipboardHistory" can only be looked at with the clipboard open: when
// another program holds it, the read fails; the text is not taken for a secret.
TEST_F(ClipboardTest, AMarkerThatCannotBeCheckedIsAFailedReadNotASecret) {
  for (DWORD value : {DWORD{1}, DWORD{0}}) {
    SCOPED_TRACE(value);
    CopyText(L"平安银行", {{RegisterClipboardFormatW(L"CanIncludeInClipboardHistory"), GlobalDword(value)}});
    auto holder = std::make_unique<ClipboardHolder>();
    ASSERT_TRUE(holder->Held());
    EXPECT_THROW(Clipboard()->Read(), EClipboardError);
    holder.reset();
    EXPECT_EQ(Clipboard()->Read().Content, value == 0 ? Content::Secret : Content::Text);
  }
}

// The error reports of this process that are open: message boxes owned by `owner`.
std::vector<HWND> OpenReports(HWND owner) {
  struct Search {
    HWND owner;
    std::vector<HWND> found;
  } search{owner, {}};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(p);
        wchar_t name[16];
        GetClassNameW(w, name, 16);
        if (std::wstring_view(name) == L"#32770" && GetWindow(w, GW_OWNER) == s.owner && IsWindowVisible(w))
          s.found.push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring ReportText(HWND box) {
  std::wstring text;
  EnumChildWindows(
      box,
      [](HWND child, LPARAM p) -> BOOL {
        wchar_t name[16];
        GetClassNameW(child, name, 16);
        std::wstring childText = TextOf(child);
        if (std::wstring_view(name) == L"Static" && !childText.empty())
          *reinterpret_cast<std::wstring*>(p) = childText;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&text));
  return text;
}

bool ReportHasIcon(HWND box) {
  bool icon = false;
  EnumChildWindows(
      box,
      [](HWND child, LPARAM p) -> BOOL {
        if ((GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) *reinterpret_cast<bool*>(p) = true;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&icon));
  return icon;
}

TEST_F(ClipboardTest, APollWhileTheClipboardIsHeldReportsOnceAndTheNextPollAfterReleaseWorks) {
  TForm1& form = CreateForm1();
  form.Show();
  HWND window = win32::WindowOf(form);
  CopyText(L"请看 平安银行");
  auto holder = std::make_unique<ClipboardHolder>();
  ASSERT_FALSE(OpenClipboard(nullptr));
  const std::wstring expected = L"Cannot open clipboard: " + SystemText(GetLastError());

  // The user, meanwhile: sees the report, waits three poll intervals, lets the other program
  // finish, and dismisses the report.
  struct Seen {
    std::wstring caption, text;
    std::size_t mostReports = 0;
    bool icon = false;
  } seen;
  std::atomic<bool> dismissed = false;
  std::thread user([&] {
    std::vector<HWND> reports;
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while ((reports = OpenReports(window)).empty() && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(20ms);
    if (reports.empty()) return;
    seen.caption = TextOf(reports.front());
    seen.text = ReportText(reports.front());
    seen.icon = ReportHasIcon(reports.front());
    for (auto until = std::chrono::steady_clock::now() + 1600ms; std::chrono::steady_clock::now() < until;) {
      seen.mostReports = std::max(seen.mostReports, OpenReports(window).size());
      std::this_thread::sleep_for(50ms);
    }
    holder->Release();
    PostMessageW(reports.front(), WM_COMMAND, IDOK, 0);
    dismissed = true;
  });

  form.Button1->Click();
  const bool scanned = win32::ProcessMessagesUntil([&] { return form.Memo1->Lines().Count() == 1; }, 15s);
  user.join();
  EXPECT_TRUE(dismissed);
  EXPECT_EQ(seen.caption, W(Application->Title()));
  EXPECT_EQ(seen.text, expected);
  EXPECT_TRUE(seen.icon);
  EXPECT_EQ(seen.mostReports, 1u) << "ticks behind an open report must not open another";
  ASSERT_TRUE(scanned);
  EXPECT_EQ(form.Memo1->Lines().Get(0), clipstock::ResultLine(u"平安银行", u"000001"));
  EXPECT_TRUE(win32::ProcessMessagesUntil([] { return CountClipboardFormats() == 0; }, 2s));
  EXPECT_TRUE(form.Timer1->Enabled());
  form.Button1->Click();
}

}  // namespace
