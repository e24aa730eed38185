#include "ui/unit1.h"

#include <string_view>
#include <utility>

#include "core/scan.h"
#include "monitor/monitor.h"
#include "platform/clipboard.h"
#include "ui/form1_definition.h"
#include "ui/tray.h"

TForm1* Form1 = nullptr;

namespace {

using HandlerMethod = void (TForm1::*)(TObject*);
constexpr std::pair<std::string_view, HandlerMethod> kHandlers[] = {
    {"FormCreate", &TForm1::FormCreate}, {"Timer1Timer", &TForm1::Timer1Timer},
    {"Button1Click", &TForm1::Button1Click}, {"N2Click", &TForm1::N2Click},
    {"N1Click", &TForm1::N1Click}, {"Button2Click", &TForm1::Button2Click},
};

}  // namespace

TForm1::TForm1(TComponent* Owner) : TForm(Owner) {
  PublishField("Button1", Button1);
  PublishField("Memo1", Memo1);
  PublishField("Timer1", Timer1);
  PublishField("Button2", Button2);
  PublishField("TrayIcon1", TrayIcon1);
  PublishField("PopupMenu1", PopupMenu1);
  PublishField("N1", N1);
  PublishField("N2", N2);
  PublishField("ListBox1", ListBox1);
  PublishField("ListBox2", ListBox2);
  for (const auto& published : kHandlers) {
    const HandlerMethod handler = published.second;
    PublishHandler(published.first, [this, handler](TObject* sender) { (this->*handler)(sender); });
  }
  LoadDefinition(Form1Definition());
}

void TForm1::FormCreate(TObject*) {
  SetPosition(TPosition::poScreenCenter);
  WindowShown = true;
  tray::KeepWindowReachable(*this, *TrayIcon1, *PopupMenu1->Items(0));
  monitor::StartIdle(*Clipboard());
}

void TForm1::Timer1Timer(TObject*) { monitor::Poll(*Clipboard(), FindStocksInClipboard); }

void TForm1::Button1Click(TObject*) { monitor::Toggle(*Button1, *this, *Timer1); }

void TForm1::N2Click(TObject*) { Application->Terminate(); }

void TForm1::N1Click(TObject*) { tray::ToggleWindow(*this, *PopupMenu1->Items(0)); }

void TForm1::Button2Click(TObject*) { tray::HideWindow(*this, *PopupMenu1->Items(0)); }

void FindStocksInClipboard() {
  TStrings& lines = Form1->Memo1->Lines();
  for (const std::u16string& line :
       clipstock::StockScanner::BuiltIn().NewLines(ClipText, lines.ToVector()))
    lines.Add(line);
}
