// Form1 as data: the window, its controls, the non-visual components and their wiring.
#include "ui/form1_definition.h"

#include "core/stock_table.h"
#include "monitor/monitor.h"
#include "ui/tray.h"

using enum TComponentKind;
using enum TEventName;

const TFormDefinition& Form1Definition() {
  // One component to a row or two, as laid out here; clang-format would give each field a line.
  // clang-format off
  static const TFormDefinition definition{
      .Name = "Form1",
      .Caption = monitor::kCaptionsWhileIdle.Window,
      .ClientWidth = 323,
      .ClientHeight = 276,
      .BorderStyle = TBorderStyle::bsSingle,
      .BorderIcons = biSystemMenu | biMinimize,
      .FormStyle = TFormStyle::fsStayOnTop,
      .Color = TSystemColor::clBtnFace,
      .Font = {.Name = u"Tahoma", .Height = -11, .Charset = DEFAULT_CHARSET,
               .Color = TSystemColor::clWindowText},
      .Icon = "MAINICON",
      .Components =
          {
              {.Kind = Button, .Name = "Button1", .Bounds = {239, 8, 64, 25}, .TabOrder = 0,
               .Caption = monitor::kCaptionsWhileIdle.Button, .Events = {{OnClick, "Button1Click"}}},
              {.Kind = Memo, .Name = "Memo1", .Bounds = {8, 8, 215, 261}, .TabOrder = 1,
               .AccessibleName = u"结果", .AccessibleDescription = u"找到的股票，每只一行：简称和代码",
               .ScrollBars = TScrollStyle::ssVertical, .WordWrap = true},
              {.Kind = Timer, .Name = "Timer1", .Enabled = false,
               .Events = {{OnTimer, "Timer1Timer"}}},
              {.Kind = Button, .Name = "Button2", .Bounds = {229, 243, 90, 25}, .TabOrder = 2,
               .Caption = u"最小化托盘", .Events = {{OnClick, "Button2Click"}}},
              {.Kind = TrayIcon, .Name = "TrayIcon1", .Visible = true, .PopupMenu = "PopupMenu1",
               .Events = {{OnDblClick, "N1Click"}}},
              {.Kind = PopupMenu, .Name = "PopupMenu1"},
              {.Kind = MenuItem, .Name = "N1", .Parent = "PopupMenu1", .Caption = tray::kHideCaption,
               .Events = {{OnClick, "N1Click"}}},
              {.Kind = MenuItem, .Name = "N2", .Parent = "PopupMenu1", .Caption = u"退出程序",
               .Events = {{OnClick, "N2Click"}}},
              {.Kind = ListBox, .Name = "ListBox1", .Bounds = {229, 39, 90, 202}, .TabOrder = 3,
               .AccessibleName = u"股票代码", .AccessibleDescription = u"内置股票表的全部代码",
               .ItemHeight = 13, .Items = clipstock::StockTable::Codes()},
              // Created after ListBox1, one pixel taller: it covers the codes completely.
              {.Kind = ListBox, .Name = "ListBox2", .Bounds = {229, 39, 90, 203}, .TabOrder = 4,
               .AccessibleName = u"股票简称", .AccessibleDescription = u"内置股票表的全部简称",
               .ItemHeight = 13, .Items = clipstock::StockTable::Names()},
          },
      .OnCreate = "FormCreate",
  };
  // clang-format on
  return definition;
}
