#include "ui/unit1.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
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
    {"FormCreate", &TForm1::FormCreate},     {"Timer1Timer", &TForm1::Timer1Timer},
    {"Button1Click", &TForm1::Button1Click}, {"N2Click", &TForm1::N2Click},
    {"N1Click", &TForm1::N1Click},           {"Button2Click", &TForm1::Button2Click},
};

// The names in Memo1's text, kept from one scan to the next: the index of one memo's text at one
// version. The lines the scan adds are appended to it; any other change of the text gives the
// memo a new version, and the index is then rebuilt from the lines, when the next scan needs it.
struct ListedIndex {
  std::uint64_t version = 0;  // versions are never reused, by this memo or another
  std::optional<clipstock::AreaIndex> index;
};

ListedIndex& Listed() {
  static ListedIndex listed;
  return listed;
}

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

// Memo1's text is read only when a name occurs in ClipText and the index is not of the text's
// current version.
void FindStocksInClipboard() {
  const clipstock::StockScanner& scanner = clipstock::StockScanner::BuiltIn();
  TMemo& memo = *Form1->Memo1;
  ListedIndex& listed = Listed();
  const auto current = [&]() -> const clipstock::AreaIndex& {
    const std::uint64_t version = memo.TextVersion();
    if (!listed.index || listed.version != version) {
      listed.index.reset();  // until it holds the current lines
      clipstock::AreaIndex index(scanner);
      // The index sees the area's lines joined with no separator, so their joined text, as one
      // line, indexes as they do; and one string is read far faster than a string a line.
      const std::u16string joined = memo.Lines().Joined();
      index.Assign(std::span(&joined, 1));
      listed.index.emplace(std::move(index));
      listed.version = version;
    }
    return *listed.index;
  };
  const std::vector<std::u16string> added = scanner.NewLinesIndexed(ClipText, current);
  for (const std::u16string& line : added) {
    // Out of the way while the line goes in: should Add fail, the next scan rebuilds it.
    clipstock::AreaIndex index = std::move(*listed.index);
    listed.index.reset();
    memo.Lines().Add(line);
    index.Append(line);
    listed.index.emplace(std::move(index));
  }
}
