// Qt's own texts in the user's language: the translations installed with Qt, for the locale
// the environment names (LANG), on the real widgets the window uses.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>

#include "platform/qt/startup.h"

namespace {

// Qt's texts as a locale should see them: its language's catalogue, a Traditional Chinese one
// (Hong Kong) zh_TW's, none at all the English originals.
struct Expected {
  const char* locale;  // how LANG starts
  bool translated;
  QString ok, copy, selectAll;
};
const Expected kExpected[] = {
    {"zh_CN", true, QStringLiteral("确定"), QStringLiteral("复制(&C)"), QStringLiteral("全选")},
    {"zh_HK", true, QStringLiteral("確定"), QStringLiteral("複製(&C)"), QStringLiteral("全部選擇")},
    {"C", false, QStringLiteral("OK"), QStringLiteral("&Copy"), QStringLiteral("Select All")},
};

TEST(QtTranslationsTest, ContextMenuAndMessageBoxButtonsAreInTheLocalesLanguage) {
  // The locale comes from this test's environment (LANG): each run of the test has one.
  const QString lang = QString::fromLocal8Bit(std::getenv("LANG"));
  const Expected* found = std::find_if(std::begin(kExpected), std::end(kExpected), [&](const Expected& e) {
    return lang.startsWith(QLatin1String(e.locale));
  });
  ASSERT_NE(found, std::end(kExpected)) << "no expectations for LANG=" << lang.toStdString();
  const Expected& expected = *found;
  int argc = 1;
  char name[] = "clipstock_qt_startup_test";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  EXPECT_EQ(qt::InstallQtTranslations(), expected.translated);

  QMessageBox box(QMessageBox::Critical, QStringLiteral("Clipstock"), QStringLiteral("text"), QMessageBox::Ok);
  EXPECT_EQ(box.button(QMessageBox::Ok)->text(), expected.ok);

  QPlainTextEdit memo;
  memo.setPlainText(QStringLiteral("平安银行"));
  memo.selectAll();
  const std::unique_ptr<QMenu> menu(memo.createStandardContextMenu());
  QStringList texts;
  for (const QAction* action : menu->actions())
    if (!action->isSeparator()) texts << action->text().section(u'\t', 0, 0);  // without the shortcut
  EXPECT_TRUE(texts.contains(expected.copy)) << texts.join(u'|').toStdString();
  EXPECT_TRUE(texts.contains(expected.selectAll)) << texts.join(u'|').toStdString();
}

}  // namespace
