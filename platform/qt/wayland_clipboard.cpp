#include "platform/qt/wayland_clipboard.h"

#include <poll.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/utf.h"
#include "platform/common/clipboard_retry.h"
#include "platform/qt/incoming_text.h"
#include "platform/qt/wayland_data_control.h"
#include "platform/qt/x11_clipboard_channel.h"

namespace qt {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::string_view kPasswordManagerHint = "x-kde-passwordManagerHint";
constexpr std::string_view kSecret = "secret";

// How long the compositor may take to confirm that the clipboard is empty, and to answer at all
// when the program starts.
constexpr milliseconds kConfirmWithin = clipboard_retry::kAttempts * clipboard_retry::kPause;
constexpr milliseconds kConnectWithin{500};

// The text types programs offer, in the order they are preferred.
using Encoding = IncomingText::Encoding;
struct TextType {
  std::string_view mimeType;
  Encoding encoding;
};
constexpr TextType kTextTypes[] = {
    {"text/plain;charset=utf-8", Encoding::Utf8},
    {"UTF8_STRING", Encoding::Utf8},
    {"text/plain", Encoding::Utf8},
    {"STRING", Encoding::Latin1},  // ICCCM: ISO Latin-1
    {"TEXT", Encoding::Utf8},
};

bool SameType(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// The offered type that names `wanted`, exactly as the owner spelled it.
std::optional<std::string> Offered(const wayland::Selection& selection, std::string_view wanted) {
  for (const std::string& type : selection.mimeTypes)
    if (SameType(type, wanted)) return type;
  return std::nullopt;
}

std::u16string Utf16(const std::string& text) { return clipstock::utf::FromUtf8Lenient(text); }

class WaylandChannel final : public ClipboardChannel {
 public:
  WaylandChannel(std::unique_ptr<wayland::DataControl> control, std::unique_ptr<XwaylandClipboard> xwayland)
      : control_(std::move(control)),
        xwayland_(std::move(xwayland)),
        connectionNotifier_(control_->Fd(), QSocketNotifier::Read) {
    // Selections are announced as they happen; taking them as they come keeps the connection
    // drained and the current selection known.
    QObject::connect(&connectionNotifier_, &QSocketNotifier::activated, [this] {
      if (!control_->Dispatch()) connectionNotifier_.setEnabled(false);
    });
    timeLimit_.setSingleShot(true);
    QObject::connect(&timeLimit_, &QTimer::timeout, [this] { FailIfLate(); });
  }

  void StartRead() override {
    if (InFlight()) return;
    reading_ = {};
    readStarted_ = Clock::now();
    timeLimit_.start(kReadTimeLimit);
    const bool connected = control_->Dispatch();
    const wayland::Selection& selection = control_->Current();
    readGeneration_ = selection.generation;
    if (!connected) return Finish(ClipboardReading::Result::Failed, Utf16(control_->Failure()));
    if (!selection.present || selection.mimeTypes.empty()) return Finish(ClipboardReading::Result::Nothing);
    if (xwayland_ != nullptr) xwayland_->NoteOwner();
    if (auto marker = Offered(selection, kPasswordManagerHint)) return Transfer(Stage::Marker, *marker);
    AfterMarker();
  }

  void Wait(milliseconds budget) override {
    const auto until = Clock::now() + budget;
    while (InFlight() && !FailIfLate()) {
      const auto left = std::chrono::ceil<milliseconds>(until - Clock::now());
      if (left.count() <= 0) return;
      pollfd ready[] = {{pipe_.Get(), POLLIN, 0}, {control_->Fd(), POLLIN, 0}};
      if (poll(ready, 2, static_cast<int>(left.count())) <= 0) continue;
      if (ready[1].revents != 0 && !control_->Dispatch()) connectionNotifier_.setEnabled(false);
      if (ready[0].revents != 0) Receive();
    }
  }

  ClipboardReading Reading() const override { return reading_; }
  ClipboardReading TakeReading() override {  // a large text is not copied once more
    ClipboardReading taken = std::move(reading_);
    reading_ = {taken.result, {}, taken.copy};
    return taken;
  }

  Emptying EmptyIfUnchanged(std::u16string& failure) override {
    if (!readCompleted_ || InFlight()) return Emptying::LeftNewerCopy;
    if (!control_->Dispatch()) {
      failure = Utf16(control_->Failure());
      return Emptying::Failed;
    }
    if (control_->Current().generation != readGeneration_) return Emptying::LeftNewerCopy;
    if (!control_->Current().present) return Emptying::Emptied;
    if (!SetNoSelection(failure)) return Emptying::Failed;
    // Another program may have copied just after the clipboard was emptied.
    if (control_->Current().present) return Emptying::LeftNewerCopy;
    if (xwayland_ != nullptr) xwayland_->EmptyIfUnchanged();
    return Emptying::Emptied;
  }

  bool Empty(std::u16string& failure) override {
    if (!control_->Dispatch()) {
      failure = Utf16(control_->Failure());
      return false;
    }
    if (!control_->Current().present || HoldsSecret()) return true;
    return SetNoSelection(failure);
  }

 private:
  // Joining: the owner has handed everything over; the text is being put together.
  enum class Stage { None, Marker, Text, Joining };

  bool InFlight() const override { return stage_ != Stage::None; }

  // Whether the clipboard holds content marked secret, as its owner says within
  // kSecretCheckWithin; none of the content is read. False while a read is in flight.
  bool HoldsSecret() {
    if (InFlight()) return false;
    markerOnly_ = true;
    StartRead();
    Wait(kSecretCheckWithin);
    if (InFlight()) Finish(ClipboardReading::Result::Failed);
    return reading_.result == ClipboardReading::Result::Secret;
  }

  bool SetNoSelection(std::u16string& failure) {
    std::string why;
    if (control_->SetNoSelection(kConfirmWithin, why)) return true;
    failure = Utf16(why);
    return false;
  }

  void ReadText() {
    const wayland::Selection& selection = control_->Current();
    for (const TextType& type : kTextTypes) {
      if (auto offered = Offered(selection, type.mimeType)) {
        encoding_ = type.encoding;
        return Transfer(Stage::Text, *offered);
      }
    }
    Finish(ClipboardReading::Result::Other);
  }

  // Not secret: the text is next, unless only the marker was asked for.
  void AfterMarker() {
    if (markerOnly_) return Finish(ClipboardReading::Result::Other);
    ReadText();
  }

  // Asks the owner for its content as `mimeType`; it arrives on the pipe as the owner writes.
  void Transfer(Stage stage, const std::string& mimeType) {
    std::string why;
    pipe_ = control_->Receive(mimeType, why);
    if (!pipe_) return Finish(ClipboardReading::Result::Failed, Utf16(why));
    stage_ = stage;
    received_.clear();
    receivedBytes_ = 0;
    text_.Clear();
    pipeNotifier_ = std::make_unique<QSocketNotifier>(pipe_.Get(), QSocketNotifier::Read);
    QObject::connect(pipeNotifier_.get(), &QSocketNotifier::activated, [this] { Receive(); });
  }

  // Takes what the owner has written so far, without waiting for more.
  void Receive() {
    // A little at a time, so a large copy leaves the window room to answer between the chunks.
    constexpr std::size_t kChunk = std::size_t{64} * 1024, kChunksAtOnce = 16;
    char chunk[kChunk];
    for (std::size_t i = 0; InFlight() && i < kChunksAtOnce; ++i) {
      const ssize_t got = read(pipe_.Get(), chunk, sizeof chunk);
      if (got > 0) {
        receivedBytes_ += static_cast<std::size_t>(got);
        if (receivedBytes_ > kReadSizeLimit)
          return Finish(
              ClipboardReading::Result::Failed,
              u"the clipboard's content is larger than " + Utf16(std::to_string(kReadSizeLimit >> 20)) + u" MB.");
        // The text is decoded as it comes, so that nothing long is left for its end.
        const std::string_view piece(chunk, static_cast<std::size_t>(got));
        if (stage_ == Stage::Text) text_.Append(piece, encoding_);
        else received_.append(piece);
      } else if (got == 0) {
        return TransferComplete();
      } else if (errno == EAGAIN || errno == EINTR) {
        return;
      } else {
        return Finish(ClipboardReading::Result::Failed,
                      u"the clipboard's content could not be received: " + Utf16(std::strerror(errno)) + u".");
      }
    }
  }

  void TransferComplete() {
    if (stage_ == Stage::Marker) {
      if (received_ == kSecret) return Finish(ClipboardReading::Result::Secret);
      DropPipe();
      return AfterMarker();
    }
    stage_ = Stage::Joining;
    DropPipe();
    timeLimit_.stop();  // the owner is done: the time limit is its
    text_.Take(timeLimit_,
               [this](std::u16string text) { Finish(ClipboardReading::Result::Text, std::move(text)); });
  }

  // Closes the transfer's pipe (a late owner writes into a closed pipe). Its notifier may be the
  // one whose signal is being handled, so it goes later.
  void DropPipe() {
    if (pipeNotifier_ != nullptr) {
      pipeNotifier_->setEnabled(false);
      pipeNotifier_.release()->deleteLater();
    }
    pipe_ = {};
  }

  // Gives up a read that has gone on too long; true when it did.
  bool FailIfLate() {
    if (!InFlight() || stage_ == Stage::Joining || Clock::now() - readStarted_ < kReadTimeLimit) return false;
    Finish(ClipboardReading::Result::Failed,
           u"the program that holds the clipboard did not hand over its content within " +
               Utf16(std::to_string(kReadTimeLimit.count() / 1000)) + u" seconds.");
    return true;
  }

  void Finish(ClipboardReading::Result result, std::u16string text = {}) {
    stage_ = Stage::None;
    DropPipe();
    std::string().swap(received_);
    text_.Clear();
    timeLimit_.stop();
    markerOnly_ = false;
    reading_ = {result, std::move(text), readGeneration_};
    readCompleted_ = true;
  }

  std::unique_ptr<wayland::DataControl> control_;
  std::unique_ptr<XwaylandClipboard> xwayland_;  // nullptr without an Xwayland
  QSocketNotifier connectionNotifier_;
  QTimer timeLimit_;

  // The latest read.
  ClipboardReading reading_;
  bool readCompleted_ = false;
  std::uint64_t readGeneration_ = 0;
  Clock::time_point readStarted_;
  Stage stage_ = Stage::None;
  bool markerOnly_ = false;  // the read asks whether the content is secret, no more
  Encoding encoding_ = Encoding::Utf8;
  wayland::UniqueFd pipe_;
  std::unique_ptr<QSocketNotifier> pipeNotifier_;
  std::string received_;  // the marker's content
  std::size_t receivedBytes_ = 0;
  IncomingText text_;
};

}  // namespace

std::unique_ptr<ClipboardChannel> ConnectWaylandChannel() {
  std::string whyNot;
  auto control = wayland::DataControl::Connect(kConnectWithin, whyNot);
  if (control == nullptr) return nullptr;
  return std::make_unique<WaylandChannel>(std::move(control), ConnectXwaylandClipboard());
}

}  // namespace qt
