// Builds a form from its definition: creates each component in order, fills the form's
// published fields, sets every property and wires every event to a published handler.
#include <stdexcept>
#include <string>

#include "platform/forms.h"

void TForm::PublishHandler(std::string_view name, TNotifyEvent handler) {
  handlers_[std::string(name)] = std::move(handler);
}

void TForm::FailUnpublished(std::string_view what, std::string_view name) {
  throw std::logic_error("form definition names an unpublished " + std::string(what) + ": " + std::string(name));
}

TNotifyEvent TForm::Handler(std::string_view name) const {
  auto found = handlers_.find(name);
  if (found == handlers_.end()) FailUnpublished("handler", name);
  return found->second;
}

TComponent* TForm::CreateComponent(const TComponentDefinition& d) {
  switch (d.Kind) {
    case TComponentKind::Button: {
      auto* button = new TButton(this);
      button->SetCaption(d.Caption);
      return button;
    }
    case TComponentKind::Memo: {
      auto* memo = new TMemo(this);
      memo->SetScrollBars(d.ScrollBars);
      memo->SetWordWrap(d.WordWrap);
      memo->SetReadOnly(d.ReadOnly);
      return memo;
    }
    case TComponentKind::ListBox: {
      auto* list = new TListBox(this);
      list->SetItemHeight(d.ItemHeight);
      list->Items().AddStrings(d.Items);
      return list;
    }
    case TComponentKind::Timer: {
      auto* timer = new TTimer(this);
      timer->SetInterval(d.Interval);
      timer->SetEnabled(d.Enabled);
      return timer;
    }
    case TComponentKind::TrayIcon: return new TTrayIcon(this);
    case TComponentKind::PopupMenu: return new TPopupMenu(this);
    case TComponentKind::MenuItem: {
      auto* item = new TMenuItem(this);
      item->SetCaption(d.Caption);
      auto* menu = dynamic_cast<TPopupMenu*>(FindComponent(d.Parent));
      if (menu == nullptr) FailUnpublished("menu", d.Parent);
      menu->Add(item);
      return item;
    }
  }
  throw std::logic_error("unknown component kind");
}

void TForm::Wire(TComponent* component, const TComponentDefinition& d) {
  for (const TEventWiring& wiring : d.Events) {
    TNotifyEvent handler = Handler(wiring.Handler);
    auto fail = [&] { FailUnpublished("event of this kind of component", wiring.Handler); };
    switch (wiring.Event) {
      case TEventName::OnClick:
        if (auto* button = dynamic_cast<TButton*>(component)) button->OnClick = handler;
        else if (auto* item = dynamic_cast<TMenuItem*>(component)) item->OnClick = handler;
        else fail();
        break;
      case TEventName::OnTimer:
        if (auto* timer = dynamic_cast<TTimer*>(component)) timer->OnTimer = handler;
        else fail();
        break;
      case TEventName::OnDblClick:
        if (auto* tray = dynamic_cast<TTrayIcon*>(component)) tray->OnDblClick = handler;
        else fail();
        break;
    }
  }
}

void TForm::LoadDefinition(const TFormDefinition& definition) {
  SetName(definition.Name);
  SetCaption(definition.Caption);
  SetBorderStyle(definition.BorderStyle);
  SetBorderIcons(definition.BorderIcons);
  SetFormStyle(definition.FormStyle);
  SetColor(definition.Color);
  SetFont(definition.Font);
  SetIcon(definition.Icon);
  SetClientSize(definition.ClientWidth, definition.ClientHeight);

  for (const TComponentDefinition& d : definition.Components) {
    TComponent* component = CreateComponent(d);
    component->SetName(d.Name);
    if (auto* control = dynamic_cast<TControl*>(component)) {
      control->SetBounds(d.Bounds);
      control->SetTabOrder(d.TabOrder);
      control->SetVisible(d.Visible);
      if (!d.AccessibleName.empty()) control->SetAccessibleName(d.AccessibleName);
      if (!d.AccessibleDescription.empty()) control->SetAccessibleDescription(d.AccessibleDescription);
    }
    auto field = fields_.find(d.Name);
    if (field == fields_.end()) FailUnpublished("field", d.Name);
    field->second(component);
  }
  // Wiring and references come after creation, so a definition may name a component that it
  // lists later (a tray icon's menu).
  for (const TComponentDefinition& d : definition.Components) {
    TComponent* component = FindComponent(d.Name);
    Wire(component, d);
    if (auto* tray = dynamic_cast<TTrayIcon*>(component)) {
      if (!d.PopupMenu.empty()) {
        auto* menu = dynamic_cast<TPopupMenu*>(FindComponent(d.PopupMenu));
        if (menu == nullptr) FailUnpublished("menu", d.PopupMenu);
        tray->SetPopupMenu(menu);
      }
      tray->SetVisible(d.Visible);
    }
  }
  if (!definition.OnCreate.empty()) OnCreate = Handler(definition.OnCreate);
  DispatchEvent(OnCreate, this);
}
