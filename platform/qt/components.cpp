// The timer, the menus and the tray icon over QTimer, QMenu and QSystemTrayIcon.
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>

#include "platform/qt/backend.h"
#include "platform/qt/system_tray.h"

using qt::FromQString;
using qt::ToQString;

// --- timers

TTimer::TTimer(TComponent* Owner) : TComponent(Owner), impl_(std::make_unique<Impl>()) {
  impl_->timer = std::make_unique<QTimer>();
  impl_->timer->setInterval(1000);
  QObject::connect(impl_->timer.get(), &QTimer::timeout, [this] { Tick(); });
}
TTimer::~TTimer() = default;

unsigned TTimer::Interval() const { return static_cast<unsigned>(impl_->timer->interval()); }
void TTimer::SetInterval(unsigned milliseconds) {
  // On a running timer this restarts the interval, as a new system timer would.
  impl_->timer->setInterval(static_cast<int>(std::min(milliseconds, 0x7fffffffu)));
}
bool TTimer::Enabled() const { return impl_->timer->isActive(); }
void TTimer::SetEnabled(bool enabled) {
  if (!enabled) {
    impl_->timer->stop();
    return;
  }
  if (impl_->timer->isActive()) return;
  impl_->timer->start();
  if (!impl_->timer->isActive()) throw EOutOfResources(u"Not enough timers available");
}

// --- menus

TMenuItem::TMenuItem(TComponent* Owner) : TComponent(Owner), impl_(std::make_unique<Impl>()) {
  impl_->action = std::make_unique<QAction>();
  QObject::connect(impl_->action.get(), &QAction::triggered, [this] { Click(); });
}
TMenuItem::~TMenuItem() = default;  // the action leaves every menu it is in
std::u16string TMenuItem::Caption() const { return FromQString(impl_->action->text()); }
void TMenuItem::SetCaption(std::u16string_view caption) { impl_->action->setText(ToQString(caption)); }

TPopupMenu::TPopupMenu(TComponent* Owner) : TComponent(Owner), impl_(std::make_unique<Impl>()) {
  impl_->menu = std::make_unique<QMenu>();
}
TPopupMenu::~TPopupMenu() = default;
void TPopupMenu::Add(TMenuItem* item) {
  impl_->items.push_back(item);
  impl_->menu->addAction(item->Native().action.get());
}
int TPopupMenu::Count() const { return static_cast<int>(impl_->items.size()); }
TMenuItem* TPopupMenu::Items(int index) const {
  if (index < 0 || index >= Count()) throw Exception(u"List index out of bounds");
  return impl_->items[static_cast<std::size_t>(index)];
}
void TPopupMenu::Popup(int x, int y) { impl_->menu->popup(QPoint(x, y)); }

// --- the tray

namespace {

// The tray shows the program's icon from the installed icon theme, where there is one (the
// theme has it at every size a panel may want), or else the owning form's or the application's.
QIcon PictureFor(const TComponent* owner) {
  const QWidget* window = qt::WindowOf(owner);
  const QIcon fallback =
      window != nullptr && !window->windowIcon().isNull() ? window->windowIcon() : QApplication::windowIcon();
  return QIcon::fromTheme(QStringLiteral("clipstock"), fallback);
}

void BringApplicationToFront() {
  if (Application == nullptr || Application->MainForm() == nullptr) return;
  if (Application->MainForm()->Visible()) Application->MainForm()->BringToFront();
}

}  // namespace

TTrayIcon::TTrayIcon(TComponent* Owner) : TComponent(Owner), impl_(std::make_unique<Impl>()) {
  qt::SystemTray& tray = qt::SystemTray::Instance();
  impl_->statusNotifier = tray.Kind() == qt::TrayKind::StatusNotifierItem;
  impl_->icon = std::make_unique<QSystemTrayIcon>();
  tray.Watch(this);
  QObject::connect(impl_->icon.get(), &QSystemTrayIcon::activated,
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     switch (reason) {
                       case QSystemTrayIcon::Context: {
                         // An XEmbed icon's right-click; a StatusNotifierItem host asks for it
                         // only when it does not draw the menu itself.
                         BringApplicationToFront();
                         const QPoint mouse = QCursor::pos();
                         if (impl_->menu != nullptr) impl_->menu->Popup(mouse.x(), mouse.y());
                         break;
                       }
                       case QSystemTrayIcon::DoubleClick: DblClick(); break;
                       // A click: an XEmbed icon's (the first of a double-click, too) does
                       // nothing; a StatusNotifierItem host's activation is all it reports.
                       case QSystemTrayIcon::Trigger:
                         if (impl_->statusNotifier) DblClick();
                         break;
                       default: break;
                     }
                   });
}
TTrayIcon::~TTrayIcon() {
  if (QCoreApplication::instance() != nullptr) qt::SystemTray::Instance().Unwatch(this);
  impl_->icon->hide();
}

bool TTrayIcon::Visible() const { return impl_->icon->isVisible(); }
void TTrayIcon::SetVisible(bool visible) {
  if (!visible) {
    impl_->icon->hide();
    return;
  }
  impl_->icon->setIcon(PictureFor(Owner()));
  impl_->icon->setToolTip(ToQString(ShownTooltip()));
  impl_->icon->show();
}
std::u16string TTrayIcon::Hint() const { return impl_->hint; }
void TTrayIcon::SetHint(std::u16string_view hint) {
  impl_->hint = hint;
  impl_->icon->setToolTip(ToQString(ShownTooltip()));
}
TPopupMenu* TTrayIcon::PopupMenu() const { return impl_->menu; }
void TTrayIcon::SetPopupMenu(TPopupMenu* menu) {
  impl_->menu = menu;
  // A StatusNotifierItem host draws the menu itself, from the one Qt exports over DBusMenu for
  // the icon's context menu. An XEmbed icon's menu is opened here, after the program comes to
  // the front, so Qt must not open it on its own as well.
  if (impl_->statusNotifier) impl_->icon->setContextMenu(menu != nullptr ? menu->Native().menu.get() : nullptr);
}
bool TTrayIcon::SystemTrayAvailable() {
  return QCoreApplication::instance() != nullptr && qt::SystemTray::Instance().Available();
}
