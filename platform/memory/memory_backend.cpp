// The in-memory backend: every class of the layer over plain state of one simulated desktop.
#include <algorithm>
#include <deque>
#include <optional>
#include <utility>
#include <string>

#include "platform/clipboard.h"
#include "platform/common/clipboard_retry.h"
#include "platform/common/form_settings.h"
#include "platform/components.h"
#include "platform/controls.h"
#include "platform/forms.h"
#include "platform/memory/memory_platform.h"

namespace {

// Implements the platform classes as plain reads and writes of one shared state object, reached
// through desktop(). Timers, tray icons and raised windows list themselves there and take
// themselves off when destroyed, while the functions of namespace memory change the same state as
// a user or another program would. Time is a counter: AdvanceTime moves it and runs the ticks that
// fall due, and the pauses between attempts to open the clipboard move it without running any.
// Posted events wait in a queue until Run takes them. ResetPlatform has to delete the old
// application before it replaces the state, because destructors still use it.
class LineList : public TStrings {
 public:
  int Count() const override { return static_cast<int>(lines.size()); }
  std::u16string Get(int index) const override {
    if (index < 0 || index >= Count()) throw Exception(u"List index out of bounds");
    return lines[static_cast<std::size_t>(index)];
  }
  void Add(std::u16string_view line) override { lines.emplace_back(line); }
  std::vector<std::u16string> ToVector() const override { return lines; }

  std::vector<std::u16string> lines;
  std::uint64_t version = 0;  // a memo's TextVersion
};

// The memos' text versions: each new text takes the next one.
std::uint64_t NextTextVersion() {
  // Lives outside Desktop, so a reset does not restart it and no two texts share a number. The
  // first version handed out is 1; 0 remains for lists that belong to no memo.
  static std::uint64_t last = 0;
  return ++last;
}

// A stand-in for the window of another program, for z-order.
const TForm* const kOtherProgram = nullptr;

// ResetPlatform resets by assigning a default-made Desktop, so a new field needs an initializer
// that describes a fresh desktop. The component pointers in the lists are not owned.
struct Desktop {
  int screenWidth = 1920;
  int screenHeight = 1080;
  std::u16string executablePath = u"clipstock-tests";
  unsigned long long now = 0;
  bool timersExhausted = false;
  std::vector<TTimer*> timers;
  std::deque<std::function<void()>> events;

  memory::Content content = memory::Content::Nothing;
  std::u16string text;
  int clears = 0;
  int textReads = 0;
  unsigned long long copies = 0;            // one more for every change of the content
  // Starts at the largest value while copies starts at 0, so ClearIfUnchanged finds a difference
  // as long as nothing has been read.
  unsigned long long copiesAtLastRead = ~0ull;
  // A point on the clock, not a duration; 0 makes the content readable at once.
  unsigned long long handedOverAt = 0;      // a slow program's text is readable from then
  std::function<void()> afterNextRead;
  // Optional rather than a plain string, so a failure with an empty message still counts as one.
  std::optional<std::u16string> failNextRead;
  std::optional<std::u16string> failNextClear;
  unsigned long long heldUntil = 0;
  std::u16string heldMessage;

  std::vector<memory::Report> reports;
  std::function<void()> whileReportOpen;
  bool reportOpen = false;

  // Holds a window at most once, and only after it was first raised. A null entry is the other
  // program's window, so test for it before dereferencing.
  std::vector<const TForm*> zOrder;  // back to front
  std::vector<const TTrayIcon*> trayIcons;  // the visible ones
  std::vector<TTrayIcon*> allTrayIcons;
  const TPopupMenu* openMenu = nullptr;
  bool systemTrayAvailable = true;
  std::pair<int, int> openMenuPosition;
};

Desktop& desktop() {
  static Desktop instance;
  return instance;
}

// Erasing first keeps the entries unique: raising A in {A, null, B} gives {null, B, A}. The null
// of the other program is handled like any window.
void RaiseToFront(const TForm* window) {
  auto& z = desktop().zOrder;
  std::erase(z, window);
  z.push_back(window);
}

}  // namespace

// --- controls

struct TControl::Impl : TFormSettings {
  TBounds bounds;
  int tabOrder = -1;
  bool visible = true;
  std::u16string caption;
  LineList lines;
  TScrollStyle scrollBars = TScrollStyle::ssNone;
  bool wordWrap = true;
  bool readOnly = false;
  int itemHeight = 13;
  // forms
  int clientWidth = 0;
  int clientHeight = 0;
  TWindowState windowState = TWindowState::wsNormal;
  bool shownOnce = false;
};

TControl::TControl(TComponent* Owner) : TComponent(Owner), impl_(std::make_unique<Impl>()) {}
TControl::~TControl() = default;
TBounds TControl::BoundsRect() const { return impl_->bounds; }
void TControl::SetBounds(const TBounds& bounds) { impl_->bounds = bounds; }
int TControl::TabOrder() const { return impl_->tabOrder; }
void TControl::SetTabOrder(int order) { impl_->tabOrder = order; }
bool TControl::Visible() const { return impl_->visible; }
void TControl::SetVisible(bool visible) { impl_->visible = visible; }

TButton::TButton(TComponent* Owner) : TControl(Owner) {}
std::u16string TButton::Caption() const { return impl_->caption; }
void TButton::SetCaption(std::u16string_view caption) { impl_->caption = caption; }

TMemo::TMemo(TComponent* Owner) : TControl(Owner) { impl_->lines.version = NextTextVersion(); }
std::uint64_t TMemo::TextVersion() const { return impl_->lines.version; }
TStrings& TMemo::Lines() const { return impl_->lines; }
TScrollStyle TMemo::ScrollBars() const { return impl_->scrollBars; }
void TMemo::SetScrollBars(TScrollStyle style) { impl_->scrollBars = style; }
bool TMemo::WordWrap() const { return impl_->wordWrap; }
void TMemo::SetWordWrap(bool wrap) { impl_->wordWrap = wrap; }
bool TMemo::ReadOnly() const { return impl_->readOnly; }
void TMemo::SetReadOnly(bool readOnly) { impl_->readOnly = readOnly; }

TListBox::TListBox(TComponent* Owner) : TControl(Owner) {}
TStrings& TListBox::Items() const { return impl_->lines; }
int TListBox::ItemHeight() const { return impl_->itemHeight; }
void TListBox::SetItemHeight(int height) { impl_->itemHeight = height; }

// --- forms

TForm::TForm(TComponent* Owner) : TControl(Owner) { impl_->visible = false; }
// Owned components are destroyed here, while the form's impl_ still exists; it is gone by the time
// the TComponent destructor runs. Leaving the z-order keeps IsFrontmost from following a dangling
// pointer.
TForm::~TForm() {
  DestroyComponents();
  std::erase(desktop().zOrder, this);
}
std::u16string TForm::Caption() const { return impl_->caption; }
void TForm::SetCaption(std::u16string_view caption) { impl_->caption = caption; }
int TForm::ClientWidth() const { return impl_->clientWidth; }
int TForm::ClientHeight() const { return impl_->clientHeight; }
void TForm::SetClientSize(int width, int height) {
  impl_->clientWidth = width;
  impl_->clientHeight = height;
  impl_->bounds.Width = width;  // no window frame on this desktop
  impl_->bounds.Height = height;
}
TBorderStyle TForm::BorderStyle() const { return impl_->borderStyle; }
void TForm::SetBorderStyle(TBorderStyle style) { impl_->borderStyle = style; }
unsigned TForm::BorderIcons() const { return impl_->borderIcons; }
void TForm::SetBorderIcons(unsigned icons) { impl_->borderIcons = icons; }
TFormStyle TForm::FormStyle() const { return impl_->formStyle; }
void TForm::SetFormStyle(TFormStyle style) { impl_->formStyle = style; }
TPosition TForm::Position() const { return impl_->position; }
// Centres with the size the form has at this moment: a width of 400 on a 1920 screen gives Left
// (1920 - 400) / 2 = 760. Other positions leave Left and Top as they are.
void TForm::SetPosition(TPosition position) {
  impl_->position = position;
  if (position == TPosition::poScreenCenter) {
    impl_->bounds.Left = (desktop().screenWidth - impl_->bounds.Width) / 2;
    impl_->bounds.Top = (desktop().screenHeight - impl_->bounds.Height) / 2;
  }
}
TSystemColor TForm::Color() const { return impl_->color; }
void TForm::SetColor(TSystemColor color) { impl_->color = color; }
TFontDefinition TForm::Font() const { return impl_->font; }
void TForm::SetFont(const TFontDefinition& font) { impl_->SetFont(font); }
std::string TForm::IconName() const { return impl_->iconName; }
void TForm::SetIcon(std::string_view resourceName) { impl_->iconName = resourceName; }
TWindowState TForm::WindowState() const { return impl_->windowState; }

void TForm::Show() {
  // The size may have been set after the position, so the first Show centres again. Later calls
  // keep the place the window has by then.
  if (!impl_->shownOnce && impl_->position == TPosition::poScreenCenter)
    SetPosition(TPosition::poScreenCenter);
  impl_->shownOnce = true;
  impl_->visible = true;
  BringToFront();
}
void TForm::Hide() { impl_->visible = false; }
void TForm::Minimize() { impl_->windowState = TWindowState::wsMinimized; }
void TForm::BringToFront() {
  // Raising also restores a minimized window, which is why Show and RestoreWindow need no step of
  // their own for it.
  if (impl_->windowState == TWindowState::wsMinimized) impl_->windowState = TWindowState::wsNormal;
  RaiseToFront(this);
}
// The form is only hidden, not destroyed. For the main form, Run's loop also ends once the current
// event returns.
void TForm::Close() {
  Hide();
  if (Application != nullptr && Application->MainForm() == this) Application->Terminate();
}

// --- timers

struct TTimer::Impl {
  unsigned interval = 1000;
  bool enabled = false;
  unsigned long long due = 0;
};

TTimer::TTimer(TComponent* Owner) : TComponent(Owner), impl_(std::make_unique<Impl>()) {
  desktop().timers.push_back(this);
}
TTimer::~TTimer() { std::erase(desktop().timers, this); }
unsigned TTimer::Interval() const { return impl_->interval; }
// Restarts the wait even for a running timer: one due at 1000 that gets an interval of 500 at time
// 300 is now due at 800.
void TTimer::SetInterval(unsigned milliseconds) {
  impl_->interval = milliseconds;
  impl_->due = desktop().now + milliseconds;
}
bool TTimer::Enabled() const { return impl_->enabled; }
void TTimer::SetEnabled(bool enabled) {
  // A failed enable leaves the timer off, even if it was running before. Disabling still works
  // while timers are exhausted.
  if (enabled && desktop().timersExhausted) {
    impl_->enabled = false;
    throw EOutOfResources(u"Not enough timers available");
  }
  // Only the change from off to on starts a new wait; enabling a running timer again does not
  // postpone its tick.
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
// OpenMenu hands out this pointer, so it must not outlive the menu.
TPopupMenu::~TPopupMenu() {
  if (desktop().openMenu == this) desktop().openMenu = nullptr;
}
void TPopupMenu::Add(TMenuItem* item) { impl_->items.push_back(item); }
int TPopupMenu::Count() const { return static_cast<int>(impl_->items.size()); }
TMenuItem* TPopupMenu::Items(int index) const {
  if (index < 0 || index >= Count()) throw Exception(u"List index out of bounds");
  return impl_->items[static_cast<std::size_t>(index)];
}
// Returns at once instead of waiting for a choice. A menu that was already open is simply
// replaced.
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
  // Takes the icon off the list of visible icons, which TrayIconCount and TrayIconShown rely on.
  SetVisible(false);
  std::erase(desktop().allTrayIcons, this);
}
bool TTrayIcon::Visible() const { return impl_->visible; }
void TTrayIcon::SetVisible(bool visible) {
  impl_->visible = visible;
  auto& icons = desktop().trayIcons;
  // Removing before adding keeps the icon from being listed twice when it is made visible
  // repeatedly.
  std::erase(icons, this);
  if (visible) icons.push_back(this);
}
std::u16string TTrayIcon::Hint() const { return impl_->hint; }
void TTrayIcon::SetHint(std::u16string_view hint) { impl_->hint = hint; }
TPopupMenu* TTrayIcon::PopupMenu() const { return impl_->menu; }
bool TTrayIcon::SystemTrayAvailable() { return desktop().systemTrayAvailable; }
void TTrayIcon::SetPopupMenu(TPopupMenu* menu) { impl_->menu = menu; }

// --- the clipboard

struct TClipboard::Impl {
  // Opens the clipboard for one operation, or raises the error of the failure.
  static void Open(std::optional<std::u16string>& failNext) {
    Desktop& d = desktop();
    std::u16string message;
    auto tryOpen = [&] {
      // The injected failure is not used up here, so every retry of this operation meets it too. A
      // hold can run out between attempts, because pausing moves the clock towards heldUntil.
      if (failNext) {
        message = *failNext;
        return false;
      }
      if (d.now < d.heldUntil) {
        message = d.heldMessage;
        return false;
      }
      return true;
    };
    // Pausing blocks the thread: time passes, but no timer runs meanwhile.
    auto pause = [&](std::chrono::milliseconds ms) { d.now += static_cast<unsigned long long>(ms.count()); };
    const bool opened = clipboard_retry::OpenWithRetry(tryOpen, pause);
    // Used up by one operation, whether or not the clipboard opened; the message was copied
    // beforehand for the error below.
    failNext.reset();
    if (!opened) throw EClipboardError(u"Cannot open clipboard: " + message);
  }
  static void Empty() {
    Desktop& d = desktop();
    d.content = memory::Content::Nothing;
    d.text.clear();
    // Emptying counts as a change as well. After a read at count 5 it makes 6, so a second
    // ClearIfUnchanged without a new read returns false.
    ++d.copies;
    ++d.clears;
  }
};

TClipboard::TClipboard() : impl_(std::make_unique<Impl>()) {}
TClipboard::~TClipboard() = default;
TClipboard::TReading TClipboard::Read() {
  Desktop& d = desktop();
  // Answered before opening, so an empty clipboard reads as Nothing even while it is held, and an
  // injected read failure stays in place for a later read.
  if (d.content == memory::Content::Nothing) return {TContent::Nothing, {}};
  Impl::Open(d.failNextRead);
  // Checked after opening, so time spent on retries counts. Text copied at 100 with a delay of 250
  // is Pending until 350. A pending read neither records the copy count nor runs the afterNextRead
  // action.
  if (d.now < d.handedOverAt) return {TContent::Pending, {}};
  // Recorded before the action below runs, so a copy made by that action counts as newer and
  // ClearIfUnchanged leaves it alone.
  d.copiesAtLastRead = d.copies;
  TReading reading{TContent::Other, {}};
  switch (d.content) {
    case memory::Content::Nothing: reading.Content = TContent::Nothing; break;
    case memory::Content::Picture: break;
    // Only the kind is reported: the text is not handed out and textReads does not go up.
    case memory::Content::SecretText: reading.Content = TContent::Secret; break;
    case memory::Content::Text:
      reading = {TContent::Text, d.text};
      ++d.textReads;
      break;
  }
  // The action is taken out before it runs, so it runs once and may set a successor. The reading
  // is already complete and keeps the old content.
  if (auto then = std::exchange(d.afterNextRead, nullptr)) then();
  return reading;
}
bool TClipboard::ClearIfUnchanged() {
  // Opening comes first, so a held clipboard raises an error even when the content has changed
  // since the last read.
  Impl::Open(desktop().failNextClear);
  if (desktop().copies != desktop().copiesAtLastRead) return false;
  Impl::Empty();
  return true;
}
void TClipboard::Clear() {
  Impl::Open(desktop().failNextClear);
  Impl::Empty();
}

TClipboard* Clipboard() {
  static TClipboard clipboard;
  return &clipboard;
}

// --- the application

struct TApplication::Impl {
  bool terminated = false;
};

TApplication::TApplication() : TComponent(nullptr), impl_(std::make_unique<Impl>()) {}
TApplication::~TApplication() { DestroyComponents(); }
void TApplication::Initialize() {}
void TApplication::Run() {
  if (mainForm_ != nullptr) mainForm_->Show();
  Desktop& d = desktop();
  // An empty queue ends the loop instead of waiting for more. After Terminate, events still queued
  // are not run.
  while (!impl_->terminated && !d.events.empty()) {
    auto event = std::move(d.events.front());
    d.events.pop_front();
    event();
  }
}
void TApplication::Terminate() { impl_->terminated = true; }
bool TApplication::Terminated() const { return impl_->terminated; }
std::u16string TApplication::ExecutablePath() const { return desktop().executablePath; }

void TApplication::ShowException(const Exception& error) {
  Desktop& d = desktop();
  // Recorded before the action runs, so the action can see this report. An error reported from
  // within it is recorded too, but reportOpen keeps the action from starting again.
  d.reports.push_back({Title(), error.Message(), true, mainForm_});
  if (d.whileReportOpen && !d.reportOpen) {
    d.reportOpen = true;
    d.whileReportOpen();
    d.reportOpen = false;
  }
}

// --- what users and other programs do

namespace memory {

void ResetPlatform() {
  // Destructors of the old forms, timers and icons erase themselves from the desktop's lists, so
  // they must run before the state is replaced.
  delete Application;
  Application = nullptr;
  desktop() = Desktop{};
  Application = new TApplication();
}

void SetExecutablePath(std::u16string path) { desktop().executablePath = std::move(path); }
void SetScreenSize(int width, int height) {
  desktop().screenWidth = width;
  desktop().screenHeight = height;
}

// Timers are searched afresh for each tick, because a tick may create, destroy or change them.
// With an interval of 1000 enabled at 0, advancing by 2500 ticks at 1000 and 2000 and leaves the
// next due at 3000.
void AdvanceTime(unsigned milliseconds) {
  Desktop& d = desktop();
  const unsigned long long until = d.now + milliseconds;
  for (;;) {
    TTimer* next = nullptr;
    for (TTimer* timer : d.timers) {
      const TTimer::Impl& t = timer->Native();
      // The strict comparison lets the timer created first go first when two are due at the same
      // time.
      if (t.enabled && t.due <= until && (next == nullptr || t.due < next->Native().due)) next = timer;
    }
    if (next == nullptr) break;
    TTimer::Impl& t = next->Native();
    // An earlier tick may have paused past this timer's due time, and the clock must not go back.
    d.now = std::max(d.now, t.due);
    // Ticks missed while the thread was busy are not queued up: the next one is an interval on.
    t.due = d.now + t.interval;
    // Nothing may touch t or next after this call, since the tick can destroy its own timer.
    next->Tick();
  }
  d.now = std::max(d.now, until);
}

unsigned long long Now() { return desktop().now; }
void Post(std::function<void()> event) { desktop().events.push_back(std::move(event)); }
void SetTimersExhausted(bool exhausted) { desktop().timersExhausted = exhausted; }

namespace {
void Copy(Content content, std::u16string text) {
  Desktop& d = desktop();
  d.content = content;
  d.text = std::move(text);
  d.handedOverAt = 0;
  // Copying the same text again counts as a new copy, because changes are told apart by this count
  // and not by content.
  ++d.copies;
}
}  // namespace

void CopyText(std::u16string text) { Copy(Content::Text, std::move(text)); }
void CopyTextFromSlowProgram(std::u16string text, unsigned handedOverAfter) {
  Copy(Content::Text, std::move(text));
  // Has to follow Copy, which sets handedOverAt to 0.
  desktop().handedOverAt = desktop().now + handedOverAfter;
}
void CopyPicture() { Copy(Content::Picture, {}); }
void CopySecretText(std::u16string text) { Copy(Content::SecretText, std::move(text)); }
void AfterNextRead(std::function<void()> action) { desktop().afterNextRead = std::move(action); }
int ClipboardTextReads() { return desktop().textReads; }
Content ClipboardContent() { return desktop().content; }
std::u16string ClipboardText() { return desktop().text; }
int ClipboardClears() { return desktop().clears; }

void FailNextOpen(ClipboardOperation operation, std::u16string systemMessage) {
  (operation == ClipboardOperation::Read ? desktop().failNextRead : desktop().failNextClear) =
      std::move(systemMessage);
}
void HoldClipboard(unsigned milliseconds, std::u16string systemMessage) {
  desktop().heldUntil = desktop().now + milliseconds;
  desktop().heldMessage = std::move(systemMessage);
}

const std::vector<Report>& Reports() { return desktop().reports; }
void WhileReportOpen(std::function<void()> action) { desktop().whileReportOpen = std::move(action); }

bool IsVisible(const TForm& form) { return form.Visible(); }

bool IsFrontmost(const TForm& form) {
  if (!form.Visible() || form.WindowState() == TWindowState::wsMinimized) return false;
  // Stay-on-top windows are above all others; within each group the latest raised is in front.
  const auto& z = desktop().zOrder;
  // The null test must come first, as it guards the FormStyle call. It also puts the other program
  // in the normal group.
  auto onTop = [](const TForm* w) { return w != kOtherProgram && w->FormStyle() == TFormStyle::fsStayOnTop; };
  auto shown = [](const TForm* w) {
    return w == kOtherProgram || (w->Visible() && w->WindowState() != TWindowState::wsMinimized);
  };
  // The first shown window found decides. With {A, B, null} from back to front and A stay-on-top,
  // A is in front; once A is hidden, the other program is, and the answer is false for every form.
  for (bool topmostGroup : {true, false}) {
    for (auto it = z.rbegin(); it != z.rend(); ++it) {
      if (onTop(*it) == topmostGroup && shown(*it)) return *it == &form;
    }
  }
  return false;
}

TBounds WindowFrame(const TForm& form) { return form.BoundsRect(); }
bool HasTaskbarButton(const TForm& form) {
  return Application != nullptr && Application->MainFormOnTaskBar() &&
         Application->MainForm() == &form && form.Visible();
}
void ActivateOtherProgram() { RaiseToFront(kOtherProgram); }
void MinimizeWindow(TForm& form) { form.Minimize(); }
void RestoreWindow(TForm& form) { form.BringToFront(); }
void CloseWindow(TForm& form) { form.Close(); }
void EditMemo(TMemo& memo, std::vector<std::u16string> lines) {
  // The cast holds because TMemo::Lines returns the LineList in impl_. Every edit takes a new
  // version, even when the lines are the same.
  auto& list = static_cast<LineList&>(memo.Lines());
  list.lines = std::move(lines);
  list.version = NextTextVersion();
}

bool TrayIconShown(const TTrayIcon& icon) {
  // An icon stays listed as visible while there is no notification area, so it is on show again
  // when the area returns.
  return desktop().systemTrayAvailable &&
         std::ranges::find(desktop().trayIcons, &icon) != desktop().trayIcons.end();
}
int TrayIconCount() { return static_cast<int>(desktop().trayIcons.size()); }
void DoubleClickTray(TTrayIcon& icon) { icon.DblClick(); }
void RightClickTray(TTrayIcon& icon, int x, int y) {
  // A main form hidden to the tray stays hidden, while a minimized one still counts as visible and
  // is restored.
  if (Application != nullptr && Application->MainForm() != nullptr && Application->MainForm()->Visible())
    Application->MainForm()->BringToFront();
  if (icon.PopupMenu() != nullptr) icon.PopupMenu()->Popup(x, y);
}
const TPopupMenu* OpenMenu() { return desktop().openMenu; }
std::pair<int, int> OpenMenuPosition() { return desktop().openMenuPosition; }
void SetSystemTrayAvailable(bool available) {
  if (available == desktop().systemTrayAvailable) return;
  desktop().systemTrayAvailable = available;
  // Walks a copy, because an icon's handler may create or destroy icons. Each pointer is looked up
  // in the live list before use; icons added meanwhile are not told in this round.
  for (TTrayIcon* icon : std::vector(desktop().allTrayIcons)) {
    const bool stillThere = std::ranges::find(desktop().allTrayIcons, icon) != desktop().allTrayIcons.end();
    if (stillThere) icon->SystemTrayChanged();
  }
}
void ChooseMenuItem(TMenuItem& item) {
  // Closed before the click, so a menu that the item's handler opens stays open.
  desktop().openMenu = nullptr;
  item.Click();
}

}  // namespace memory
