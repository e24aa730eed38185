// Start-up, the window as it comes out of its definition, and how the program ends.
#include "app_fixture.h"

namespace {

using StartupTest = AppTest;

// Checks the program from its start to its end: what start-up does to the clipboard and the
// window, how the form's definition comes out in the controls, and how closing or exiting finishes
// it. Unlike the other fixtures here, this one does not start the program, so a test can first set
// the screen size, the clipboard, a fault or queued events and then call StartProgram. Application
// and Form1 can still be read after termination, until ResetPlatform destroys them.
TEST_F(StartupTest, StartsIdleWithTheClipboardEmptiedAndTheWindowCentredOnTop) {
  memory::CopyText(u"平安银行 copied before the program started");
  memory::SetScreenSize(1920, 1080);

  StartProgram();

  EXPECT_EQ(memory::ClipboardContent(), memory::Content::Nothing);
  // Exactly one clear: start-up empties the clipboard once and does not go on to poll.
  EXPECT_EQ(memory::ClipboardClears(), 1);
  EXPECT_EQ(MonitorState, +1);
  EXPECT_TRUE(WindowShown);
  EXPECT_FALSE(Form1->Timer1->Enabled());
  EXPECT_EQ(Form1->Button1->Caption(), u"开始监视");
  EXPECT_EQ(Form1->Caption(), u"剪贴板中股票代码监视");
  EXPECT_EQ(Form1->PopupMenu1->Items(0)->Caption(), u"隐藏窗口");
  EXPECT_EQ(Form1->Memo1->Lines().Count(), 0);

  ASSERT_EQ(Application->MainForm(), Form1);
  EXPECT_TRUE(memory::IsVisible(*Form1));
  EXPECT_TRUE(memory::IsFrontmost(*Form1));
  EXPECT_TRUE(memory::HasTaskbarButton(*Form1));
  // The frame has the client size of 323 by 276, with nothing added for borders. Integer division
  // puts it at 1597 / 2 = 798 and 804 / 2 = 402.
  EXPECT_EQ(memory::WindowFrame(*Form1), (TBounds{(1920 - 323) / 2, (1080 - 276) / 2, 323, 276}));
  EXPECT_TRUE(memory::TrayIconShown(*Form1->TrayIcon1));
  // The icon's own Hint is empty, as a later test checks, yet a tooltip with the program's name is
  // shown.
  EXPECT_EQ(Form1->TrayIcon1->ShownTooltip(), u"Clipstock");
}

TEST_F(StartupTest, ListShowsTheNamesInTableOrderAndHidesTheCodesBehindThem) {
  StartProgram();
  const TStrings& names = Form1->ListBox2->Items();
  const TStrings& codes = Form1->ListBox1->Items();
  // Both counts are asserted first, since the checks below go up to index 3212. A name and its
  // code belong together by having the same index in the two lists.
  ASSERT_EQ(names.Count(), 3213);
  ASSERT_EQ(codes.Count(), 3213);
  EXPECT_EQ(names[0], u"平安银行");
  EXPECT_EQ(codes[0], u"000001");
  EXPECT_EQ(names[3212], u"铁流股份");
  EXPECT_EQ(codes[3212], u"603926");
  // The Ａ is the full-width letter. A text with an ASCII A does not match this row, so the name
  // must keep its exact characters.
  EXPECT_EQ(names[1], u"万科Ａ");

  // ListBox2 is created after ListBox1 at its position and one pixel taller: it covers it.
  const TBounds front = Form1->ListBox2->BoundsRect();
  const TBounds back = Form1->ListBox1->BoundsRect();
  EXPECT_EQ(front.Left, back.Left);
  EXPECT_EQ(front.Top, back.Top);
  EXPECT_EQ(front.Width, back.Width);
  EXPECT_EQ(front.Height, back.Height + 1);
}

TEST_F(StartupTest, WindowHasTheDefinedLook) {
  StartProgram();
  EXPECT_EQ(Form1->ClientWidth(), 323);
  EXPECT_EQ(Form1->ClientHeight(), 276);
  EXPECT_EQ(Form1->BorderStyle(), TBorderStyle::bsSingle);
  // The exact set is compared, so a maximize button would fail the test; that fits the fixed
  // border above.
  EXPECT_EQ(Form1->BorderIcons(), biSystemMenu | biMinimize);
  EXPECT_EQ(Form1->FormStyle(), TFormStyle::fsStayOnTop);
  EXPECT_EQ(Form1->Position(), TPosition::poScreenCenter);
  EXPECT_EQ(Form1->Color(), TSystemColor::clBtnFace);
  EXPECT_EQ(Form1->Font(), (TFontDefinition{u"Tahoma", -11, DEFAULT_CHARSET, TSystemColor::clWindowText}));
  EXPECT_EQ(Form1->IconName(), "MAINICON");
  EXPECT_TRUE(Application->MainFormOnTaskBar());
}

struct ControlCase {
  const char* name;
  TBounds bounds;
  int tabOrder;
  // What a screen reader says of it, besides a button's caption.
  std::u16string_view accessibleName = {};
  std::u16string_view accessibleDescription = {};
};

TEST_F(StartupTest, ControlsSitWhereTheLayoutPutsThemInTabOrder) {
  StartProgram();
  const ControlCase cases[] = {
      {"Button1", {239, 8, 64, 25}, 0},
      {"Memo1", {8, 8, 215, 261}, 1, u"结果", u"找到的股票，每只一行：简称和代码"},
      {"Button2", {229, 243, 90, 25}, 2},
      {"ListBox1", {229, 39, 90, 202}, 3, u"股票代码", u"内置股票表的全部代码"},
      {"ListBox2", {229, 39, 90, 203}, 4, u"股票简称", u"内置股票表的全部简称"},
  };
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto* control = dynamic_cast<TControl*>(Form1->FindComponent(c.name));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->BoundsRect(), c.bounds);
    EXPECT_EQ(control->TabOrder(), c.tabOrder);
    EXPECT_EQ(control->AccessibleName(), c.accessibleName);
    EXPECT_EQ(control->AccessibleDescription(), c.accessibleDescription);
  }
  EXPECT_EQ(Form1->Button2->Caption(), u"最小化托盘");
  EXPECT_EQ(Form1->Memo1->ScrollBars(), TScrollStyle::ssVertical);
  EXPECT_TRUE(Form1->Memo1->WordWrap());
  EXPECT_FALSE(Form1->Memo1->ReadOnly());
  EXPECT_EQ(Form1->ListBox1->ItemHeight(), 13);
  EXPECT_EQ(Form1->ListBox2->ItemHeight(), 13);
}

TEST_F(StartupTest, NonVisualComponentsAreSetUpAndWired) {
  StartProgram();
  EXPECT_FALSE(Form1->Timer1->Enabled());
  // The interval from the definition. The first press of the start button changes it to 500.
  EXPECT_EQ(Form1->Timer1->Interval(), 1000u);
  EXPECT_TRUE(Form1->TrayIcon1->Visible());
  EXPECT_EQ(Form1->TrayIcon1->Hint(), u"");
  EXPECT_EQ(Form1->TrayIcon1->PopupMenu(), Form1->PopupMenu1);
  ASSERT_EQ(Form1->PopupMenu1->Count(), 2);
  EXPECT_EQ(Form1->PopupMenu1->Items(0), Form1->N1);
  EXPECT_EQ(Form1->PopupMenu1->Items(1), Form1->N2);
  EXPECT_EQ(Form1->N2->Caption(), u"退出程序");
  // This proves that some handler is attached to each event, not that it is the right one; the
  // tests that click and tick show that.
  for (const TNotifyEvent* event :
       {&Form1->Button1->OnClick, &Form1->Button2->OnClick, &Form1->Timer1->OnTimer, &Form1->TrayIcon1->OnDblClick,
        &Form1->N1->OnClick, &Form1->N2->OnClick, &Form1->OnCreate})
    EXPECT_TRUE(static_cast<bool>(*event));
}

TEST_F(StartupTest, StartUpEmptiesEveryCopyButASecretOneWhichItLeavesUnread) {
  struct Case {
    const char* name;
    void (*copy)();
    memory::Content after;
  };
  const Case cases[] = {
      {"text", [] { memory::CopyText(u"平安银行"); }, memory::Content::Nothing},
      {"picture", [] { memory::CopyPicture(); }, memory::Content::Nothing},
      {"secret", [] { memory::CopySecretText(u"hunter2 平安银行"); }, memory::Content::SecretText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memory::ResetPlatform();
    MonitorState = 0;
    Form1 = nullptr;
    c.copy();

    StartProgram();

    EXPECT_EQ(memory::ClipboardContent(), c.after);
    EXPECT_EQ(memory::ClipboardClears(), c.after == memory::Content::Nothing ? 1 : 0);
    EXPECT_EQ(memory::ClipboardTextReads(), 0);
    EXPECT_EQ(ReportCount(), 0u);
    EXPECT_EQ(MonitorState, +1);
  }
  EXPECT_EQ(memory::ClipboardText(), u"hunter2 平安银行") << "the user can still paste it";
}

// A clipboard that cannot be opened must not keep the program from starting. The user gets a
// report, and the window appears idle as usual.
TEST_F(StartupTest, FailedClearAtStartUpIsReportedAndStartUpGoesOnIdle) {
  memory::CopyText(u"平安银行");
  memory::FailNextOpen(memory::ClipboardOperation::Clear, u"Access is denied.");

  StartProgram();

  ASSERT_EQ(ReportCount(), 1u);
  EXPECT_EQ(memory::Reports()[0].Text, u"Cannot open clipboard: Access is denied.");
  EXPECT_EQ(memory::Reports()[0].Caption, u"Clipstock");
  EXPECT_TRUE(memory::Reports()[0].ErrorIcon);
  EXPECT_EQ(MonitorState, +1);
  EXPECT_TRUE(WindowShown);
  EXPECT_TRUE(memory::IsVisible(*Form1));
  EXPECT_EQ(memory::ClipboardContent(), memory::Content::Text);

  // The program runs normally afterwards.
  StartMonitoring();
  // The text that the failed clear left behind is still on the clipboard, so the first tick lists
  // it.
  memory::AdvanceTime(kTick);
  EXPECT_EQ(MemoLines(), std::vector<std::u16string>{kPinganLine});
}

// The window goes to the tray and back before it is closed, so the end is checked for a window
// that has been hidden once.
TEST_F(StartupTest, ClosingTheWindowEndsTheProgramAndRemovesTheTrayIcon) {
  StartProgram();
  StartMonitoring();
  Form1->N1->Click();  // hidden
  Form1->N1->Click();  // and shown again
  memory::CloseWindow(*Form1);
  EXPECT_TRUE(Application->Terminated());

  memory::ResetPlatform();  // the program's exit destroys the application and its window
  EXPECT_EQ(memory::TrayIconCount(), 0);
}

// StartProgram runs the queued events in the order they were posted. The exit comes fourth, so the
// fifth must stay in the queue unrun.
TEST_F(StartupTest, MessageLoopRunsEventsUntilExit) {
  bool ranAfterExit = false;
  // Posted before the window exists: Form1 is looked up when the event runs, not here.
  memory::Post([] { Form1->Button1->Click(); });
  memory::Post([] { memory::CopyText(u"平安银行"); });
  memory::Post([] { memory::AdvanceTime(kTick); });
  memory::Post([] { memory::ChooseMenuItem(*Form1->N2); });
  memory::Post([&] { ranAfterExit = true; });

  StartProgram();

  EXPECT_TRUE(Application->Terminated());
  EXPECT_FALSE(ranAfterExit);
  EXPECT_EQ(MemoLines(), std::vector<std::u16string>{kPinganLine});
}

}  // namespace
