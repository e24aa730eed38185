// The simulated desktop, and what its user and other programs do to it (memory_platform.h).
#include <algorithm>
#include <utility>

#include "platform/memory/backend.h"

namespace memory {

Desktop& desktop() {
  static Desktop instance;
  return instance;
}

std::uint64_t NextTextVersion() {
  static std::uint64_t last = 0;
  return ++last;
}

void RaiseToFront(const TForm* window) {
  auto& z = desktop().zOrder;
  std::erase(z, window);
  z.push_back(window);
}

}  // namespace memory

// --- what users and other programs do

namespace memory {

void ResetPlatform() {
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

void AdvanceTime(unsigned milliseconds) {
  Desktop& d = desktop();
  const unsigned long long until = d.now + milliseconds;
  for (;;) {
    TTimer* next = nullptr;
    for (TTimer* timer : d.timers) {
      const TTimer::Impl& t = timer->Native();
      if (t.enabled && t.due <= until && (next == nullptr || t.due < next->Native().due)) next = timer;
    }
    if (next == nullptr) break;
    TTimer::Impl& t = next->Native();
    d.now = std::max(d.now, t.due);
    // Ticks missed while the thread was busy are not queued up: the next one is an interval on.
    t.due = d.now + t.interval;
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
  ++d.copies;
}
}  // namespace

void CopyText(std::u16string text) { Copy(Content::Text, std::move(text)); }
void CopyTextFromSlowProgram(std::u16string text, unsigned handedOverAfter) {
  Copy(Content::Text, std::move(text));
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
  auto onTop = [](const TForm* w) { return w != kOtherProgram && w->FormStyle() == TFormStyle::fsStayOnTop; };
  auto shown = [](const TForm* w) {
    return w == kOtherProgram || (w->Visible() && w->WindowState() != TWindowState::wsMinimized);
  };
  for (bool topmostGroup : {true, false}) {
    // Front to back. NOLINTNEXTLINE(modernize-loop-convert): clang 14 cannot build std::views::reverse here
    for (auto it = z.rbegin(); it != z.rend(); ++it) {
      if (onTop(*it) == topmostGroup && shown(*it)) return *it == &form;
    }
  }
  return false;
}

TBounds WindowFrame(const TForm& form) { return form.BoundsRect(); }
bool HasTaskbarButton(const TForm& form) {
  return Application != nullptr && Application->MainFormOnTaskBar() && Application->MainForm() == &form &&
         form.Visible();
}
void ActivateOtherProgram() { RaiseToFront(kOtherProgram); }
void MinimizeWindow(TForm& form) { form.Minimize(); }
void RestoreWindow(TForm& form) { form.BringToFront(); }
void CloseWindow(TForm& form) { form.Close(); }
void EditMemo(TMemo& memo, std::vector<std::u16string> lines) {
  auto& list = static_cast<LineList&>(memo.Lines());
  list.lines = std::move(lines);
  list.version = NextTextVersion();
}

bool TrayIconShown(const TTrayIcon& icon) {
  return desktop().systemTrayAvailable &&
         std::ranges::find(desktop().trayIcons, &icon) != desktop().trayIcons.end();
}
int TrayIconCount() { return static_cast<int>(desktop().trayIcons.size()); }
void DoubleClickTray(TTrayIcon& icon) { icon.DblClick(); }
void RightClickTray(TTrayIcon& icon, int x, int y) {
  if (Application != nullptr && Application->MainForm() != nullptr && Application->MainForm()->Visible())
    Application->MainForm()->BringToFront();
  if (icon.PopupMenu() != nullptr) icon.PopupMenu()->Popup(x, y);
}
const TPopupMenu* OpenMenu() { return desktop().openMenu; }
std::pair<int, int> OpenMenuPosition() { return desktop().openMenuPosition; }
void SetSystemTrayAvailable(bool available) {
  if (available == desktop().systemTrayAvailable) return;
  desktop().systemTrayAvailable = available;
  for (TTrayIcon* icon : std::vector(desktop().allTrayIcons)) {
    const bool stillThere = std::ranges::find(desktop().allTrayIcons, icon) != desktop().allTrayIcons.end();
    if (stillThere) icon->SystemTrayChanged();
  }
}
void ChooseMenuItem(TMenuItem& item) {
  desktop().openMenu = nullptr;
  item.Click();
}

}  // namespace memory
