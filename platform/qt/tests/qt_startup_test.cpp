// Qt's own texts in the user's language: the translations installed with Qt, for the locale
// the environment names (LANG), on the real widgets the window uses.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdlib>
#include <memory>

#include "platform/qt/startup.h"

namespace {

TEST(QtTranslationsTest, ContextMenuAndMessageBoxButtonsAreInTheLocalesLanguage) {
  // The locale comes from this test's environment: zh_CN.UTF-8, or C for the untranslated case.
  const bool chinese = QString::fromLocal8Bit(std::getenv("LANG")).startsWith(QLatin1String("zh_CN"));
  int argc = 1;
  char name[] = "clipstock_qt_startup_test";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  EXPECT_EQ(qt::InstallQtTranslations(), chinese);

  QMessageBox box(QMessageBox::Critical, QStringLiteral("Clipstock"), QStringLiteral("text"), QMessageBox::Ok);
  EXPECT_EQ(box.button(QMessageBox::Ok)->text(), chinese ? QStringLiteral("确定") : QStringLiteral("OK"));

  QPlainTextEdit memo;
  memo.setPlainText(QStringLiteral("平安银行"));
  memo.selectAll();
  const std::unique_ptr<QMenu> menu(memo.createStandardContextMenu());
  QStringList texts;
  for (const QAction* action : menu->actions())
    if (!action->isSeparator()) texts << action->text().section(u'\t', 0, 0);  // without the shortcut
  EXPECT_TRUE(texts.contains(chinese ? QStringLiteral("复制(&C)") : QStringLiteral("&Copy")))
      << texts.join(u'|').toStdString();
  EXPECT_TRUE(texts.contains(chinese ? QStringLiteral("全选") : QStringLiteral("Select All")))
      << texts.join(u'|').toStdString();
}

}  // namespace
