// The backend-independent half of the layer: ownership, errors, the handler boundary and the
// events every backend raises through the same methods.
#include "platform/system.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "core/utf.h"
#include "platform/common/lower_case_table.h"
#include "platform/components.h"
#include "platform/controls.h"
#include "platform/forms.h"

TComponent::TComponent(TComponent* Owner) : owner_(Owner) {
  if (owner_ != nullptr) owner_->owned_.push_back(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  if (owner_ != nullptr) std::erase(owner_->owned_, this);
}

void TComponent::DestroyComponents() {
  while (!owned_.empty()) {
    TComponent* newest = owned_.back();
    owned_.pop_back();
    newest->owner_ = nullptr;
    delete newest;
  }
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  auto found =
      std::find_if(owned_.begin(), owned_.end(), [name](const TComponent* c) { return c->Name() == name; });
  return found == owned_.end() ? nullptr : *found;
}

Exception::Exception(std::u16string message)
    : std::runtime_error(clipstock::utf::ToUtf8(message)), message_(std::move(message)) {}

void DispatchEvent(const TNotifyEvent& handler, TObject* sender) {
  if (!handler) return;
  try {
    handler(sender);
  } catch (const Exception& error) {
    if (Application != nullptr) Application->ShowException(error);
  } catch (const std::exception& error) {
    if (Application != nullptr)
      Application->ShowException(Exception(clipstock::utf::FromUtf8Lenient(error.what())));
  }
}

void TButton::Click() { DispatchEvent(OnClick, this); }
void TMenuItem::Click() { DispatchEvent(OnClick, this); }
void TTrayIcon::DblClick() { DispatchEvent(OnDblClick, this); }
void TTrayIcon::SystemTrayChanged() { DispatchEvent(OnSystemTrayChange, this); }

void TTimer::Tick() {
  if (ticking_) return;
  ticking_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{ticking_};
  DispatchEvent(OnTimer, this);
}

std::u16string TTrayIcon::ShownTooltip() const {
  std::u16string hint = Hint();
  if (!hint.empty() || Application == nullptr) return hint;
  return Application->Title();
}

void TStrings::AddStrings(std::span<const std::u16string_view> lines) {
  for (std::u16string_view line : lines) Add(line);
}

std::vector<std::u16string> TStrings::ToVector() const {
  std::vector<std::u16string> lines;
  const int count = Count();
  lines.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) lines.push_back(Get(i));
  return lines;
}

std::u16string TStrings::Joined() const {
  std::u16string joined;
  for (const std::u16string& line : ToVector()) joined += line;
  return joined;
}

TApplication* Application = nullptr;

namespace {

// Unicode's simple lower-case mapping of one code point.
char32_t SimpleLowerCase(char32_t c) {
  const auto* run = std::lower_bound(std::begin(lower_case::kRuns), std::end(lower_case::kRuns), c,
                                     [](const lower_case::Run& r, char32_t v) { return r.last < v; });
  if (run == std::end(lower_case::kRuns) || c < run->first || (c - run->first) % run->stride != 0) return c;
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + run->delta);
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  }
}

}  // namespace

std::u16string ApplicationTitleFromPath(std::u16string_view path) {
  const std::size_t slash = path.find_last_of(u"/\\");
  std::u16string_view file = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
  const std::u16string_view name = file.substr(0, file.find(u'.'));
  // The first character as it is, every later one in lower case.
  std::u16string title;
  title.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    char32_t c = name[i];
    std::size_t units = 1;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (name[i + 1] - 0xDC00u);
      units = 2;
    }
    if (i == 0) title.append(name.substr(0, units));
    else AppendUtf16(title, SimpleLowerCase(c));
    i += units;
  }
  return title;
}
