// The desktop's clipboard (on X11 the CLIPBOARD selection, not the primary selection).
//
// Emptying it means taking the selection and offering nothing: QClipboard::clear() alone does
// nothing on X11 while another program owns the selection, so the program sets empty data.
// Reading blocks until the owning program answers; Qt gives up on an owner that does not
// answer after its own timeout.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <thread>

#include "platform/common/clipboard_retry.h"
#include "platform/qt/qt_platform.h"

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

}  // namespace

TClipboard::TClipboard() : impl_(std::make_unique<Impl>()) {}
TClipboard::~TClipboard() = default;

bool TClipboard::HasText() {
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
  const QMimeData* content = Content();
  return content == nullptr ? 0 : static_cast<int>(content->formats().size());
}

TClipboard* Clipboard() {
  static TClipboard clipboard;
  return &clipboard;
}
