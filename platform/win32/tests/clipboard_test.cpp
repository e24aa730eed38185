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
    // Start-up's emptying leaves a secret copy for the user to paste, and empties the rest.
    Clipboard()->Clear();
    EXPECT_EQ(IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE, c.secret);
    EXPECT_EQ(CountClipboardFormats() == 0, !c.secret);
  }
}

TEST_F(ClipboardTest, ReadAndClearFailWithTheSystemsTextWhileAnotherProgramHoldsIt) {
  CopyText(L"平安银行");
  ASSERT_EQ(Clipboard()->Read().Content, Content::Text);
  ClipboardHolder holder;
  ASSERT_TRUE(holder.Held());
  ASSERT_FALSE(OpenClipboard(nullptr));
  const std::u16string expected = u"Cannot open clipboard: " + U(SystemText(GetLastError()));

  for (auto operation :
       {+[] { Clipboard()->Read(); }, +[] { Clipboard()->ClearIfUnchanged(); }, +[] { Clipboard()->Clear(); }}) {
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

TEST_F(ClipboardTest, AFailedReadOfOneCopyIsReportedOnceAndANewCopyAfresh) {
  CopyText(L"平安银行");
  auto holder = std::make_unique<ClipboardHolder>();
  EXPECT_THROW(Clipboard()->Read(), EClipboardError);
  EXPECT_EQ(Clipboard()->Read().Content, Content::Pending) << "the same copy, tried again, is not reported again";
  holder.reset();
  CopyText(L"国农科技");
  holder = std::make_unique<ClipboardHolder>();
  EXPECT_THROW(Clipboard()->Read(), EClipboardError) << "a new copy that fails is reported";
  holder.reset();
  EXPECT_EQ(Clipboard()->Read().Text, u"国农科技");
}

// Another program that offers its text by delayed rendering and renders it `delay` after it is
// asked: a thread with its own window, as no real program can be made to take its time.
class DelayedOwner {
 public:
  explicit DelayedOwner(std::chrono::milliseconds delay) : delay_(delay) {
    HANDLE offered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this, offered] {
      threadId_ = GetCurrentThreadId();
      WNDCLASSW windowClass{};
      windowClass.lpfnWndProc = [](HWND w, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        auto* self = reinterpret_cast<DelayedOwner*>(GetWindowLongPtrW(w, GWLP_USERDATA));
        if (message != WM_RENDERFORMAT || self == nullptr) return DefWindowProcW(w, message, wParam, lParam);
        ++self->asked_;
        std::this_thread::sleep_for(self->delay_);
        CopyTextWhileOpen(L"平安银行");
        self->rendered_ = true;
        return 0;
      };
      windowClass.lpszClassName = L"ClipstockTestDelayedOwner";
      RegisterClassW(&windowClass);
      window_ = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                nullptr);
      SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      OpenClipboard(window_);
      EmptyClipboard();
      SetClipboardData(CF_UNICODETEXT, nullptr);
      CloseClipboard();
      SetEvent(offered);
      MSG message;
      while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
      DestroyWindow(window_);
    });
    WaitForSingleObject(offered, INFINITE);
    CloseHandle(offered);
  }
  ~DelayedOwner() {
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }
  DelayedOwner(const DelayedOwner&) = delete;
  DelayedOwner& operator=(const DelayedOwner&) = delete;

  int Asked() const { return asked_; }
  bool Rendered() const { return rendered_; }

 private:
  static void CopyTextWhileOpen(const std::wstring& text) {
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    std::memcpy(GlobalLock(memory), text.c_str(), bytes);
    GlobalUnlock(memory);
    SetClipboardData(CF_UNICODETEXT, memory);
  }

  std::chrono::milliseconds delay_;
  std::atomic<int> asked_ = 0;
  std::atomic<bool> rendered_ = false;
  HWND window_ = nullptr;
  DWORD threadId_ = 0;
  std::thread thread_;
};

// Calls Read every 50 ms until it raises or `limit` has passed; the report's text, if any.
std::optional<std::u16string> ReadUntilItFails(std::chrono::milliseconds limit) {
  for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    try {
      EXPECT_EQ(Clipboard()->Read().Content, Content::Pending);
    } catch (const EClipboardError& error) {
      return error.Message();
    }
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

TEST_F(ClipboardTest, AnOwnerSlowToRenderMakesTheReadPendingThenFailedAndItsLateTextIsReadAfresh) {
  DelayedOwner owner(2500ms);
  EXPECT_EQ(Clipboard()->Read().Content, Content::Pending);
  EXPECT_EQ(Clipboard()->Read().Content, Content::Pending);
  EXPECT_EQ(Clipboard()->ClearIfUnchanged(), false) << "nothing read, nothing emptied";
  EXPECT_EQ(ReadUntilItFails(3s),
            u"Cannot open clipboard: the program that holds the clipboard did not hand over "
            u"its content within 2 seconds.");
  // The worker still waits on the owner with the clipboard open: no second read, no open.
  EXPECT_EQ(Clipboard()->Read().Content, Content::Pending) << "the same copy is reported once";
  EXPECT_THROW(Clipboard()->Clear(), EClipboardError);
  EXPECT_EQ(owner.Asked(), 1);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT)) << "the copy was emptied unread";

  ASSERT_TRUE(win32::ProcessMessagesUntil([&] { return owner.Rendered(); }, 3s));
  std::optional<TClipboard::TReading> reading;
  win32::ProcessMessagesUntil(
      [&] {
        reading = Clipboard()->Read();
        return reading->Content != Content::Pending;
      },
      1s);
  ASSERT_TRUE(reading.has_value());
  EXPECT_EQ(reading->Content, Content::Text) << "the late result is dropped and the copy read again";
  EXPECT_EQ(reading->Text, u"平安银行");
  EXPECT_EQ(owner.Asked(), 1) << "rendered once";
  EXPECT_TRUE(Clipboard()->ClearIfUnchanged());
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
