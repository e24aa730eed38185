// A second start of the program hands over to the running one, which brings its window to the
// front from any state without changing anything else.
#include <functional>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "platform/common/second_start.h"

namespace {

// Checks that a second start shows the running program's window in front and leaves the rest
// alone. Each test brings the window into some state, calls ShowMainFormForSecondStart on the
// running Application in place of a real second process, and then compares window, tray menu
// caption, timer and memo. SetUp leaves the program idle, so the test about monitoring starts it
// itself.
class SecondStartTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    StartProgram();
  }
  static std::u16string ToggleCaption() { return Form1->N1->Caption(); }
};

// A way to leave the window out of sight or behind. Each action begins with a shown, normal
// window, which the check of the row before has ensured.
struct WindowState {
  const char* name;
  std::function<void()> reach;
};

TEST_F(SecondStartTest, TheWindowComesToTheFrontFromEveryStateAndMonitoringAndLinesStay) {
  const WindowState states[] = {
      {"shown behind another program", [] {}},
      {"hidden with the hide-to-tray button", [] { Form1->Button2->Click(); }},
      {"hidden from the tray menu", [] { Form1->N1Click(Form1->N1); }},
      {"minimized", [] { memory::MinimizeWindow(*Form1); }},
  };
  StartMonitoring();
  memory::CopyText(u"平安银行");
  memory::AdvanceTime(kTick);
  ASSERT_EQ(MemoLines(), std::vector<std::u16string>{kPinganLine});
  for (const WindowState& state : states) {
    SCOPED_TRACE(state.name);
    state.reach();
    memory::ActivateOtherProgram();
    // Counted afresh in each round, because start-up and the tick above have already emptied the
    // clipboard.
    const int clears = memory::ClipboardClears();

    ShowMainFormForSecondStart(*Application);

    EXPECT_TRUE(memory::IsVisible(*Form1));
    EXPECT_TRUE(memory::IsFrontmost(*Form1));
    EXPECT_EQ(Form1->WindowState(), TWindowState::wsNormal);
    EXPECT_TRUE(WindowShown);
    EXPECT_EQ(ToggleCaption(), u"隐藏窗口") << "the tray menu offers to hide it again";
    EXPECT_EQ(MonitorState, -1) << "still monitoring";
    EXPECT_TRUE(Form1->Timer1->Enabled());
    EXPECT_EQ(MemoLines(), std::vector<std::u16string>{kPinganLine});
    EXPECT_EQ(memory::ClipboardClears(), clears) << "a second start does not empty the clipboard";
  }
}

// Coming to the front must not act as a press of the start button either.
TEST_F(SecondStartTest, AnIdleProgramStaysIdle) {
  Form1->Button2->Click();
  ShowMainFormForSecondStart(*Application);
  EXPECT_TRUE(memory::IsVisible(*Form1));
  EXPECT_EQ(MonitorState, 1);
  EXPECT_FALSE(Form1->Timer1->Enabled());
  EXPECT_EQ(Form1->Button1->Caption(), u"开始监视");
}

}  // namespace
