// The Qt backend on Qt's offscreen platform: Form1's definition on real widgets, the events
// that reach the handlers, the clipboard, the timer and the standard error report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <random>
#include <vector>

#include <QAbstractItemModel>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <chrono>
#include <string>

#include "core/scan.h"
#include "core/stock_table.h"
#include "monitor/monitor.h"
#include "platform/qt/backend.h"
#include "tests/core/oracle.h"
#include "ui/tray.h"
#include "ui/unit1.h"

using qt::FromQString;
using qt::ToQString;

namespace {

QWidget* Window() { return Form1->Native().widget; }
QWidget* Widget(const TControl* control) { return control->Native().widget; }
QPushButton* Button(const TButton* button) { return button->Native().button; }
QPlainTextEdit* Edit() { return Form1->Memo1->Native().memo; }
QClipboard& SystemClipboard() { return *QGuiApplication::clipboard(); }

// Runs the event loop until `done` holds or `limit` passes; whether it held.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(3)) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit.count()) return false;
    QTest::qWait(10);
  }
  return true;
}

class QtLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application = new TApplication();
    Application->Initialize();
    Application->SetMainFormOnTaskBar(true);
    Application->CreateForm(Form1);
  }
  void TearDown() override {
    delete Application;
    Application = nullptr;
    Form1 = nullptr;
  }
  static void ShowWindow() {
    Form1->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window()));
  }
};

// --- the window as the definition makes it

TEST_F(QtLayerTest, WindowHasTheDefinedSizeFrameAndCaption) {
  ShowWindow();
  QWidget* window = Window();
  EXPECT_EQ(window->size(), QSize(323, 276));
  EXPECT_EQ(window->minimumSize(), QSize(323, 276)) << "the user cannot resize it";
  EXPECT_EQ(window->maximumSize(), QSize(323, 276));
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(FromQString(window->windowTitle()), u"剪贴板中股票代码监视");
  EXPECT_EQ(window->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
}

// The sizes are at 96 DPI; on a scaled screen the window has as many more device pixels.
TEST_F(QtLayerTest, WindowScalesWithTheScreen) {
  ShowWindow();
  const double factor = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qgetenv("QT_SCALE_FACTOR").toDouble() : 1.0;
  EXPECT_DOUBLE_EQ(Window()->devicePixelRatioF(), factor);
  EXPECT_EQ(Window()->size(), QSize(323, 276));
  EXPECT_EQ(Window()->grab().size(), QSize(qRound(323 * factor), qRound(276 * factor)));
  EXPECT_EQ(Widget(Form1->Button1)->grab().size(), QSize(qRound(64 * factor), qRound(25 * factor)));
}

TEST_F(QtLayerTest, WindowIsCentredOnTheScreenWhenShown) {
  ShowWindow();
  const QRect screen = Window()->screen()->geometry();
  const QRect frame = Window()->frameGeometry();
  EXPECT_LE(std::abs(frame.center().x() - screen.center().x()), 1);
  EXPECT_LE(std::abs(frame.center().y() - screen.center().y()), 1);
}

TEST_F(QtLayerTest, WindowUsesTahomaEightPointAndTheProgramIcon) {
  const QFont font = Window()->font();
  EXPECT_EQ(font.families().value(0), "Tahoma");
  EXPECT_EQ(font.pixelSize(), 11);
  EXPECT_EQ(Button(Form1->Button1)->font().pixelSize(), 11) << "controls take the window's font";
  for (const QIcon& icon :
       {Window()->windowIcon(), QApplication::windowIcon(), Form1->TrayIcon1->Native().icon->icon()}) {
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixmap(128, 128).size(), QSize(128, 128));
  }
}

struct ControlCase {
  const char* name;
  QRect geometry;
  int tabOrder;
};
const ControlCase kControls[] = {
    {"Button1", {239, 8, 64, 25}, 0},    {"Memo1", {8, 8, 215, 261}, 1},      {"Button2", {229, 243, 90, 25}, 2},
    {"ListBox1", {229, 39, 90, 202}, 3}, {"ListBox2", {229, 39, 90, 203}, 4},
};

TEST_F(QtLayerTest, ControlsSitWhereTheDefinitionPutsThem) {
  for (const ControlCase& c : kControls) {
    SCOPED_TRACE(c.name);
    auto* control = dynamic_cast<TControl*>(Form1->FindComponent(c.name));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(Widget(control)->geometry(), c.geometry);
    EXPECT_EQ(Widget(control)->parentWidget(), Window());
    EXPECT_EQ(control->TabOrder(), c.tabOrder);
  }
}

TEST_F(QtLayerTest, TabKeyWalksTheControlsInTabOrder) {
  ShowWindow();
  std::vector<QWidget*> expected;
  for (const ControlCase& c : kControls)
    expected.push_back(Widget(dynamic_cast<TControl*>(Form1->FindComponent(c.name))));
  std::vector<QWidget*> walked;
  QWidget* w = expected.front();
  do {
    if (std::ranges::find(expected, w) != expected.end()) walked.push_back(w);
    w = w->nextInFocusChain();
  } while (w != expected.front() && walked.size() <= expected.size());
  EXPECT_EQ(walked, expected);
}

TEST_F(QtLayerTest, NamesListCoversTheCodesList) {
  ShowWindow();
  const QPoint insideBoth = Widget(Form1->ListBox1)->geometry().center();
  QWidget* shown = Window()->childAt(insideBoth);
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown == Widget(Form1->ListBox2) || Widget(Form1->ListBox2)->isAncestorOf(shown));
  QAbstractItemModel* names = Form1->ListBox2->Native().list->model();
  QAbstractItemModel* codes = Form1->ListBox1->Native().list->model();
  ASSERT_EQ(names->rowCount(), 3213);
  ASSERT_EQ(codes->rowCount(), 3213);
  EXPECT_EQ(names->index(0, 0).data().toString(), "平安银行");
  EXPECT_EQ(names->index(3212, 0).data().toString(), "铁流股份");
  EXPECT_EQ(codes->index(0, 0).data().toString(), "000001");
  EXPECT_EQ(Form1->ListBox2->Native().list->sizeHintForRow(0), 13);
}

TEST_F(QtLayerTest, MemoWrapsAtItsWidthAndScrollsVerticallyOnly) {
  QPlainTextEdit* edit = Edit();
  EXPECT_EQ(edit->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(edit->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_FALSE(edit->isReadOnly());
  EXPECT_TRUE(edit->toPlainText().isEmpty());
}

TEST_F(QtLayerTest, TrayMenuHoldsTheTwoItems) {
  const QList<QAction*> actions = Form1->PopupMenu1->Native().menu->actions();
  ASSERT_EQ(actions.size(), 2);
  EXPECT_EQ(FromQString(actions[0]->text()), u"隐藏窗口");
  EXPECT_EQ(FromQString(actions[1]->text()), u"退出程序");
  EXPECT_EQ(FromQString(Form1->TrayIcon1->Native().icon->toolTip()), Application->Title());
  EXPECT_EQ(Application->Title(), u"clipstock_qt_layer_test");
}

// --- events reach the handlers

TEST_F(QtLayerTest, ClickingStartAndPauseChangesTheCaptionsAndTheTimer) {
  ShowWindow();
  QTest::mouseClick(Button(Form1->Button1), Qt::LeftButton);
  EXPECT_EQ(FromQString(Button(Form1->Button1)->text()), u"暂停监视");
  EXPECT_EQ(FromQString(Window()->windowTitle()), u"剪贴板监视中……");
  EXPECT_TRUE(Form1->Timer1->Native().timer->isActive());
  EXPECT_EQ(Form1->Timer1->Native().timer->interval(), 500);
  QTest::mouseClick(Button(Form1->Button1), Qt::LeftButton);
  EXPECT_EQ(FromQString(Button(Form1->Button1)->text()), u"开始监视");
  EXPECT_EQ(FromQString(Window()->windowTitle()), u"剪贴板中股票代码监视");
  EXPECT_FALSE(Form1->Timer1->Native().timer->isActive());
}

TEST_F(QtLayerTest, TimerTicksScanTheClipboardIntoTheMemo) {
  ShowWindow();
  QTest::mouseClick(Button(Form1->Button1), Qt::LeftButton);
  SystemClipboard().setText("今天平安银行涨停");
  ASSERT_TRUE(WaitFor([] { return Form1->Memo1->Lines().Count() == 1; }));
  EXPECT_EQ(Form1->Memo1->Lines()[0], clipstock::ResultLine(u"平安银行", u"000001"));
  EXPECT_TRUE(WaitFor([] { return SystemClipboard().mimeData()->formats().isEmpty(); }));
}

TEST_F(QtLayerTest, WithoutATrayHidingMinimizesInstead) {
  ShowWindow();
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "the offscreen desktop has no tray";
  QTest::mouseClick(Button(Form1->Button2), Qt::LeftButton);
  EXPECT_FALSE(Window()->isHidden());
  EXPECT_EQ(Form1->WindowState(), TWindowState::wsMinimized);
  EXPECT_TRUE(WindowShown);
  EXPECT_EQ(Form1->N1->Caption(), tray::kHideCaption);
}

// The offscreen desktop has no StatusNotifierItem host, so Qt's icons are XEmbed icons: a click
// does nothing (it is also the first click of a double-click), a double-click runs the toggle
// (which, with no tray to hide to, minimizes).
TEST_F(QtLayerTest, OnAnXEmbedIconOnlyADoubleClickRunsTheToggle) {
  ShowWindow();
  ASSERT_FALSE(Form1->TrayIcon1->Native().statusNotifier);
  ASSERT_FALSE(TTrayIcon::SystemTrayAvailable());
  QSystemTrayIcon& icon = *Form1->TrayIcon1->Native().icon;
  EXPECT_EQ(icon.contextMenu(), nullptr) << "the backend opens the menu itself";
  emit icon.activated(QSystemTrayIcon::Trigger);
  EXPECT_EQ(Form1->WindowState(), TWindowState::wsNormal);
  emit icon.activated(QSystemTrayIcon::DoubleClick);
  EXPECT_EQ(Form1->WindowState(), TWindowState::wsMinimized);
}

TEST_F(QtLayerTest, ShowHideMinimizeAndBringToFront) {
  ShowWindow();
  Form1->Hide();
  EXPECT_TRUE(Window()->isHidden());
  EXPECT_FALSE(Form1->Visible());
  Form1->Show();
  EXPECT_TRUE(Window()->isVisible());
  Form1->Minimize();
  EXPECT_TRUE(Window()->isMinimized());
  EXPECT_TRUE(Form1->Visible()) << "a minimized window keeps its taskbar button";
  Form1->BringToFront();
  EXPECT_FALSE(Window()->isMinimized());
  EXPECT_EQ(Form1->WindowState(), TWindowState::wsNormal);
}

TEST_F(QtLayerTest, ChoosingExitEndsTheMessageLoop) {
  QTimer::singleShot(0, [] { Form1->N2->Native().action->trigger(); });
  Application->Run();
  EXPECT_TRUE(Application->Terminated());
}

TEST_F(QtLayerTest, ClosingTheMainWindowEndsTheMessageLoop) {
  QTimer::singleShot(0, [] { Window()->close(); });
  Application->Run();
  EXPECT_TRUE(Application->Terminated());
  EXPECT_TRUE(Window()->isHidden());
}

TEST_F(QtLayerTest, ErrorReportIsAModalCriticalBoxCaptionedWithTheTitle) {
  ShowWindow();
  struct Seen {
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* parent = nullptr;
  } seen;
  QTimer::singleShot(50, [&seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    seen = {box->windowTitle(), box->text(), box->icon(), box->parentWidget()};
    box->accept();
  });
  Application->ShowException(Exception(u"Cannot open clipboard: 拒绝访问。"));
  EXPECT_EQ(FromQString(seen.caption), Application->Title());
  EXPECT_EQ(FromQString(seen.text), u"Cannot open clipboard: 拒绝访问。");
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
  EXPECT_EQ(seen.parent, Window());
}

TEST_F(QtLayerTest, TimerDoesNotTickWhileDisabled) {
  int ticks = 0;
  auto* timer = new TTimer(Form1);
  timer->OnTimer = [&ticks](TObject*) { ++ticks; };
  timer->SetInterval(20);
  timer->SetEnabled(true);
  EXPECT_TRUE(WaitFor([&ticks] { return ticks >= 2; }));
  timer->SetEnabled(false);
  const int stopped = ticks;
  QTest::qWait(100);
  EXPECT_EQ(ticks, stopped);
  EXPECT_FALSE(timer->Enabled());
}

// --- the memo's lines

struct MemoCase {
  const char* text;  // what the user typed
  std::vector<std::u16string> lines;
};

std::u16string JoinedText(const std::vector<std::u16string>& lines) {
  std::u16string text;
  for (const std::u16string& line : lines) text += line;
  return text;
}

// The memo's lines read as the document's blocks give them, each block cut again at its line
// and paragraph separators.
std::vector<std::u16string> LinesBlockByBlock(const QTextDocument& document) {
  std::vector<std::u16string> lines;
  for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
    std::u16string line;
    for (const QChar c : block.text()) {
      if (c == QChar(0x2028) || c == QChar(0x2029)) {
        lines.push_back(std::move(line));
        line.clear();
      } else {
        line.push_back(c.unicode());
      }
    }
    lines.push_back(std::move(line));
  }
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

TEST_F(QtLayerTest, MemoLinesAreTheHardLinesOfItsText) {
  const MemoCase cases[] = {
      {"", {}},
      {"a", {u"a"}},
      {"a\n", {u"a"}},
      {"a\nb", {u"a", u"b"}},
      {"\n\nb", {u"", u"", u"b"}},
      {"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十",
       {u"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"}},
  };
  ShowWindow();
  for (const MemoCase& c : cases) {
    SCOPED_TRACE(c.text);
    Edit()->setPlainText(QString::fromUtf8(c.text));
    TStrings& lines = Form1->Memo1->Lines();
    EXPECT_EQ(lines.ToVector(), c.lines);
    EXPECT_EQ(lines.Joined(), JoinedText(c.lines));
    ASSERT_EQ(lines.Count(), static_cast<int>(c.lines.size()));
    for (int i = 0; i < lines.Count(); ++i) EXPECT_EQ(lines[i], c.lines[static_cast<std::size_t>(i)]);
    EXPECT_THROW(lines.Get(lines.Count()), Exception);
  }
}

TEST_F(QtLayerTest, LineAndParagraphSeparatorsEndTheMemosLinesAsALineBreakDoes) {
  ShowWindow();
  Edit()->setFocus();
  Edit()->insertPlainText("我的自选：平安");
  QTest::keyClick(Edit(), Qt::Key_Return, Qt::ShiftModifier);  // U+2028 inside the block
  Edit()->insertPlainText("银行");
  ASSERT_TRUE(Edit()->document()->firstBlock().text().contains(QChar(0x2028)));
  EXPECT_EQ(Form1->Memo1->Lines().ToVector(), (std::vector<std::u16string>{u"我的自选：平安", u"银行"}));
  EXPECT_EQ(Form1->Memo1->Lines().Count(), 2);
  EXPECT_EQ(Form1->Memo1->Lines()[1], u"银行");

  // A name typed across the break counts as listed, as across any line break.
  ClipText = u"平安银行 万科Ａ";
  FindStocksInClipboard();
  EXPECT_EQ(
      Form1->Memo1->Lines().ToVector(),
      (std::vector<std::u16string>{u"我的自选：平安", u"银行", clipstock::ResultLine(u"万科Ａ", u"000002")}));

  const MemoCase separated[] = {
      {"a\u2028b\u2028", {u"a", u"b"}},
      {"a\u2028\u2028b", {u"a", u"", u"b"}},
  };
  for (const MemoCase& c : separated) {
    SCOPED_TRACE(c.text);
    Edit()->clear();
    Edit()->insertPlainText(QString::fromUtf8(c.text));
    EXPECT_EQ(Form1->Memo1->Lines().ToVector(), c.lines);
    EXPECT_EQ(Form1->Memo1->Lines().Joined(), JoinedText(c.lines));
  }
  // A paragraph separator inside a block (as a program may set it directly).
  Edit()->clear();
  QTextCursor cursor(Edit()->document());
  cursor.insertText(QStringLiteral("a"));
  cursor.insertText(QString(QChar(0x2029)));
  cursor.insertText(QStringLiteral("b"));
  EXPECT_EQ(Form1->Memo1->Lines().ToVector(), (std::vector<std::u16string>{u"a", u"b"}));
  EXPECT_EQ(Form1->Memo1->Lines().Joined(), u"ab");
}

// A long text, edited at random with the characters that a document's text treats apart (line
// and paragraph separators, the no-break space, the object and frame marks, surrogates): the
// memo's lines, and the lines joined, stay those of its blocks, read one by one.
TEST_F(QtLayerTest, MemoLinesOfALongEditedTextAreThoseOfItsBlocks) {
  ShowWindow();
  const std::uint64_t seed = std::random_device{}();
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937_64 rng(seed);
  const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  const char16_t kUnits[] = {u'a',      u'平',     u'\n',     u'\u2028', u'\u2029', u'\u00A0',
                             u'\uFFFC', u'\uFDD0', u'\uFDD1', u'\xD83D', u'\xDE00', u' '};
  const auto piece = [&](std::size_t units) {
    QString text;
    for (std::size_t i = 0; i < units; ++i) text += QChar(kUnits[below(std::size(kUnits))]);
    return text;
  };
  Edit()->setPlainText(piece(60'000));
  QTextDocument& document = *Edit()->document();
  ASSERT_GT(document.blockCount(), 5'000);
  const auto cursorAtRandom = [&] {
    QTextCursor cursor(&document);
    cursor.setPosition(static_cast<int>(below(static_cast<std::size_t>(document.characterCount()))));
    return cursor;
  };
  const std::function<void()> edits[] = {
      [&] { cursorAtRandom().insertText(piece(1 + below(40))); },
      [&] {
        QTextCursor cursor = cursorAtRandom();
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, static_cast<int>(below(30)));
        cursor.removeSelectedText();
      },
      [&] { document.undo(); },
  };
  TStrings& lines = Form1->Memo1->Lines();
  for (int step = 0; step < 40; ++step) {
    SCOPED_TRACE(::testing::Message() << "step " << step);
    for (std::size_t k = below(4); k > 0; --k) edits[below(std::size(edits))]();
    // Compared without printing the whole text when they differ.
    const std::vector<std::u16string> expected = LinesBlockByBlock(document);
    const std::vector<std::u16string> read = lines.ToVector();
    ASSERT_EQ(read.size(), expected.size());
    const auto differing = std::ranges::mismatch(read, expected).in1;
    ASSERT_TRUE(differing == read.end()) << "line " << (differing - read.begin()) << " differs";
    ASSERT_TRUE(lines.Joined() == JoinedText(expected)) << "the joined lines differ";
  }
}

// The user edits the memo between scans, line and paragraph separators among the edits: every
// scan lists what the per-row algorithm lists on the memo's lines as they stand.
TEST_F(QtLayerTest, ScansMatchThePerRowAlgorithmWithSeparatorsTypedBetweenThem) {
  ShowWindow();
  const std::uint64_t seed = std::random_device{}();
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937_64 rng(seed);
  const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  // A few names, so that copies meet names the user has typed, broken or deleted.
  const auto name = [&] { return clipstock::StockTable::Name(below(12) * 271); };
  const auto cursorAtRandom = [&] {
    QTextCursor cursor(Edit()->document());
    cursor.setPosition(static_cast<int>(below(static_cast<std::size_t>(Edit()->document()->characterCount()))));
    return cursor;
  };
  const QString breaks[] = {QString(QChar(0x2028)), QString(QChar(0x2029)), QStringLiteral("\n")};
  const std::function<void()> edits[] = {
      [&] {  // a name typed across a break
        const std::u16string_view n = name();
        const std::size_t k = below(n.size() + 1);
        cursorAtRandom().insertText(ToQString(n.substr(0, k)) + breaks[below(3)] + ToQString(n.substr(k)));
      },
      [&] {  // a name typed whole
        cursorAtRandom().insertText(ToQString(name()));
      },
      [&] {  // one character deleted, a break perhaps, which joins two lines
        QTextCursor cursor = cursorAtRandom();
        cursor.deleteChar();
      },
      [&] {  // Shift+Enter somewhere
        Edit()->setTextCursor(cursorAtRandom());
        QTest::keyClick(Edit(), Qt::Key_Return, Qt::ShiftModifier);
      },
      [&] { Edit()->undo(); },
  };
  for (int step = 0; step < 150; ++step) {
    SCOPED_TRACE(::testing::Message() << "step " << step);
    if (below(2) == 0) edits[below(std::size(edits))]();
    std::vector<std::u16string> area = Form1->Memo1->Lines().ToVector();
    std::u16string copy;
    for (std::size_t i = below(4); i > 0; --i) {
      const std::u16string_view n = name();
      const std::u16string text = JoinedText(area);
      switch (below(3)) {
        case 0: copy += n.substr(below(n.size())); break;
        case 1: copy += std::u16string_view(text).substr(below(text.size() + 1), 6); break;
        default: copy += n;
      }
      copy += u"，";
    }
    const std::vector<std::u16string> appended = clipstock::testing::OracleFindStocks(
        clipstock::StockTable::Names(), clipstock::StockTable::Codes(), copy, area);
    ClipText = copy;
    FindStocksInClipboard();
    const std::vector<std::u16string> lines = Form1->Memo1->Lines().ToVector();
    ASSERT_EQ(JoinedText(lines), JoinedText(area));
    ASSERT_GE(lines.size(), appended.size());
    ASSERT_TRUE(
        std::equal(appended.begin(), appended.end(), lines.end() - static_cast<std::ptrdiff_t>(appended.size())));
  }
}

TEST_F(QtLayerTest, AddingALineStartsANewHardLine) {
  TStrings& lines = Form1->Memo1->Lines();
  lines.Add(u"one");
  Edit()->moveCursor(QTextCursor::End);
  Edit()->insertPlainText("typed");  // the user leaves a line unfinished
  lines.Add(u"two");
  lines.Add(u"");
  lines.Add(u"three");
  EXPECT_EQ(lines.ToVector(), (std::vector<std::u16string>{u"one", u"typed", u"two", u"", u"three"}));
  EXPECT_EQ(Edit()->toPlainText(), "one\ntyped\ntwo\n\nthree\n");
}

// The text's version changes on every change but the memo's own Add, each time to a new value.
TEST_F(QtLayerTest, TheMemosTextVersionChangesOnEveryEditButAdd) {
  TMemo& memo = *Form1->Memo1;
  std::uint64_t version = memo.TextVersion();
  memo.Lines().Add(u"one");
  memo.Lines().Add(u"two");
  EXPECT_EQ(memo.TextVersion(), version);
  std::vector<std::uint64_t> seen{version};
  const std::function<void()> edits[] = {
      [] {
        Edit()->moveCursor(QTextCursor::End);
        Edit()->insertPlainText("typed");
      },
      [] {
        Edit()->moveCursor(QTextCursor::Start);
        Edit()->textCursor().deleteChar();
      },
      [] { Edit()->undo(); },
      [] { Edit()->setPlainText("replaced"); },
  };
  for (const auto& edit : edits) {
    edit();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), memo.TextVersion()), 0);
    seen.push_back(memo.TextVersion());
    memo.Lines().Add(u"three");
    EXPECT_EQ(memo.TextVersion(), seen.back());
  }
}

// --- the clipboard

using Content = TClipboard::TContent;

bool SystemClipboardEmpty() { return SystemClipboard().mimeData()->formats().isEmpty(); }

TEST_F(QtLayerTest, ClipboardReadsTextAndClearsIt) {
  SystemClipboard().setText("万科A 和 平安银行");
  const TClipboard::TReading reading = Clipboard()->Read();
  EXPECT_EQ(reading.Content, Content::Text);
  EXPECT_EQ(reading.Text, u"万科A 和 平安银行");
  EXPECT_TRUE(Clipboard()->ClearIfUnchanged());
  EXPECT_TRUE(SystemClipboardEmpty());
  EXPECT_EQ(Clipboard()->Read().Content, Content::Nothing);
  EXPECT_TRUE(SystemClipboard().text().isEmpty());
}

TEST_F(QtLayerTest, ClipboardLeavesACopyMadeAfterTheReadAlone) {
  SystemClipboard().setText("平安银行");
  EXPECT_EQ(Clipboard()->Read().Text, u"平安银行");
  SystemClipboard().setText("国农科技");
  EXPECT_FALSE(Clipboard()->ClearIfUnchanged());
  EXPECT_EQ(SystemClipboard().text(), "国农科技");
  EXPECT_EQ(Clipboard()->Read().Text, u"国农科技");
  EXPECT_TRUE(Clipboard()->ClearIfUnchanged());
  EXPECT_TRUE(SystemClipboardEmpty());
}

TEST_F(QtLayerTest, ClipboardNeverReadsSecretText) {
  auto* secret = new QMimeData;
  secret->setText("平安银行 hunter2");
  secret->setData("x-kde-passwordManagerHint", "secret");
  SystemClipboard().setMimeData(secret);
  const TClipboard::TReading reading = Clipboard()->Read();
  EXPECT_EQ(reading.Content, Content::Secret);
  EXPECT_EQ(reading.Text, u"");
}

TEST_F(QtLayerTest, ClipboardWithAPictureHoldsOtherContent) {
  QImage picture(4, 4, QImage::Format_RGB32);
  picture.fill(Qt::red);
  SystemClipboard().setImage(picture);
  EXPECT_EQ(Clipboard()->Read().Content, Content::Other);
  EXPECT_TRUE(Clipboard()->ClearIfUnchanged());
  EXPECT_TRUE(SystemClipboardEmpty());
}

TEST_F(QtLayerTest, StartUpEmptiesTheClipboard) {
  TearDown();
  Application = new TApplication();
  SystemClipboard().setText("平安银行");
  Application->CreateForm(Form1);
  EXPECT_TRUE(SystemClipboardEmpty());
  EXPECT_EQ(MonitorState, monitor::kIdle);
}

}  // namespace
