#include "platform/common/second_start.h"

#include "platform/components.h"

namespace {

TTrayIcon* TrayIconOf(const TComponent& owner) {
  for (int i = 0; i < owner.ComponentCount(); ++i) {
    auto* icon = dynamic_cast<TTrayIcon*>(owner.Component(i));
    if (icon != nullptr && icon->Visible() && icon->OnDblClick) return icon;
  }
  return nullptr;
}

}  // namespace

void ShowMainFormForSecondStart(TApplication& application) {
  TForm* form = application.MainForm();
  if (form == nullptr || application.Terminated()) return;
  if (!form->Visible()) {
    if (TTrayIcon* icon = TrayIconOf(*form)) icon->DblClick();
    if (!form->Visible()) form->Show();
    return;
  }
  form->BringToFront();
}
