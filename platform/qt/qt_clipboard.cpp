// The desktop's clipboard (on X11 the CLIPBOARD selection, not the primary selection).
//
// Emptying it means taking the selection and offering nothing: QClipboard::clear() alone does
// nothing on X11 while another program owns the selection, so the program sets empty data.
// Qt reads another program's clipboard synchronously and waits up to five seconds for each
// answer; on X11 the owner is first asked on a connection of our own, with a deadline of
// about 50 ms, and an owner that does not answer is treated as offering no text. Its content
// still counts, so the poll takes the clipboard from it (which needs no answer).
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <thread>

#include "platform/common/clipboard_retry.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/x11_owner_probe.h"

namespace {

constexpr char kPasswordManagerHint[] = "x-kde-passwordManagerHint";

QClipboard& SystemClipboard() { return *QGuiApplication::clipboard(); }

const QMimeData* Content() { return SystemClipboard().mimeData(QClipboard::Clipboard); }

bool IsSecret(const QMimeData& content) {
  return content.hasFormat(kPasswordManagerHint) && content.data(kPasswordManagerHint) == "secret";
}

bool HoldsNothing() {
  const QMimeData* content = Content();
  return content == nullptr || content->formats().isEmpty();
}

constexpr std::chrono::milliseconds kAnswerWithin = clipboard_retry::kAttempts * clipboard_retry::kPause;

}  // namespace

struct TClipboard::Impl {
  bool probeTried = false;
  std::unique_ptr<qt::X11OwnerProbe> probe;

  // Who holds the clipboard, as far as reading it goes.
  qt::SelectionOwner Owner() {
    if (SystemClipboard().ownsClipboard()) return qt::SelectionOwner::Answers;
    if (!probeTried) {
      probeTried = true;
      if (QGuiApplication::platformName() == QLatin1String("xcb")) probe = qt::X11OwnerProbe::Connect();
    }
    return probe == nullptr ? qt::SelectionOwner::Answers : probe->Ask(kAnswerWithin);
  }
};

TClipboard::TClipboard() : impl_(std::make_unique<Impl>()) {}
TClipboard::~TClipboard() = default;

bool TClipboard::HasText() {
  if (impl_->Owner() != qt::SelectionOwner::Answers) return false;
  const QMimeData* content = Content();
  return content != nullptr && content->hasText() && !IsSecret(*content);
}

std::u16string TClipboard::AsText() {
  if (!HasText()) return {};
  return qt::FromQString(Content()->text());
}

void TClipboard::Clear() {
  // Another program may take the selection back at the same moment; then try again.
  auto takeSelection = [] {
    SystemClipboard().setMimeData(new QMimeData, QClipboard::Clipboard);
    return HoldsNothing();
  };
  auto pause = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
  if (!clipboard_retry::OpenWithRetry(takeSelection, pause))
    throw EClipboardError(u"Cannot open clipboard: another program holds the clipboard.");
}

int TClipboard::FormatCount() {
  switch (impl_->Owner()) {
    case qt::SelectionOwner::Nobody: return 0;
    case qt::SelectionOwner::Silent: return 1;  // something unreadable, but something
    case qt::SelectionOwner::Answers: break;
  }
  const QMimeData* content = Content();
  return content == nullptr ? 0 : static_cast<int>(content->formats().size());
}

TClipboard* Clipboard() {
  static TClipboard clipboard;
  return &clipboard;
}
