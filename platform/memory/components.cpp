// The timer, the menus and the tray icon: timers run when a test advances the clock.
#include <cstddef>

#include "platform/memory/backend.h"

using memory::desktop;

// --- timers

TTimer::TTimer(TComponent* Owner) : TComponent(Owner), impl_(std::make_unique<Impl>()) {
  desktop().timers.push_back(this);
}
TTimer::~TTimer() { std::erase(desktop().timers, this); }
unsigned TTimer::Interval() const { return impl_->interval; }
void TTimer::SetInterval(unsigned milliseconds) {
  impl_->interval = milliseconds;
  impl_->due = desktop().now + milliseconds;
}
bool TTimer::Enabled() const { return impl_->enabled; }
void TTimer::SetEnabled(bool enabled) {
  if (enabled && desktop().timersExhausted) {
    impl_->enabled = false;
    throw EOutOfResources(u"Not enough timers available");
  }
  if (enabled && !impl_->enabled) impl_->due = desktop().now + impl_->interval;
  impl_->enabled = enabled;
}

// --- menus and the tray

struct TMenuItem::Impl {
  std::u16string caption;
};
TMenuItem::TMenuItem(TComponent* Owner) : TComponent(Owner), impl_(std::make_unique<Impl>()) {}
TMenuItem::~TMenuItem() = default;
std::u16string TMenuItem::Caption() const { return impl_->caption; }
void TMenuItem::SetCaption(std::u16string_view caption) { impl_->caption = caption; }

struct TPopupMenu::Impl {
  std::vector<TMenuItem*> items;
};
TPopupMenu::TPopupMenu(TComponent* Owner) : TComponent(Owner), impl_(std::make_unique<Impl>()) {}
TPopupMenu::~TPopupMenu() {
  if (desktop().openMenu == this) desktop().openMenu = nullptr;
}
void TPopupMenu::Add(TMenuItem* item) { impl_->items.push_back(item); }
int TPopupMenu::Count() const { return static_cast<int>(impl_->items.size()); }
TMenuItem* TPopupMenu::Items(int index) const {
  if (index < 0 || index >= Count()) throw Exception(u"List index out of bounds");
  return impl_->items[static_cast<std::size_t>(index)];
}
void TPopupMenu::Popup(int x, int y) {
  desktop().openMenu = this;
  desktop().openMenuPosition = {x, y};
}

struct TTrayIcon::Impl {
  bool visible = false;
  std::u16string hint;
  TPopupMenu* menu = nullptr;
};
TTrayIcon::TTrayIcon(TComponent* Owner) : TComponent(Owner), impl_(std::make_unique<Impl>()) {
  desktop().allTrayIcons.push_back(this);
}
TTrayIcon::~TTrayIcon() {
  SetVisible(false);
  std::erase(desktop().allTrayIcons, this);
}
bool TTrayIcon::Visible() const { return impl_->visible; }
void TTrayIcon::SetVisible(bool visible) {
  impl_->visible = visible;
  auto& icons = desktop().trayIcons;
  std::erase(icons, this);
  if (visible) icons.push_back(this);
}
std::u16string TTrayIcon::Hint() const { return impl_->hint; }
void TTrayIcon::SetHint(std::u16string_view hint) { impl_->hint = hint; }
TPopupMenu* TTrayIcon::PopupMenu() const { return impl_->menu; }
bool TTrayIcon::SystemTrayAvailable() { return desktop().systemTrayAvailable; }
void TTrayIcon::SetPopupMenu(TPopupMenu* menu) { impl_->menu = menu; }
