// The backend-independent half of the layer: ownership, errors, the handler boundary and the
// events every backend raises through the same methods.
#include "platform/system.h"

#include <algorithm>

#include "core/utf.h"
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
  auto found = std::find_if(owned_.begin(), owned_.end(),
                            [name](const TComponent* c) { return c->Name() == name; });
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

TApplication* Application = nullptr;

std::u16string ApplicationTitleFromPath(std::u16string_view path) {
  const std::size_t slash = path.find_last_of(u"/\\");
  std::u16string_view file = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
  std::u16string title(file.substr(0, file.find(u'.')));
  for (std::size_t i = 1; i < title.size(); ++i) {
    if (title[i] >= u'A' && title[i] <= u'Z') title[i] = static_cast<char16_t>(title[i] + 32);
  }
  return title;
}
