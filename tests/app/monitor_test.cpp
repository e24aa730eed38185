// Start/Pause and the poll: what each press and each tick does to the window and the clipboard.
#include "app_fixture.h"

namespace {

// Plays copies, button presses and clipboard faults against a simulated platform and checks what
// the poll does about them. A test puts content on the simulated clipboard, arms any fault or
// hook, then moves the clock with AdvanceTime, inside which the due ticks run. The results are
// read back from the memo, the clipboard, ClipText, the error reports and the count of clears.
// SetUp leaves the program started but idle, so a test that needs ticks has to start monitoring
// first, and faults have to be armed before the clock moves.
class MonitorTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    StartProgram();
  }
};

// One press and the whole state expected after it. The number serves as a trace label; state is
// the sign held in MonitorState, -1 while monitoring and +1 while idle.
struct PressCase {
  int press;
  std::u16string_view button;
  std::u16string_view window;
  bool timerEnabled;
  int state;
};

// The rows act on one window in turn, so each starts from the state the row before it left. The
// third shows that monitoring can be taken up again after a pause.
TEST_F(MonitorTest, EachPressTogglesBetweenMonitoringAndIdle) {
  const PressCase presses[] = {
      {1, u"暂停监视", u"剪贴板监视中……", true, -1},
      {2, u"开始监视", u"剪贴板中股票代码监视", false, +1},
      {3, u"暂停监视", u"剪贴板监视中……", true, -1},
  };
  for (const PressCase& p : presses) {
    SCOPED_TRACE(p.press);
    Form1->Button1->Click();
    EXPECT_EQ(Form1->Button1->Caption(), p.button);
    EXPECT_EQ(Form1->Caption(), p.window);
    EXPECT_EQ(Form1->Timer1->Enabled(), p.timerEnabled);
    // The form is defined with an interval of 1000, so the first press has to set 500. A pause
    // switches the timer off but leaves the interval, hence the same value in all three rows.
    EXPECT_EQ(Form1->Timer1->Interval(), 500u);
    EXPECT_EQ(MonitorState, p.state);
  }
}

TEST_F(MonitorTest, BeforeStartCopiesStayOnTheClipboard) {
  memory::CopyText(u"平安银行");
  // Time for ten ticks goes by, so a timer running before the first press would have emptied the
  // clipboard.
  memory::AdvanceTime(10 * kTick);
  EXPECT_EQ(memory::ClipboardContent(), memory::Content::Text);
  EXPECT_TRUE(MemoLines().empty());
}

TEST_F(MonitorTest, TickScansCopiedTextThenEmptiesTheClipboard) {
  StartMonitoring();
  memory::CopyText(u"今日平安银行涨停，万科A持平");  // ASCII A: not the listed 万科Ａ

  // Stopping one millisecond short and then adding it pins the first tick to exactly one interval
  // after the start. A scan made by the press itself would fail here too.
  memory::AdvanceTime(kTick - 1);
  EXPECT_EQ(memory::ClipboardContent(), memory::Content::Text) << "no tick before 500 ms";

  memory::AdvanceTime(1);
  EXPECT_EQ(MemoLines(), std::vector<std::u16string>{kPinganLine});
  EXPECT_EQ(memory::ClipboardContent(), memory::Content::Nothing);
  // ClipText holds the text as it was read, including the parts that match no listed name.
  EXPECT_EQ(ClipText, u"今日平安银行涨停，万科A持平");
}

// The text names 000002 before 000001, yet the lines come out as 000001, 000002, because the order
// of the table decides.
TEST_F(MonitorTest, LinesFollowTableOrderNotTextOrder) {
  StartMonitoring();
  memory::CopyText(u"万科Ａ与平安银行");
  memory::AdvanceTime(kTick);
  EXPECT_EQ(MemoLines(), (std::vector<std::u16string>{kPinganLine, u"股票：万科Ａ       代码： 000002"}));
}

// The second copy is still taken off the clipboard, but its name already stands in the area and
// gets no second line.
TEST_F(MonitorTest, SameTextCopiedTwiceAddsNothingTheSecondTime) {
  StartMonitoring();
  for (int copy = 0; copy < 2; ++copy) {
    memory::CopyText(u"平安银行");
    memory::AdvanceTime(kTick);
    EXPECT_EQ(memory::ClipboardContent(), memory::Content::Nothing);
  }
  EXPECT_EQ(MemoLines(), std::vector<std::u16string>{kPinganLine});
}

// Text goes first so that the area and ClipText hold something: a scan or an overwrite caused by
// the picture would then show.
TEST_F(MonitorTest, PictureIsRemovedWithoutAScan) {
  StartMonitoring();
  memory::CopyText(u"平安银行");
  memory::AdvanceTime(kTick);
  memory::CopyPicture();
  memory::AdvanceTime(kTick);
  EXPECT_EQ(memory::ClipboardContent(), memory::Content::Nothing);
  EXPECT_EQ(MemoLines().size(), 1u);
  EXPECT_EQ(ClipText, u"平安银行") << "ClipText keeps the last text read";
}

TEST_F(MonitorTest, EmptyClipboardIsLeftAloneRatherThanEmptiedAgain) {
  StartMonitoring();
  // Start-up has already emptied the clipboard once, so the test compares with the present count
  // rather than with zero.
  const int clearsAtStart = memory::ClipboardClears();
  memory::AdvanceTime(10 * kTick);
  EXPECT_EQ(memory::ClipboardClears(), clearsAtStart);
  EXPECT_TRUE(MemoLines().empty());
}

// Text marked secret must stay pasteable and unread. Checking the content alone would miss a read
// that leaves it in place, so the reads are counted as well, over four ticks.
TEST_F(MonitorTest, SecretTextIsNeitherReadNorScannedNorEmptied) {
  StartMonitoring();
  const int clearsAtStart = memory::ClipboardClears();
  memory::CopySecretText(u"平安银行");
  memory::AdvanceTime(4 * kTick);
  EXPECT_EQ(memory::ClipboardContent(), memory::Content::SecretText) << "the user can still paste it";
  EXPECT_EQ(memory::ClipboardText(), u"平安银行");
  EXPECT_EQ(memory::ClipboardClears(), clearsAtStart);
  // Zero can be expected outright because no ordinary text has been copied yet. The test's own
  // look through ClipboardText just above does not count as a read.
  EXPECT_EQ(memory::ClipboardTextReads(), 0);
  EXPECT_TRUE(MemoLines().empty());
  EXPECT_EQ(ClipText, u"");
  EXPECT_EQ(ReportCount(), 0u);

  memory::CopyText(u"万科Ａ");  // the next ordinary copy is handled as usual
  memory::AdvanceTime(kTick);
  EXPECT_EQ(MemoLines(), std::vector<std::u16string>{u"股票：万科Ａ       代码： 000002"});
  EXPECT_EQ(memory::ClipboardContent(), memory::Content::Nothing);
}

// A tick may empty only the copy it has read. If it cleared whatever was there at the end, 国农科技
// would be lost without having been scanned.
TEST_F(MonitorTest, CopyBetweenTheReadAndTheClearStaysForTheNextTick) {
  StartMonitoring();
  memory::CopyText(u"平安银行");
  // The hook fires after one read. The second tick's read is followed by no new copy, so that tick
  // can leave the clipboard empty.
  memory::AfterNextRead([] { memory::CopyText(u"国农科技"); });

  memory::AdvanceTime(kTick);
  EXPECT_EQ(MemoLines(), std::vector<std::u16string>{kPinganLine});
  EXPECT_EQ(memory::ClipboardContent(), memory::Content::Text) << "the newer copy was never read";
  EXPECT_EQ(memory::ClipboardText(), u"国农科技");
  EXPECT_EQ(ReportCount(), 0u);

  memory::AdvanceTime(kTick);
  EXPECT_EQ(MemoLines(), (std::vector<std::u16string>{kPinganLine, u"股票：国农科技       代码： 000004"}));
  EXPECT_EQ(memory::ClipboardContent(), memory::Content::Nothing);
  EXPECT_EQ(ReportCount(), 0u);
}

// The text is handed over after 2.5 ticks: the ticks at 1 and 2 find it announced but not yet
// there, and the one at 3 gets it. Waiting is not an error, so no report is expected.
TEST_F(MonitorTest, TextStillOnItsWayIsScannedAndEmptiedOnceHandedOver) {
  StartMonitoring();
  const int clearsAtStart = memory::ClipboardClears();
  memory::CopyTextFromSlowProgram(u"平安银行", 5 * kTick / 2);

  memory::AdvanceTime(kTick);
  memory::AdvanceTime(kTick);
  EXPECT_TRUE(MemoLines().empty());
  EXPECT_EQ(memory::ClipboardContent(), memory::Content::Text);
  EXPECT_EQ(memory::ClipboardClears(), clearsAtStart) << "nothing is emptied unread";

  memory::AdvanceTime(kTick);
  EXPECT_EQ(MemoLines(), std::vector<std::u16string>{kPinganLine});
  EXPECT_EQ(memory::ClipboardContent(), memory::Content::Nothing);
  EXPECT_EQ(ReportCount(), 0u);
}

TEST_F(MonitorTest, PausingKeepsTheLinesAndTheLastText) {
  StartMonitoring();
  memory::CopyText(u"平安银行");
  memory::AdvanceTime(kTick);
  Form1->Button1->Click();  // pause
  memory::CopyText(u"万科Ａ");
  memory::AdvanceTime(10 * kTick);
  EXPECT_EQ(memory::ClipboardContent(), memory::Content::Text);
  EXPECT_EQ(MemoLines(), std::vector<std::u16string>{kPinganLine});
  EXPECT_EQ(ClipText, u"平安银行");

  Form1->Button1->Click();  // start again: the area is not cleared
  // The text copied during the pause is still on the clipboard, so the first tick after the
  // restart adds it as the second line.
  memory::AdvanceTime(kTick);
  EXPECT_EQ(MemoLines().size(), 2u);
}

// A name counts as listed when it can be read across a line break. Here 平安 and 银行 together stand
// for 平安银行, so one line is added to the two typed ones, which makes three.
TEST_F(MonitorTest, WhatTheUserTypesIntoTheAreaCountsAsListed) {
  StartMonitoring();
  memory::EditMemo(*Form1->Memo1, {u"我的自选：平安", u"银行"});  // split across two lines
  memory::CopyText(u"平安银行 万科Ａ");
  memory::AdvanceTime(kTick);
  EXPECT_EQ(MemoLines().back(), u"股票：万科Ａ       代码： 000002");
  EXPECT_EQ(MemoLines().size(), 3u);

  memory::EditMemo(*Form1->Memo1, {});  // the user deletes every line
  memory::CopyText(u"万科Ａ");
  memory::AdvanceTime(kTick);
  // What counts is the area as it stands, not what was listed before: once its line is gone, 万科Ａ
  // is listed again.
  EXPECT_EQ(MemoLines(), std::vector<std::u16string>{u"股票：万科Ａ       代码： 000002"});
}

TEST_F(MonitorTest, FailedReadEndsTheTickWithoutScanOrClearAndTheNextTickWorks) {
  StartMonitoring();
  memory::CopyText(u"平安银行");
  // The fault hits a single open, so the second tick reads normally without the test having to
  // lift it.
  memory::FailNextOpen(memory::ClipboardOperation::Read, u"Access is denied.");

  memory::AdvanceTime(kTick);
  // An ASSERT, since the lines below index the first report and must not run without one.
  ASSERT_EQ(ReportCount(), 1u);
  EXPECT_EQ(memory::Reports()[0].Text, u"Cannot open clipboard: Access is denied.");
  EXPECT_EQ(memory::Reports()[0].Caption, u"Clipstock");
  EXPECT_EQ(memory::Reports()[0].Owner, Form1);
  EXPECT_TRUE(MemoLines().empty());
  EXPECT_EQ(memory::ClipboardContent(), memory::Content::Text);
  // One failed read must not stop the monitoring; the next tick is the retry.
  EXPECT_TRUE(Form1->Timer1->Enabled());

  memory::AdvanceTime(kTick);
  EXPECT_EQ(MemoLines(), std::vector<std::u16string>{kPinganLine});
  EXPECT_EQ(memory::ClipboardContent(), memory::Content::Nothing);
  EXPECT_EQ(ReportCount(), 1u);
}

// The scan comes before the clear, so a failed clear loses no stock. The next tick reads the same
// text again, finds its name already in the area, adds nothing and empties the clipboard.
TEST_F(MonitorTest, FailedClearLeavesTheClipboardAfterTheScanAndTheRescanAddsNothing) {
  StartMonitoring();
  memory::CopyText(u"平安银行");
  memory::FailNextOpen(memory::ClipboardOperation::Clear, u"Access is denied.");

  memory::AdvanceTime(kTick);
  ASSERT_EQ(ReportCount(), 1u);
  EXPECT_EQ(memory::Reports()[0].Text, u"Cannot open clipboard: Access is denied.");
  EXPECT_EQ(MemoLines(), std::vector<std::u16string>{kPinganLine});
  EXPECT_EQ(memory::ClipboardContent(), memory::Content::Text);

  memory::AdvanceTime(kTick);
  EXPECT_EQ(MemoLines().size(), 1u);
  EXPECT_EQ(memory::ClipboardContent(), memory::Content::Nothing);
}

TEST_F(MonitorTest, BriefHoldByAnotherProgramIsRiddenOutWithinFiftyMilliseconds) {
  StartMonitoring();
  memory::CopyText(u"平安银行");
  // The hold starts 10 ms before the tick is due and lasts 25 ms, so the tick meets it with 15 ms
  // still to run.
  memory::AdvanceTime(kTick - 10);
  memory::HoldClipboard(25);  // another program has just changed the clipboard

  const unsigned long long before = memory::Now();
  memory::AdvanceTime(10);
  EXPECT_EQ(ReportCount(), 0u);
  EXPECT_EQ(MemoLines(), std::vector<std::u16string>{kPinganLine});
  // Waiting for the clipboard moves the simulated clock on, so more than the requested 10 ms may
  // pass. The bound allows the tick 50 ms of waiting on top.
  EXPECT_LE(memory::Now() - before, 10u + 50u);
}

TEST_F(MonitorTest, LongHoldGivesOneReportAtATimeNotOnePerTick) {
  StartMonitoring();
  memory::CopyText(u"平安银行");
  // A minute is 120 ticks, far more than pass here, so the hold does not run out by itself during
  // the test.
  memory::HoldClipboard(60'000, u"Access is denied.");
  // While the report is open its message loop goes on running, and ticks fall due behind it.
  memory::WhileReportOpen([] { memory::AdvanceTime(10 * kTick); });

  memory::AdvanceTime(kTick);
  // The ten intervals that pass while the report is open would each fail and report as well if
  // ticks were handled then.
  EXPECT_EQ(ReportCount(), 1u);
  EXPECT_TRUE(MemoLines().empty());

  // The hook goes and the hold ends before the clock moves again, so the next tick is an ordinary
  // one and lists the text that was waiting all along.
  memory::WhileReportOpen(nullptr);
  memory::HoldClipboard(0);
  memory::AdvanceTime(kTick);
  EXPECT_EQ(ReportCount(), 1u);
  EXPECT_EQ(MemoLines(), std::vector<std::u16string>{kPinganLine});
}

TEST_F(MonitorTest, OneCopyThatCannotBeReadIsReportedOnceAndANewCopyAfresh) {
  StartMonitoring();
  memory::CopyText(u"平安银行");
  memory::HoldClipboard(60'000, u"Access is denied.");
  memory::AdvanceTime(kTick);
  ASSERT_EQ(ReportCount(), 1u);

  memory::AdvanceTime(4 * kTick);  // each tick tries the same copy again, silently
  EXPECT_EQ(ReportCount(), 1u);
  EXPECT_TRUE(MemoLines().empty());
  EXPECT_EQ(memory::ClipboardContent(), memory::Content::Text);

  memory::CopyText(u"国农科技");  // another program copies: its failure is reported again
  memory::AdvanceTime(kTick);
  ASSERT_EQ(ReportCount(), 2u);
  EXPECT_EQ(memory::Reports()[1].Text, u"Cannot open clipboard: Access is denied.");

  memory::HoldClipboard(0);
  memory::AdvanceTime(kTick);
  EXPECT_EQ(MemoLines(), std::vector<std::u16string>{u"股票：国农科技       代码： 000004"});
  EXPECT_EQ(memory::ClipboardContent(), memory::Content::Nothing);
  EXPECT_EQ(ReportCount(), 2u);
}

// The press must not leave captions that promise monitoring when no timer runs: both captions and
// MonitorState are those of the idle program. The same button works once timers are to be had
// again.
TEST_F(MonitorTest, NoTimerToGiveLeavesTheMonitorIdleAndSaysSo) {
  memory::SetTimersExhausted(true);
  Form1->Button1->Click();

  ASSERT_EQ(ReportCount(), 1u);
  EXPECT_EQ(memory::Reports()[0].Text, u"Not enough timers available");
  EXPECT_EQ(Form1->Button1->Caption(), u"开始监视");
  EXPECT_EQ(Form1->Caption(), u"剪贴板中股票代码监视");
  EXPECT_FALSE(Form1->Timer1->Enabled());
  EXPECT_EQ(MonitorState, +1);

  memory::SetTimersExhausted(false);
  Form1->Button1->Click();
  EXPECT_EQ(Form1->Button1->Caption(), u"暂停监视");
  EXPECT_TRUE(Form1->Timer1->Enabled());
  EXPECT_EQ(MonitorState, -1);
}

TEST_F(MonitorTest, CopyOfEveryNameListsEveryStockOnce) {
  StartMonitoring();
  std::u16string all;
  const TStrings& names = Form1->ListBox2->Items();
  // The line break keeps neighbouring names from running together into a name that was not copied.
  for (int i = 0; i < names.Count(); ++i) all += names[i] + u"\n";
  memory::CopyText(all);
  memory::AdvanceTime(kTick);
  const auto lines = MemoLines();
  // One line for each of the 3213 table rows. It is an ASSERT because front and back need a list
  // that is not empty.
  ASSERT_EQ(lines.size(), 3213u);
  EXPECT_EQ(lines.front(), kPinganLine);
  EXPECT_EQ(lines.back(), u"股票：铁流股份       代码： 603926");
}

}  // namespace
