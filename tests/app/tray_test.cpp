// The tray icon and its menu: hiding and showing the window, and leaving the program.
#include "app_fixture.h"

namespace {

// Follows the window between shown, hidden and minimized as the tray icon, its menu and the hide
// button act on it. Three things have to agree after each step: the real visibility, the
// WindowShown flag and the caption of the first menu item, which names what the toggle will do
// next. Hiding depends on a notification area: without one the same button minimizes, so some
// tests switch the tray off and on between steps. SetUp starts the program with its window shown
// and monitoring off.
class TrayTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    StartProgram();
  }
  static std::u16string ToggleCaption() { return Form1->PopupMenu1->Items(0)->Caption(); }
};

// One action with the state expected after it. A plain function pointer is enough, as the actions
// take what they need from the global Form1.
struct ToggleStep {
  const char* action;
  void (*act)();
  bool shownAfter;
  std::u16string_view toggleCaptionAfter;
};

void DoubleClickTray() { memory::DoubleClickTray(*Form1->TrayIcon1); }
// Goes the way a user does: the right click opens the menu at the mouse, then the item is chosen
// from it.
void ChooseToggle() {
  memory::RightClickTray(*Form1->TrayIcon1, 1800, 1060);
  memory::ChooseMenuItem(*Form1->N1);
}
void PressHideToTray() { Form1->Button2->Click(); }

// The steps share one window, so their order matters: each double-click or menu choice reverses
// what the step before left. The button hides a shown window, and the last double-click brings it
// back.
TEST_F(TrayTest, ToggleHidesAndShowsTheWindowAndItsCaptionNamesTheNextAction) {
  const ToggleStep steps[] = {
      {"double-click", DoubleClickTray, false, u"显示窗口"},
      {"double-click", DoubleClickTray, true, u"隐藏窗口"},
      {"menu toggle", ChooseToggle, false, u"显示窗口"},
      {"menu toggle", ChooseToggle, true, u"隐藏窗口"},
      {"hide-to-tray button", PressHideToTray, false, u"显示窗口"},
      {"double-click", DoubleClickTray, true, u"隐藏窗口"},
  };
  for (const ToggleStep& step : steps) {
    SCOPED_TRACE(step.action);
    // Another program becomes active before each step, so showing the window must bring it forward
    // and not just make it visible.
    memory::ActivateOtherProgram();
    step.act();
    EXPECT_EQ(WindowShown, step.shownAfter);
    EXPECT_EQ(memory::IsVisible(*Form1), step.shownAfter);
    EXPECT_EQ(ToggleCaption(), step.toggleCaptionAfter);
    if (step.shownAfter) {
      EXPECT_TRUE(memory::IsFrontmost(*Form1)) << "returns in front";
    }
    // The icon has to stay in both states, since it is the way back to a hidden window.
    EXPECT_TRUE(memory::TrayIconShown(*Form1->TrayIcon1));
  }
}

// On Windows a tray menu whose program is not in the foreground stays open when the user clicks
// elsewhere, so the program has to come to the front with the menu.
TEST_F(TrayTest, RightClickOpensTheMenuAtTheMouseWithTheProgramInFront) {
  memory::ActivateOtherProgram();
  memory::RightClickTray(*Form1->TrayIcon1, 1800, 1060);
  EXPECT_EQ(memory::OpenMenu(), Form1->PopupMenu1);
  EXPECT_EQ(memory::OpenMenuPosition(), (std::pair<int, int>{1800, 1060}));
  EXPECT_TRUE(memory::IsFrontmost(*Form1));
}

// Follows from the form's stay-on-top style: activating another program does not cover the window.
TEST_F(TrayTest, WindowStaysAboveOtherProgramsWindows) {
  memory::ActivateOtherProgram();
  EXPECT_TRUE(memory::IsFrontmost(*Form1));
}

// Hiding touches neither the timer nor the memo. The tick with the window hidden empties the
// clipboard as usual, and its line is there on return.
TEST_F(TrayTest, MonitoringGoesOnWhileHiddenAndTheLinesAreThereOnReturn) {
  StartMonitoring();
  PressHideToTray();
  memory::CopyText(u"平安银行");
  memory::AdvanceTime(kTick);
  EXPECT_EQ(memory::ClipboardContent(), memory::Content::Nothing);
  EXPECT_FALSE(memory::IsVisible(*Form1));

  DoubleClickTray();
  EXPECT_TRUE(memory::IsVisible(*Form1));
  EXPECT_EQ(MemoLines(), std::vector<std::u16string>{kPinganLine});
  EXPECT_EQ(MonitorState, -1);
}

// Leaving must work without showing the window first. The choice also closes the open menu.
TEST_F(TrayTest, ExitFromTheHiddenWindowEndsTheProgramAndRemovesTheIcon) {
  StartMonitoring();
  PressHideToTray();
  memory::RightClickTray(*Form1->TrayIcon1, 1800, 1060);
  memory::ChooseMenuItem(*Form1->N2);
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(memory::OpenMenu(), nullptr);

  memory::ResetPlatform();  // the program's exit destroys the application and its window
  EXPECT_EQ(memory::TrayIconCount(), 0);
}

// Minimized is not hidden: WindowShown stays true and the window keeps its taskbar button, so the
// toggle goes on offering to hide it.
TEST_F(TrayTest, MinimizingLeavesTheTrayStateAlone) {
  memory::MinimizeWindow(*Form1);
  EXPECT_EQ(Form1->WindowState(), TWindowState::wsMinimized);
  EXPECT_TRUE(WindowShown);
  EXPECT_EQ(ToggleCaption(), u"隐藏窗口");
  EXPECT_TRUE(memory::HasTaskbarButton(*Form1));

  memory::RestoreWindow(*Form1);
  EXPECT_EQ(Form1->WindowState(), TWindowState::wsNormal);
}

// Hidden without a tray icon, the window could not be brought back. The button therefore minimizes
// it, and flag and caption stay those of a shown window.
TEST_F(TrayTest, WithoutANotificationAreaHidingMinimizesInstead) {
  memory::SetSystemTrayAvailable(false);
  PressHideToTray();
  EXPECT_TRUE(memory::IsVisible(*Form1));
  EXPECT_EQ(Form1->WindowState(), TWindowState::wsMinimized);
  EXPECT_TRUE(memory::HasTaskbarButton(*Form1)) << "the way back to the window";
  EXPECT_EQ(ToggleCaption(), u"隐藏窗口");
  EXPECT_TRUE(WindowShown);
}

// The notification area goes (the panel crashed or was closed) while the window is hidden to
// it: nothing could bring the window back, so it comes back at once.
TEST_F(TrayTest, WhenTheTrayGoesAHiddenWindowComesBackAndHidingMinimizesUntilItReturns) {
  StartMonitoring();
  PressHideToTray();
  memory::ActivateOtherProgram();
  memory::SetSystemTrayAvailable(false);
  EXPECT_FALSE(memory::TrayIconShown(*Form1->TrayIcon1));
  EXPECT_TRUE(memory::IsVisible(*Form1));
  EXPECT_TRUE(memory::IsFrontmost(*Form1));
  EXPECT_TRUE(WindowShown);
  EXPECT_EQ(ToggleCaption(), u"隐藏窗口");
  EXPECT_EQ(MonitorState, -1) << "monitoring goes on";

  // With the tray still away, the same button now has to minimize instead of hide.
  PressHideToTray();
  EXPECT_TRUE(memory::IsVisible(*Form1));
  EXPECT_EQ(Form1->WindowState(), TWindowState::wsMinimized);
  EXPECT_TRUE(memory::HasTaskbarButton(*Form1));

  memory::SetSystemTrayAvailable(true);
  EXPECT_TRUE(memory::TrayIconShown(*Form1->TrayIcon1)) << "the icon is back in the new tray";
  EXPECT_EQ(Form1->WindowState(), TWindowState::wsMinimized) << "the window stays where the user put it";
  // Restored first, so that the last round of hiding and showing starts from a normal window.
  memory::RestoreWindow(*Form1);
  PressHideToTray();
  EXPECT_FALSE(memory::IsVisible(*Form1)) << "hiding to the tray works again";
  DoubleClickTray();
  EXPECT_TRUE(memory::IsVisible(*Form1));
  EXPECT_TRUE(memory::IsFrontmost(*Form1));
}

// Losing the tray brings back a hidden window; a shown one needs nothing. Neither the loss nor the
// return may move it or change the caption.
TEST_F(TrayTest, WhenTheTrayGoesAShownWindowStaysAsItIs) {
  memory::SetSystemTrayAvailable(false);
  EXPECT_TRUE(memory::IsVisible(*Form1));
  EXPECT_EQ(Form1->WindowState(), TWindowState::wsNormal);
  EXPECT_TRUE(WindowShown);
  EXPECT_EQ(ToggleCaption(), u"隐藏窗口");
  memory::SetSystemTrayAvailable(true);
  EXPECT_TRUE(memory::IsVisible(*Form1));
  EXPECT_EQ(ToggleCaption(), u"隐藏窗口");
}

// Showing from the tray restores the window to the screen, in front, however it was left.
TEST_F(TrayTest, ShowingFromTheTrayRestoresAMinimizedWindow) {
  // A sequence that must end with the window hidden and a minimized state somewhere in its past,
  // which showing it has to undo.
  struct Case {
    const char* name;
    void (*leaveHidden)();
  };
  const Case cases[] = {
      // The desktop had no tray, then a panel started.
      {"minimized without a tray, restored, hidden once the tray came",
       [] {
         memory::SetSystemTrayAvailable(false);
         PressHideToTray();
         // The tray has to be back before the second press, or that press would minimize the
         // window again instead of hiding it.
         memory::SetSystemTrayAvailable(true);
         memory::RestoreWindow(*Form1);
         PressHideToTray();
       }},
      // The toggle hides a window the title-bar button minimized: it is still shown.
      {"minimized from the title bar, then hidden from the tray",
       [] {
         memory::MinimizeWindow(*Form1);
         DoubleClickTray();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture has already started a program, and the first case leaves its own behind, so each
    // case begins with a new one.
    memory::ResetPlatform();
    // This flag is a global and not part of the window. Set to false here, it cannot pass on a
    // true from the program before; the new start has to set it.
    WindowShown = false;
    StartProgram();
    c.leaveHidden();
    // These two are ASSERTs because the double-click is a toggle: on a window still shown it would
    // hide it, and the checks below would test the wrong direction.
    ASSERT_FALSE(memory::IsVisible(*Form1));
    ASSERT_EQ(ToggleCaption(), u"显示窗口");
    memory::ActivateOtherProgram();
    DoubleClickTray();
    EXPECT_TRUE(memory::IsVisible(*Form1));
    EXPECT_EQ(Form1->WindowState(), TWindowState::wsNormal);
    EXPECT_TRUE(memory::IsFrontmost(*Form1));
    EXPECT_EQ(ToggleCaption(), u"隐藏窗口");
  }
}

}  // namespace
