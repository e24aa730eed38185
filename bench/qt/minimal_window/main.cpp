// The yardstick of the start-up bench: the least a Qt 6 Widgets program does to show a window
// of clipstock's size. With --text the window also shows one line of Chinese text, which is
// what loading the fonts and the Chinese fallback costs on its own.
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstring>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("minimal"));
  window.resize(323, 276);
  if (argc > 1 && std::strcmp(argv[1], "--text") == 0)
    (new QLabel(QStringLiteral("剪贴板中股票代码监视"), &window))->move(8, 8);
  window.show();
  return QApplication::exec();
}
