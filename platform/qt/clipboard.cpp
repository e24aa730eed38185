// The desktop's clipboard, reached through one clipboard channel (see clipboard_channel.h),
// chosen when the clipboard is first used: on X11 a connection of this program's own that never
// waits for the clipboard's owner; elsewhere Qt's own clipboard.
//
// A read that its channel cannot finish within about 50 ms goes on behind the event loop; the
// ticks meanwhile find it Pending, and the first tick after it completes gets its result.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cstdint>
#include <optional>
#include <thread>

#include "platform/common/clipboard_retry.h"
#include "platform/qt/backend.h"
#include "platform/qt/clipboard_channel.h"
#include "platform/qt/wayland_clipboard.h"
#include "platform/qt/x11_clipboard_channel.h"

namespace {

constexpr char kPasswordManagerHint[] = "x-kde-passwordManagerHint";
// How long one Read waits for an owner, so that a prompt owner's copy is handled on its tick.
// With the clear that follows (about 10 ms), a tick holds the window for about 50 ms at most.
constexpr std::chrono::milliseconds kWaitPerRead{35};
// A read that completed with nobody asking for this long (monitoring was paused meanwhile)
// says nothing of the clipboard now: a new read starts instead.
constexpr std::chrono::seconds kStaleAfter{1};

QClipboard& SystemClipboard() { return *QGuiApplication::clipboard(); }

// Qt's own clipboard, for the platforms that have no channel of their own (the offscreen
// platform of the tests, among others). Qt reads synchronously there.
class QtClipboardChannel final : public qt::ClipboardChannel {
 public:
  QtClipboardChannel() {
    QObject::connect(&SystemClipboard(), &QClipboard::dataChanged, &context_, [this] { ++changes_; });
  }

  void StartRead() override {
    using Result = qt::ClipboardReading::Result;
    changesAtRead_ = changes_;
    haveRead_ = true;
    const QMimeData* content = SystemClipboard().mimeData(QClipboard::Clipboard);
    if (content == nullptr || content->formats().isEmpty()) reading_ = {Result::Nothing, {}};
    else if (content->hasFormat(kPasswordManagerHint) && content->data(kPasswordManagerHint) == "secret")
      reading_ = {Result::Secret, {}};
    else if (content->hasText()) reading_ = {Result::Text, qt::FromQString(content->text())};
    else reading_ = {Result::Other, {}};
  }
  void Wait(std::chrono::milliseconds) override {}
  qt::ClipboardReading Reading() const override { return reading_; }

  Emptying EmptyIfUnchanged(std::u16string& failure) override {
    if (!haveRead_ || changes_ != changesAtRead_) return Emptying::LeftNewerCopy;
    return Empty(failure) ? Emptying::Emptied : Emptying::Failed;
  }

  // Takes the clipboard and offers nothing: QClipboard::clear() alone does nothing while
  // another program owns the clipboard. Another program may take it back at the same moment;
  // then try again.
  bool Empty(std::u16string& failure) override {
    const QMimeData* held = SystemClipboard().mimeData(QClipboard::Clipboard);
    if (held != nullptr && held->data(kPasswordManagerHint) == "secret") return true;
    auto takeClipboard = [] {
      SystemClipboard().setMimeData(new QMimeData, QClipboard::Clipboard);
      const QMimeData* content = SystemClipboard().mimeData(QClipboard::Clipboard);
      return content == nullptr || content->formats().isEmpty();
    };
    auto pause = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
    if (clipboard_retry::OpenWithRetry(takeClipboard, pause)) return true;
    failure = u"another program holds the clipboard.";
    return false;
  }

 private:
  QObject context_;
  unsigned long changes_ = 0;
  unsigned long changesAtRead_ = 0;
  bool haveRead_ = false;
  qt::ClipboardReading reading_;
};

// The one place that decides how this program reaches the clipboard.
std::unique_ptr<qt::ClipboardChannel> ChooseClipboardChannel() {
  const QString platform = QGuiApplication::platformName();
  // On a desktop (not offscreen), a Wayland compositor with data-control lets the clipboard be
  // read whatever window has the focus.
  if (platform == QLatin1String("xcb") || platform == QLatin1String("wayland")) {
    if (auto wayland = qt::ConnectWaylandChannel()) return wayland;
  }
  if (platform == QLatin1String("xcb")) {
    if (auto x11 = qt::ConnectX11ClipboardChannel()) return x11;
  }
  return std::make_unique<QtClipboardChannel>();
}

[[noreturn]] void RaiseClipboardError(const std::u16string& why) {
  throw EClipboardError(u"Cannot open clipboard: " + why);
}

}  // namespace

struct TClipboard::Impl {
  std::unique_ptr<qt::ClipboardChannel> channel;
  const QCoreApplication* channelApplication = nullptr;  // the channel lives on its event loop
  bool readInFlight = false;                             // a read was started and its result not handed out yet
  std::chrono::steady_clock::time_point lastAsked;
  std::optional<std::uint64_t> copyReportedFailed;  // the copy whose failed read was reported last

  qt::ClipboardChannel& Channel() {
    if (channel == nullptr || channelApplication != QCoreApplication::instance()) {
      channel.reset();
      channel = ChooseClipboardChannel();
      channelApplication = QCoreApplication::instance();
      readInFlight = false;
      copyReportedFailed.reset();
    }
    return *channel;
  }
};

TClipboard::TClipboard() : impl_(std::make_unique<Impl>()) {}
TClipboard::~TClipboard() = default;

TClipboard::TReading TClipboard::Read() {
  using Result = qt::ClipboardReading::Result;
  qt::ClipboardChannel& channel = impl_->Channel();
  const auto now = std::chrono::steady_clock::now();
  if (impl_->readInFlight && now - impl_->lastAsked > kStaleAfter && !channel.InFlight())
    impl_->readInFlight = false;
  impl_->lastAsked = now;
  if (!impl_->readInFlight) {
    channel.StartRead();
    impl_->readInFlight = true;
  }
  // When this program holds the clipboard itself, it can only answer once this returns.
  if (!SystemClipboard().ownsClipboard()) channel.Wait(kWaitPerRead);
  if (channel.InFlight()) return {TContent::Pending, {}};
  qt::ClipboardReading reading = channel.TakeReading();
  impl_->readInFlight = false;
  switch (reading.result) {
    case Result::InFlight: break;
    case Result::Nothing: return {TContent::Nothing, {}};
    case Result::Secret: return {TContent::Secret, {}};
    case Result::Text: return {TContent::Text, std::move(reading.text)};
    case Result::Other: return {TContent::Other, {}};
    case Result::Failed:
      // One report for one copy: its owner may never hand it over, and a report a tick would
      // bury the window. The next tick still tries again.
      if (impl_->copyReportedFailed == reading.copy) return {TContent::Pending, {}};
      impl_->copyReportedFailed = reading.copy;
      RaiseClipboardError(reading.text);
  }
  return {TContent::Pending, {}};
}

bool TClipboard::ClearIfUnchanged() {
  std::u16string failure;
  switch (impl_->Channel().EmptyIfUnchanged(failure)) {
    case qt::ClipboardChannel::Emptying::Emptied: return true;
    case qt::ClipboardChannel::Emptying::LeftNewerCopy: return false;
    case qt::ClipboardChannel::Emptying::Failed: break;
  }
  RaiseClipboardError(failure);
}

void TClipboard::Clear() {
  std::u16string failure;
  if (!impl_->Channel().Empty(failure)) RaiseClipboardError(failure);
}

TClipboard* Clipboard() {
  static TClipboard clipboard;
  return &clipboard;
}
