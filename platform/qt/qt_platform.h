// The Qt backend's native side: what each layer object holds, for the backend's own files and
// its tests. Nothing outside platform/qt/ includes this.
#pragma once

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clipboard.h"
#include "platform/common/form_settings.h"
#include "platform/components.h"
#include "platform/controls.h"
#include "platform/forms.h"

class QApplication;
class QListView;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QAction;
class QStringListModel;
class QSystemTrayIcon;
class QTimer;

namespace qt {

inline QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::u16string FromQString(const QString& text) { return text.toStdU16String(); }

// The command line the Qt application is made with (the entry passes its own; tests may leave
// the default, the executable's name alone). Must outlive the application.
void SetCommandLine(int argc, char** argv);

// Where the program's icons are among its Qt resources: ":/clipstock/icons/<resource name>".
QString IconResourcePath(std::string_view resourceName);

// The form's window, or nullptr when `component` is not a form.
QWidget* WindowOf(const TComponent* component);

}  // namespace qt

// A control and, for a form, the window's own settings. The widget is owned by its parent
// window (or by this, for a window), so it may already be gone when a child control is
// destroyed after its form.
struct TControl::Impl : TFormSettings {
  ~Impl();
  QPointer<QWidget> widget;
  QPushButton* button = nullptr;
  QPlainTextEdit* memo = nullptr;
  QListView* list = nullptr;
  QStringListModel* items = nullptr;
  std::unique_ptr<TStrings> strings;
  bool visible = true;
  int tabOrder = -1;
  TScrollStyle scrollBars = TScrollStyle::ssNone;
  int itemHeight = 13;
  // forms
  TForm* form = nullptr;
  bool shownOnce = false;
};

struct TTimer::Impl {
  std::unique_ptr<QTimer> timer;
};

struct TMenuItem::Impl {
  std::unique_ptr<QAction> action;
};

struct TPopupMenu::Impl {
  std::unique_ptr<QMenu> menu;
  std::vector<TMenuItem*> items;
};

struct TTrayIcon::Impl {
  std::unique_ptr<QSystemTrayIcon> icon;
  std::u16string hint;
  TPopupMenu* menu = nullptr;
  // Qt made it a StatusNotifierItem (the host draws its menu and reports activations), not an
  // XEmbed icon (see system_tray.h).
  bool statusNotifier = false;
};


struct TApplication::Impl {
  std::unique_ptr<QApplication> app;
  bool terminated = false;
  std::vector<TForm*> forms;  // the forms the application owns, oldest first
};
