// What the in-memory backend's sources share: the one simulated desktop, the native state
// behind the controls and timers, and the line lists of memos and list boxes.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/common/form_settings.h"
#include "platform/components.h"
#include "platform/controls.h"
#include "platform/forms.h"
#include "platform/memory/memory_platform.h"

namespace memory {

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
std::uint64_t NextTextVersion();

// A stand-in for the window of another program, for z-order.
const TForm* const kOtherProgram = nullptr;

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
  unsigned long long copies = 0;  // one more for every change of the content
  unsigned long long copiesAtLastRead = ~0ull;
  unsigned long long handedOverAt = 0;  // a slow program's text is readable from then
  std::function<void()> afterNextRead;
  std::optional<std::u16string> failNextRead;
  std::optional<std::u16string> failNextClear;
  unsigned long long heldUntil = 0;
  std::u16string heldMessage;
  std::optional<unsigned long long> copyReportedFailed;  // the copy whose failed read was reported

  std::vector<memory::Report> reports;
  std::function<void()> whileReportOpen;
  bool reportOpen = false;

  std::vector<const TForm*> zOrder;         // back to front
  std::vector<const TTrayIcon*> trayIcons;  // the visible ones
  std::vector<TTrayIcon*> allTrayIcons;
  const TPopupMenu* openMenu = nullptr;
  bool systemTrayAvailable = true;
  std::pair<int, int> openMenuPosition;
};

// The one desktop of the process, made on first use; ResetPlatform makes it afresh.
Desktop& desktop();
// Puts `window` (or kOtherProgram) in front of the others in the z-order.
void RaiseToFront(const TForm* window);

}  // namespace memory

struct TControl::Impl : TFormSettings {
  TBounds bounds;
  int tabOrder = -1;
  bool visible = true;
  std::u16string caption;
  std::u16string accessibleName;
  std::u16string accessibleDescription;
  memory::LineList lines;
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

struct TTimer::Impl {
  unsigned interval = 1000;
  bool enabled = false;
  unsigned long long due = 0;
};
