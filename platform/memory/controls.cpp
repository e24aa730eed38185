// Push buttons, memos and list boxes: plain state.
#include "platform/memory/backend.h"

TControl::TControl(TComponent* Owner) : TComponent(Owner), impl_(std::make_unique<Impl>()) {}
TControl::~TControl() = default;
TBounds TControl::BoundsRect() const { return impl_->bounds; }
void TControl::SetBounds(const TBounds& bounds) { impl_->bounds = bounds; }
int TControl::TabOrder() const { return impl_->tabOrder; }
void TControl::SetTabOrder(int order) { impl_->tabOrder = order; }
std::u16string TControl::AccessibleName() const { return impl_->accessibleName; }
void TControl::SetAccessibleName(std::u16string_view name) { impl_->accessibleName = name; }
std::u16string TControl::AccessibleDescription() const { return impl_->accessibleDescription; }
void TControl::SetAccessibleDescription(std::u16string_view description) {
  impl_->accessibleDescription = description;
}
bool TControl::Visible() const { return impl_->visible; }
void TControl::SetVisible(bool visible) { impl_->visible = visible; }

TButton::TButton(TComponent* Owner) : TControl(Owner) {}
std::u16string TButton::Caption() const { return impl_->caption; }
void TButton::SetCaption(std::u16string_view caption) { impl_->caption = caption; }

TMemo::TMemo(TComponent* Owner) : TControl(Owner) { impl_->lines.version = memory::NextTextVersion(); }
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
