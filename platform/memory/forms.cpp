// Forms: windows on the simulated screen, in its z-order.
#include "platform/memory/backend.h"

using memory::desktop;
using memory::RaiseToFront;

TForm::TForm(TComponent* Owner) : TControl(Owner) { impl_->visible = false; }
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
  if (!impl_->shownOnce && impl_->position == TPosition::poScreenCenter) SetPosition(TPosition::poScreenCenter);
  impl_->shownOnce = true;
  impl_->visible = true;
  BringToFront();
}
void TForm::Hide() { impl_->visible = false; }
void TForm::Minimize() { impl_->windowState = TWindowState::wsMinimized; }
void TForm::BringToFront() {
  if (impl_->windowState == TWindowState::wsMinimized) impl_->windowState = TWindowState::wsNormal;
  RaiseToFront(this);
}
void TForm::Close() {
  Hide();
  if (Application != nullptr && Application->MainForm() == this) Application->Terminate();
}
