// A window described as data: the form's properties, its components with their settings, and
// the wiring of their events to the form's handlers by name. TForm::LoadDefinition creates and
// wires everything a definition lists; no application code creates or wires a component.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "platform/controls.h"

enum class TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog };

// Title-bar buttons, combined with |.
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };

enum class TFormStyle { fsNormal, fsStayOnTop };
enum class TPosition { poDesigned, poScreenCenter };
enum class TWindowState { wsNormal, wsMinimized };

// The system colours the program uses.
enum class TSystemColor { clBtnFace, clWindow, clWindowText };

constexpr int DEFAULT_CHARSET = 1;

struct TFontDefinition {
  std::u16string_view Name = {};
  int Height = 0;  // negative: character height in pixels at 96 DPI (-11 is 8 point)
  int Charset = DEFAULT_CHARSET;
  TSystemColor Color = TSystemColor::clWindowText;
  friend bool operator==(const TFontDefinition&, const TFontDefinition&) = default;
};

enum class TComponentKind { Button, Memo, ListBox, Timer, TrayIcon, PopupMenu, MenuItem };

// The events a definition can wire.
enum class TEventName { OnClick, OnTimer, OnDblClick };

struct TEventWiring {
  TEventName Event;
  std::string_view Handler;  // a handler the form publishes
};

// One component. Fields that a kind does not have are left at their defaults.
struct TComponentDefinition {
  TComponentKind Kind;
  std::string_view Name;
  std::string_view Parent = {};  // a menu item's popup menu
  TBounds Bounds = {};
  int TabOrder = -1;
  std::u16string_view Caption = {};
  // A control's name and description for screen readers (a button's is its caption).
  std::u16string_view AccessibleName = {};
  std::u16string_view AccessibleDescription = {};
  bool Enabled = true;
  bool Visible = true;
  unsigned Interval = 1000;
  TScrollStyle ScrollBars = TScrollStyle::ssNone;
  bool WordWrap = false;
  bool ReadOnly = false;
  int ItemHeight = 0;
  std::span<const std::u16string_view> Items = {};
  std::string_view PopupMenu = {};  // a tray icon's menu
  std::vector<TEventWiring> Events = {};
};

struct TFormDefinition {
  std::string_view Name = {};
  std::u16string_view Caption = {};
  int ClientWidth = 0;
  int ClientHeight = 0;
  TBorderStyle BorderStyle = TBorderStyle::bsSizeable;
  unsigned BorderIcons = biSystemMenu | biMinimize | biMaximize;
  TFormStyle FormStyle = TFormStyle::fsNormal;
  TSystemColor Color = TSystemColor::clBtnFace;
  TFontDefinition Font = {};
  std::string_view Icon = {};                         // the name of the program's icon resource
  std::vector<TComponentDefinition> Components = {};  // in creation order
  std::string_view OnCreate = {};                     // the creation handler
};
