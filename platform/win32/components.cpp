// Timers, popup menus and tray icons over Win32: message timers (SetTimer), TrackPopupMenuEx
// and Shell_NotifyIconW, each served by the window of the form that owns it.
#include <algorithm>
#include <map>
#include <vector>

#include "platform/win32/win32_internal.h"
#include "platform/win32/win32_platform.h"

#include <shellapi.h>

struct TTimer::Impl {
  HWND host = nullptr;
  UINT_PTR id = 0;
  unsigned interval = 1000;
  bool enabled = false;

  // Starts or stops the system timer to match the settings; an interval of 0 never ticks.
  void Apply() {
    if (host == nullptr) return;
    KillTimer(host, id);
    if (!enabled || interval == 0) return;
    if (SetTimer(host, id, interval, nullptr) == 0) {
      enabled = false;
      throw EOutOfResources(u"Not enough timers available");
    }
  }
};

struct TMenuItem::Impl {
  UINT id = 0;
  std::u16string caption;
  TPopupMenu* menu = nullptr;
};

struct TPopupMenu::Impl {
  HMENU menu = nullptr;
  HWND host = nullptr;
  std::vector<TMenuItem*> items;
};

struct TTrayIcon::Impl {
  TTrayIcon& self;
  HWND host = nullptr;
  HWND form = nullptr;  // whose icon it shows; null when its owner is no form
  UINT id = 0;
  bool visible = false;
  std::u16string hint;
  TPopupMenu* menu = nullptr;

  explicit Impl(TTrayIcon& icon) : self(icon) {}

  NOTIFYICONDATAW Data() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = host;
    data.uID = id;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = win32::kTrayMessage;
    HICON icon = form != nullptr ? win32::SmallIconOf(form) : nullptr;
    data.hIcon = icon != nullptr ? icon : LoadIconW(nullptr, IDI_APPLICATION);
    const std::wstring tip = win32::Wide(self.ShownTooltip());
    tip.copy(data.szTip, std::size(data.szTip) - 1);
    return data;
  }
  // Adds the icon to the notification area; after Explorer restarts, again.
  void Add() const {
    if (host == nullptr) return;
    NOTIFYICONDATAW data = Data();
    if (!Shell_NotifyIconW(NIM_ADD, &data)) Shell_NotifyIconW(NIM_MODIFY, &data);
  }
  void Update() const {
    if (host == nullptr || !visible) return;
    NOTIFYICONDATAW data = Data();
    Shell_NotifyIconW(NIM_MODIFY, &data);
  }
  void Remove() const {
    if (host == nullptr) return;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = host;
    data.uID = id;
    Shell_NotifyIconW(NIM_DELETE, &data);
  }
  void OpenMenu() const {
    if (menu == nullptr) return;
    POINT cursor{};
    GetCursorPos(&cursor);
    menu->Popup(cursor.x, cursor.y);
  }
};

namespace {

// Every live component that a host window's messages reach, by id.
struct Components {
  std::map<UINT_PTR, TTimer*> timers;
  std::map<UINT, TTrayIcon*> trayIcons;
  std::map<UINT, TMenuItem*> menuItems;
  std::vector<TPopupMenu*> menus;
  UINT_PTR nextTimer = 1;
  UINT nextTrayIcon = 1;
  UINT nextMenuItem = 1;
};

Components& components() {
  static Components instance;
  return instance;
}

UINT TaskbarCreatedMessage() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

LRESULT CALLBACK UtilityProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (win32::HandleComponentMessage(window, message, wParam, lParam)) return 0;
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

namespace win32 {

HWND UtilityWindow() {
  static const HWND window = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = UtilityProc;
    wc.hInstance = Instance();
    wc.lpszClassName = L"ClipstockUtility";
    RegisterClassExW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, Instance(), nullptr);
  }();
  return window;
}

HWND HostWindow(TComponent* owner) {
  if (auto* form = dynamic_cast<TForm*>(owner)) return WindowOf(*form);
  return UtilityWindow();
}

HICON SmallIconOf(HWND form) {
  return reinterpret_cast<HICON>(SendMessageW(form, WM_GETICON, ICON_SMALL, 0));
}

bool HandleComponentMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Components& c = components();
  if (message == WM_TIMER) {
    auto found = c.timers.find(wParam);
    if (found == c.timers.end() || found->second->Native().host != window) return false;
    found->second->Tick();
    return true;
  }
  if (message == kTrayMessage) {
    auto found = c.trayIcons.find(static_cast<UINT>(wParam));
    if (found == c.trayIcons.end()) return false;
    TTrayIcon& icon = *found->second;
    switch (LOWORD(lParam)) {
      case WM_RBUTTONUP: icon.Native().OpenMenu(); break;
      case WM_LBUTTONDBLCLK: icon.DblClick(); break;
      default: break;
    }
    return true;
  }
  if (message == TaskbarCreatedMessage()) {
    // Explorer restarted: its new notification area holds none of the icons yet.
    std::vector<UINT> hosted;
    for (auto [id, icon] : c.trayIcons) {
      if (icon->Native().host != window) continue;
      if (icon->Native().visible) icon->Native().Add();
      hosted.push_back(id);
    }
    for (UINT id : hosted) {  // a handler may destroy icons
      auto found = c.trayIcons.find(id);
      if (found != c.trayIcons.end()) found->second->SystemTrayChanged();
    }
    return true;
  }
  return false;
}

void DetachComponents(HWND host) {
  Components& c = components();
  for (auto [id, timer] : c.timers) {
    if (timer->Native().host != host) continue;
    KillTimer(host, id);
    timer->Native().host = nullptr;
  }
  for (auto [id, icon] : c.trayIcons) {
    if (icon->Native().host != host) continue;
    icon->Native().Remove();
    icon->Native().host = nullptr;
    icon->Native().form = nullptr;
  }
  for (TPopupMenu* menu : c.menus) {
    if (menu->Native().host == host) menu->Native().host = nullptr;
  }
}

HMENU MenuOf(const TPopupMenu& menu) { return menu.Native().menu; }
HWND TrayWindowOf(const TTrayIcon& icon) { return icon.Native().host; }
UINT TrayIdOf(const TTrayIcon& icon) { return icon.Native().id; }
UINT TrayCallbackMessage() { return kTrayMessage; }

}  // namespace win32

// --- timers

TTimer::TTimer(TComponent* Owner) : TComponent(Owner), impl_(std::make_unique<Impl>()) {
  Components& c = components();
  impl_->host = win32::HostWindow(Owner);
  impl_->id = c.nextTimer++;
  c.timers[impl_->id] = this;
}
TTimer::~TTimer() {
  if (impl_->host != nullptr) KillTimer(impl_->host, impl_->id);
  components().timers.erase(impl_->id);
}
unsigned TTimer::Interval() const { return impl_->interval; }
void TTimer::SetInterval(unsigned milliseconds) {
  // A running timer is re-created only when its interval really changes: re-creating it could
  // fail, and the Start/Pause press sets the same interval every time.
  if (milliseconds == impl_->interval) return;
  impl_->interval = milliseconds;
  impl_->Apply();
}
bool TTimer::Enabled() const { return impl_->enabled; }
void TTimer::SetEnabled(bool enabled) {
  if (enabled == impl_->enabled) return;
  impl_->enabled = enabled;
  impl_->Apply();
}

// --- menus

TMenuItem::TMenuItem(TComponent* Owner) : TComponent(Owner), impl_(std::make_unique<Impl>()) {
  Components& c = components();
  impl_->id = c.nextMenuItem++;
  c.menuItems[impl_->id] = this;
}
TMenuItem::~TMenuItem() {
  if (TPopupMenu* menu = impl_->menu) {
    RemoveMenu(menu->Native().menu, impl_->id, MF_BYCOMMAND);
    std::erase(menu->Native().items, this);
  }
  components().menuItems.erase(impl_->id);
}
std::u16string TMenuItem::Caption() const { return impl_->caption; }
void TMenuItem::SetCaption(std::u16string_view caption) {
  impl_->caption = caption;
  if (impl_->menu == nullptr) return;
  std::wstring text = win32::Wide(caption);
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STRING;
  info.dwTypeData = text.data();
  SetMenuItemInfoW(impl_->menu->Native().menu, impl_->id, FALSE, &info);
}

TPopupMenu::TPopupMenu(TComponent* Owner) : TComponent(Owner), impl_(std::make_unique<Impl>()) {
  impl_->menu = CreatePopupMenu();
  impl_->host = win32::HostWindow(Owner);
  components().menus.push_back(this);
}
TPopupMenu::~TPopupMenu() {
  for (TMenuItem* item : impl_->items) item->Native().menu = nullptr;
  DestroyMenu(impl_->menu);
  std::erase(components().menus, this);
}
void TPopupMenu::Add(TMenuItem* item) {
  const std::wstring text = win32::Wide(item->Caption());
  AppendMenuW(impl_->menu, MF_STRING, item->Native().id, text.c_str());
  item->Native().menu = this;
  impl_->items.push_back(item);
}
int TPopupMenu::Count() const { return static_cast<int>(impl_->items.size()); }
TMenuItem* TPopupMenu::Items(int index) const {
  if (index < 0 || index >= Count()) throw Exception(u"List index out of bounds");
  return impl_->items[static_cast<std::size_t>(index)];
}
void TPopupMenu::Popup(int x, int y) {
  HWND host = impl_->host;
  if (host == nullptr) return;
  // The menu closes when the user clicks elsewhere only if its window is in the foreground.
  SetForegroundWindow(host);
  const auto chosen = static_cast<UINT>(TrackPopupMenuEx(
      impl_->menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, x, y, host,
      nullptr));
  PostMessageW(host, WM_NULL, 0, 0);
  auto found = components().menuItems.find(chosen);
  if (chosen != 0 && found != components().menuItems.end()) found->second->Click();
}

// --- the tray icon

TTrayIcon::TTrayIcon(TComponent* Owner) : TComponent(Owner), impl_(std::make_unique<Impl>(*this)) {
  Components& c = components();
  impl_->host = win32::HostWindow(Owner);
  if (auto* form = dynamic_cast<TForm*>(Owner)) impl_->form = win32::WindowOf(*form);
  impl_->id = c.nextTrayIcon++;
  c.trayIcons[impl_->id] = this;
}
TTrayIcon::~TTrayIcon() {
  if (impl_->visible) impl_->Remove();
  components().trayIcons.erase(impl_->id);
}
bool TTrayIcon::Visible() const { return impl_->visible; }
void TTrayIcon::SetVisible(bool visible) {
  if (visible == impl_->visible) return;
  impl_->visible = visible;
  visible ? impl_->Add() : impl_->Remove();
}
std::u16string TTrayIcon::Hint() const { return impl_->hint; }
void TTrayIcon::SetHint(std::u16string_view hint) {
  impl_->hint = hint;
  impl_->Update();
}
TPopupMenu* TTrayIcon::PopupMenu() const { return impl_->menu; }
void TTrayIcon::SetPopupMenu(TPopupMenu* menu) { impl_->menu = menu; }
bool TTrayIcon::SystemTrayAvailable() { return true; }
