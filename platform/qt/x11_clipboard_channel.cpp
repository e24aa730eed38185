#include "platform/qt/x11_clipboard_channel.h"

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/utf.h"
#include "platform/common/clipboard_retry.h"

namespace qt {
namespace {

using Clock = std::chrono::steady_clock;

// The report texts of failed reads and clears (after "Cannot open clipboard: ").
constexpr std::u16string_view kTooSlow =
    u"the program that holds the clipboard did not hand over its content within 2 seconds.";
constexpr std::u16string_view kTooLarge = u"the clipboard's content is larger than 256 MB.";
constexpr std::u16string_view kRefused = u"the program that holds the clipboard refused to hand over its text.";
constexpr std::u16string_view kConnectionLost = u"the connection to the X display was lost.";
constexpr std::u16string_view kTakenBack = u"another program took the clipboard back at once.";
static_assert(kReadTimeLimit == std::chrono::seconds(2) && kReadSizeLimit == std::size_t{256} << 20,
              "the report texts name the limits");

template <class T>
struct Freed {
  T* reply;
  explicit Freed(T* r) : reply(r) {}
  ~Freed() { std::free(reply); }
  Freed(const Freed&) = delete;
  Freed& operator=(const Freed&) = delete;
  T* operator->() const { return reply; }
  explicit operator bool() const { return reply != nullptr; }
};

struct Atoms {
  xcb_atom_t clipboard, targets, multiple, timestamp, saveTargets, deleteTarget, incr, utf8String, text,
      textPlainUtf8, textPlain, passwordManagerHint, property, timeProperty;
};

// The targets every owner may list that say nothing about what it holds.
bool IsBookkeeping(const Atoms& a, xcb_atom_t target) {
  return target == a.targets || target == a.multiple || target == a.timestamp || target == a.saveTargets ||
         target == a.deleteTarget;
}

xcb_atom_t Intern(xcb_connection_t* xcb, std::string_view name);

class X11ClipboardChannel final : public ClipboardChannel {
 public:
  X11ClipboardChannel(xcb_connection_t* xcb, xcb_window_t root, Atoms atoms, int xfixesEvent)
      : xcb_(xcb), root_(root), atoms_(atoms), xfixesEvent_(xfixesEvent) {
    owner_ = xcb_generate_id(xcb_);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(xcb_, XCB_COPY_FROM_PARENT, owner_, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    if (xfixesEvent_ >= 0) {
      xcb_xfixes_select_selection_input(xcb_, owner_, atoms_.clipboard,
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                            XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                            XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    }
    xcb_flush(xcb_);
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(xcb_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { Dispatch(); });
    more_.setSingleShot(true);
    QObject::connect(&more_, &QTimer::timeout, &more_, [this] { Dispatch(); });
    deadline_.setSingleShot(true);
    QObject::connect(&deadline_, &QTimer::timeout, &deadline_, [this] {
      if (stage_ != Stage::Idle) Finish(ClipboardReading::Result::Failed, std::u16string(kTooSlow));
    });
  }

  ~X11ClipboardChannel() override {
    notifier_.reset();
    xcb_disconnect(xcb_);
  }

  void StartRead() override {
    if (stage_ != Stage::Idle) return;
    Dispatch();
    const xcb_window_t owner = CurrentOwner();
    readOwner_ = owner;
    ownerChangesAtRead_ = ownerChanges_;
    haveRead_ = true;
    if (Broken()) return Finish(ClipboardReading::Result::Failed, std::u16string(kConnectionLost));
    // No owner, or this program's own emptiness: nothing to read.
    if (owner == XCB_NONE || owner == owner_) return Finish(ClipboardReading::Result::Nothing, {});
    if (KeptOfASecret(owner)) return Finish(ClipboardReading::Result::Secret, {});
    secretOwner_ = XCB_NONE;  // until this read finds the marker
    secretKeptAt_.reset();

    // A window of its own for each read: nothing an owner sends to a read given up on can be
    // mistaken for a later read's.
    requestor_ = xcb_generate_id(xcb_);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(xcb_, XCB_COPY_FROM_PARENT, requestor_, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    reading_ = {};
    started_ = Clock::now();
    deadline_.start(kReadTimeLimit);
    Ask(Stage::Targets, atoms_.targets);
  }

  void Wait(std::chrono::milliseconds budget) override {
    const Clock::time_point until = Clock::now() + budget;
    for (;;) {
      Dispatch();
      if (stage_ == Stage::Idle) return;
      const Clock::time_point now = Clock::now();
      if (now - started_ >= kReadTimeLimit)
        return Finish(ClipboardReading::Result::Failed, std::u16string(kTooSlow));
      if (now >= until) return;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
      pollfd fd{xcb_get_file_descriptor(xcb_), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(left));
    }
  }

  ClipboardReading Reading() const override { return reading_; }
  bool InFlight() const override {
    return stage_ != Stage::Idle || reading_.result == ClipboardReading::Result::InFlight;
  }
  ClipboardReading TakeReading() override {
    ClipboardReading taken = std::move(reading_);
    reading_ = {taken.result, {}};
    return taken;
  }

  Emptying EmptyIfUnchanged(std::u16string& failure) override {
    if (!haveRead_ || stage_ != Stage::Idle) return Emptying::LeftNewerCopy;
    const xcb_timestamp_t now = ServerTime();  // before the check: a copy after it is newer
    if (!StillHoldsLastRead()) return Emptying::LeftNewerCopy;
    return Claim(now, /*newerCopyWins=*/true, failure);
  }

  bool Empty(std::u16string& failure) override {
    return Claim(ServerTime(), /*newerCopyWins=*/false, failure) == Emptying::Emptied;
  }

  // For XwaylandClipboard: the owner now stands for a read, without reading; whether it is
  // another X11 program (not this one, and not the compositor, whose X11 window manager's
  // windows stand in for the Wayland clipboard's copies).
  bool NoteOwnerWithoutReading() {
    if (stage_ != Stage::Idle) return false;
    readOwner_ = CurrentOwner();
    ownerChangesAtRead_ = ownerChanges_;
    haveRead_ = true;
    return readOwner_ != XCB_NONE && readOwner_ != owner_ && !OfTheWindowManager(readOwner_);
  }

 private:
  // Whether `window` is a window of the window manager's X connection (resource ids carry
  // their client's base), found through the window it names on the root.
  bool OfTheWindowManager(xcb_window_t window) {
    const xcb_atom_t check = Intern(xcb_, "_NET_SUPPORTING_WM_CHECK");
    if (check == XCB_NONE) return false;
    Freed<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(xcb_, xcb_get_property(xcb_, 0, root_, check, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!reply || xcb_get_property_value_length(reply.reply) < 4) return false;
    xcb_window_t manager = XCB_NONE;
    std::memcpy(&manager, xcb_get_property_value(reply.reply), 4);
    const uint32_t clientBits = ~xcb_get_setup(xcb_)->resource_id_mask;
    return manager != XCB_NONE && (manager & clientBits) == (window & clientBits);
  }

  // Whether `owner` holds what the desktop kept of a copy marked secret: GNOME's window
  // manager (Mutter) takes the clipboard over when the program that copied quits, with the
  // text but without the marker. It is the window manager's copy while the secret's owner is
  // gone, until the clipboard changes owner again (a new copy: under Mutter's Wayland, a
  // Wayland program's copy is the window manager's too).
  bool KeptOfASecret(xcb_window_t owner) {
    if (secretOwner_ == XCB_NONE || owner == secretOwner_) return false;
    if (secretKeptAt_) return *secretKeptAt_ == ownerChanges_;
    if (!OfTheWindowManager(owner)) return false;
    Freed<xcb_get_window_attributes_reply_t> secretOwnerThere(
        xcb_get_window_attributes_reply(xcb_, xcb_get_window_attributes(xcb_, secretOwner_), nullptr));
    if (secretOwnerThere) return false;
    secretKeptAt_ = ownerChanges_;
    return true;
  }

  enum class Stage { Idle, Targets, Hint, Text, Incremental };

  bool Broken() const { return xcb_connection_has_error(xcb_) != 0; }

  // Handles the events that have arrived. Called by the notifier, and by every operation before
  // it returns, since a reply waited for may have brought events along that the notifier will
  // not announce again. An owner that sends fast could keep it busy for ever: after a slice of
  // kDispatchSlice it lets the event loop run and goes on from a zero timer.
  void Dispatch() {
    const Clock::time_point until = Clock::now() + kDispatchSlice;
    while (xcb_generic_event_t* event = xcb_poll_for_event(xcb_)) {
      Handle(*event);
      std::free(event);
      if (Clock::now() >= until) {
        if (!more_.isActive()) more_.start(0);
        break;
      }
    }
    if (Broken()) {
      notifier_->setEnabled(false);
      if (stage_ != Stage::Idle) Finish(ClipboardReading::Result::Failed, std::u16string(kConnectionLost));
    }
  }

  void Handle(const xcb_generic_event_t& event) {
    const int type = event.response_type & 0x7f;
    if (xfixesEvent_ >= 0 && type == xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
      const auto& e = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
      ++ownerChanges_;
      if (e.owner == owner_) sawOwnClaim_ = true;
      return;
    }
    switch (type) {
      case XCB_SELECTION_NOTIFY: {
        const auto& e = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
        if (stage_ != Stage::Idle && e.requestor == requestor_ && e.selection == atoms_.clipboard &&
            e.target == asked_)
          Answered(e.property != XCB_NONE);
        return;
      }
      case XCB_PROPERTY_NOTIFY: {
        const auto& e = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        if (e.window == owner_ && e.atom == atoms_.timeProperty) {
          serverTime_ = e.time;
        } else if (stage_ == Stage::Incremental && e.window == requestor_ && e.atom == atoms_.property &&
                   e.state == XCB_PROPERTY_NEW_VALUE) {
          NextPiece();
        }
        return;
      }
      case XCB_SELECTION_REQUEST: Serve(reinterpret_cast<const xcb_selection_request_event_t&>(event)); return;
      default: return;  // errors of abandoned requests, and whatever else the server sends
    }
  }

  // --- reading

  void Ask(Stage stage, xcb_atom_t target) {
    stage_ = stage;
    asked_ = target;
    xcb_convert_selection(xcb_, requestor_, atoms_.clipboard, target, atoms_.property, XCB_CURRENT_TIME);
    xcb_flush(xcb_);
  }

  struct Property {
    xcb_atom_t type = XCB_NONE;
    uint8_t format = 0;
    std::string_view bytes;
    xcb_get_property_reply_t* reply = nullptr;
    Property() = default;
    ~Property() { std::free(reply); }
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;
  };

  // Takes the answer off the requestor window (deleting it, which lets an incremental transfer
  // go on). Round trip to the X server only.
  bool TakeProperty(Property& p) {
    xcb_get_property_cookie_t cookie =
        xcb_get_property(xcb_, 1, requestor_, atoms_.property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                         static_cast<uint32_t>(kReadSizeLimit / 4 + 1));
    p.reply = xcb_get_property_reply(xcb_, cookie, nullptr);
    if (p.reply == nullptr) return false;
    p.type = p.reply->type;
    p.format = p.reply->format;
    const int length = xcb_get_property_value_length(p.reply);
    p.bytes = std::string_view(static_cast<const char*>(xcb_get_property_value(p.reply)),
                               static_cast<std::size_t>(std::max(length, 0)));
    return true;
  }

  void Answered(bool gotProperty) {
    if (!gotProperty) return Refused();
    Property p;
    if (!TakeProperty(p)) return Finish(ClipboardReading::Result::Failed, std::u16string(kConnectionLost));
    switch (stage_) {
      case Stage::Targets: return GotTargets(p);
      case Stage::Hint:
        if (p.bytes == "secret") {
          secretOwner_ = readOwner_;
          return Finish(ClipboardReading::Result::Secret, {});
        }
        return AskNextText();
      case Stage::Text:
        if (p.type == atoms_.incr) {
          // The value is a lower bound of the size to come.
          if (p.format == 32 && p.bytes.size() >= 4) {
            uint32_t announced = 0;
            std::memcpy(&announced, p.bytes.data(), 4);
            if (announced > kReadSizeLimit) return TooLarge();
          }
          stage_ = Stage::Incremental;
          textType_ = XCB_NONE;
          received_ = 0;
          return;
        }
        textType_ = p.type;
        received_ = p.bytes.size();
        Decode(p.bytes);
        return Complete();
      case Stage::Incremental:
      case Stage::Idle: return;
    }
  }

  // The owner answered without handing anything over.
  void Refused() {
    switch (stage_) {
      case Stage::Targets: return Finish(ClipboardReading::Result::Other, {});  // something, unreadable
      case Stage::Hint:                                                         // no marker: not secret
      case Stage::Text: return AskNextText();
      case Stage::Incremental:
      case Stage::Idle: return;
    }
  }

  void GotTargets(const Property& p) {
    // A list of formats in any other form says nothing readable, but the owner holds something.
    if ((p.type != XCB_ATOM_ATOM && p.type != atoms_.targets) || p.format != 32 || p.bytes.size() % 4 != 0)
      return Finish(ClipboardReading::Result::Other, {});
    std::vector<xcb_atom_t> offered(p.bytes.size() / 4);
    std::memcpy(offered.data(), p.bytes.data(), offered.size() * 4);
    auto offers = [&](xcb_atom_t target) {
      return std::find(offered.begin(), offered.end(), target) != offered.end();
    };
    textTargets_.clear();
    const xcb_atom_t preferred[] = {atoms_.utf8String, atoms_.textPlainUtf8, XCB_ATOM_STRING, atoms_.text,
                                    atoms_.textPlain};
    for (xcb_atom_t target : preferred)
      if (target != XCB_NONE && offers(target)) textTargets_.push_back(target);
    if (std::all_of(offered.begin(), offered.end(), [&](xcb_atom_t t) { return IsBookkeeping(atoms_, t); }))
      return Finish(ClipboardReading::Result::Nothing, {});
    if (textTargets_.empty()) return Finish(ClipboardReading::Result::Other, {});
    if (offers(atoms_.passwordManagerHint)) return Ask(Stage::Hint, atoms_.passwordManagerHint);
    AskNextText();
  }

  void AskNextText() {
    if (textTargets_.empty()) return Finish(ClipboardReading::Result::Failed, std::u16string(kRefused));
    const xcb_atom_t target = textTargets_.front();
    textTargets_.erase(textTargets_.begin());
    Ask(Stage::Text, target);
  }

  void NextPiece() {
    Property p;
    if (!TakeProperty(p)) return Finish(ClipboardReading::Result::Failed, std::u16string(kConnectionLost));
    if (p.bytes.empty()) return Complete();  // the empty piece ends the transfer
    if (textType_ == XCB_NONE) textType_ = p.type;
    received_ += p.bytes.size();
    if (received_ > kReadSizeLimit) return TooLarge();
    Decode(p.bytes);
  }

  // Decodes each piece as it arrives, so that nothing long is left for the end. A UTF-8
  // sequence cut between two pieces waits in carry_ for the rest.
  void Decode(std::string_view bytes) {
    std::u16string piece;
    if (textType_ == XCB_ATOM_STRING) {  // ISO Latin-1
      piece.reserve(bytes.size());
      for (char c : bytes) piece += static_cast<char16_t>(static_cast<unsigned char>(c));
    } else {
      std::string joined;
      if (!carry_.empty()) {
        joined = carry_ + std::string(bytes);
        bytes = joined;
      }
      const std::size_t whole = WholeUtf8Prefix(bytes);
      piece = clipstock::utf::FromUtf8Lenient(bytes.substr(0, whole));
      carry_.assign(bytes.substr(whole));
    }
    pieces_.push_back(std::move(piece));
  }

  // The length of the longest prefix of `bytes` that does not end inside a UTF-8 sequence.
  static std::size_t WholeUtf8Prefix(std::string_view bytes) {
    const std::size_t n = bytes.size();
    for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
      const auto b = static_cast<unsigned char>(bytes[n - back]);
      if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
      const std::size_t length = b < 0x80             ? 1
                                 : (b & 0xE0) == 0xC0 ? 2
                                 : (b & 0xF0) == 0xE0 ? 3
                                 : (b & 0xF8) == 0xF0 ? 4
                                                      : 1;
      return length > back ? n - back : n;
    }
    return n;
  }

  void TooLarge() { Finish(ClipboardReading::Result::Failed, std::u16string(kTooLarge)); }

  void Complete() {
    if (!carry_.empty()) pieces_.push_back(clipstock::utf::FromUtf8Lenient(carry_));
    std::u16string text;
    if (pieces_.size() == 1) {
      text = std::move(pieces_.front());
    } else {
      std::size_t length = 0;
      for (const std::u16string& piece : pieces_) length += piece.size();
      text.reserve(length);
      for (std::u16string& piece : pieces_) {
        text += piece;
        std::u16string().swap(piece);
      }
    }
    Finish(ClipboardReading::Result::Text, std::move(text));
  }

  void Finish(ClipboardReading::Result result, std::u16string text) {
    if (requestor_ != XCB_NONE) {
      // An owner that was given up on may still answer one day; its window stays a while, so
      // that the answer finds a window (some programs end on the error of a missing one).
      if (result == ClipboardReading::Result::Failed) {
        retired_.push_back(requestor_);
        if (retired_.size() > kRetiredKept) {
          xcb_destroy_window(xcb_, retired_.front());
          retired_.erase(retired_.begin());
        }
      } else {
        xcb_destroy_window(xcb_, requestor_);
      }
      xcb_flush(xcb_);
      requestor_ = XCB_NONE;
    }
    stage_ = Stage::Idle;
    deadline_.stop();
    // Gives the memory of a large transfer back at once.
    std::vector<std::u16string>().swap(pieces_);
    std::string().swap(carry_);
    textTargets_.clear();
    reading_ = {result, std::move(text)};
  }

  // --- who holds the clipboard, and taking it

  // The current owner; the events up to this moment are handled by the time it returns.
  xcb_window_t CurrentOwner() {
    Freed<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(xcb_, xcb_get_selection_owner(xcb_, atoms_.clipboard), nullptr));
    Dispatch();
    return reply ? reply->owner : XCB_NONE;
  }

  bool StillHoldsLastRead() {
    const xcb_window_t owner = CurrentOwner();
    return owner == readOwner_ && ownerChanges_ == ownerChangesAtRead_;
  }

  // The X server's time now: a property change on our own window reports it.
  xcb_timestamp_t ServerTime() {
    xcb_change_property(xcb_, XCB_PROP_MODE_APPEND, owner_, atoms_.timeProperty, XCB_ATOM_STRING, 8, 0, nullptr);
    Freed<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(xcb_, xcb_get_input_focus(xcb_), nullptr));
    Dispatch();  // the property's event came before the reply
    return serverTime_;
  }

  // Takes the clipboard with a current server time and offers nothing. A claim that the server
  // ignores (someone copied after `time`), or that another program follows at once with a
  // copy of its own, leaves that copy alone when newerCopyWins. The program whose content was
  // read taking the clipboard straight back is not a copy: it is tried again, and it is the
  // failure once every attempt has met it.
  Emptying Claim(xcb_timestamp_t time, bool newerCopyWins, std::u16string& failure) {
    for (int attempt = 1;; ++attempt) {
      sawOwnClaim_ = false;
      xcb_set_selection_owner(xcb_, owner_, atoms_.clipboard, time);
      xcb_window_t owner = CurrentOwner();
      if (owner == owner_) {
        // A program that takes the clipboard back does so within a moment.
        std::this_thread::sleep_for(clipboard_retry::kPause);
        owner = CurrentOwner();
      }
      if (owner == owner_) {
        claimTime_ = time;
        return Emptying::Emptied;
      }
      if (Broken()) {
        failure = kConnectionLost;
        return Emptying::Failed;
      }
      // Without XFixes an ignored claim looks like one taken back at once.
      const bool ignored = xfixesEvent_ >= 0 && !sawOwnClaim_;
      const bool takenBack = !ignored && owner == readOwner_;
      if (newerCopyWins && !takenBack) return Emptying::LeftNewerCopy;
      if (attempt == clipboard_retry::kAttempts) {
        failure = kTakenBack;
        return Emptying::Failed;
      }
      time = ServerTime();  // the settling above was the pause between attempts
    }
  }

  // What this program offers while it holds the clipboard: nothing but the list of its (no)
  // formats and the time it took the clipboard.
  void Serve(const xcb_selection_request_event_t& request) {
    xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
    // NOLINTNEXTLINE(bugprone-branch-clone): another owner's request and an unknown target are refused alike
    if (request.owner != owner_ || request.selection != atoms_.clipboard) {
      property = XCB_NONE;
    } else if (request.target == atoms_.targets) {
      const xcb_atom_t list[] = {atoms_.targets, atoms_.timestamp};
      xcb_change_property(xcb_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32, 2, list);
    } else if (request.target == atoms_.timestamp) {
      xcb_change_property(xcb_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER, 32, 1,
                          &claimTime_);
    } else {
      property = XCB_NONE;
    }
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    char wire[32] = {};
    static_assert(sizeof notify <= sizeof wire);
    std::memcpy(wire, &notify, sizeof notify);
    xcb_send_event(xcb_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, wire);
    xcb_flush(xcb_);
  }

  xcb_connection_t* xcb_;
  xcb_window_t root_;
  Atoms atoms_;
  int xfixesEvent_;                // the first event number of XFixes, or -1 without it
  xcb_window_t owner_ = XCB_NONE;  // takes the clipboard when emptying, and hears server times
  std::unique_ptr<QSocketNotifier> notifier_;
  static constexpr std::chrono::milliseconds kDispatchSlice{10};
  QTimer more_;  // events are left over from the latest slice
  QTimer deadline_;

  Stage stage_ = Stage::Idle;
  xcb_window_t requestor_ = XCB_NONE;
  static constexpr std::size_t kRetiredKept = 8;
  std::vector<xcb_window_t> retired_;  // the windows of reads given up on, oldest first
  xcb_atom_t asked_ = XCB_NONE;
  std::vector<xcb_atom_t> textTargets_;  // offered text formats not tried yet, best first
  xcb_atom_t textType_ = XCB_NONE;
  std::size_t received_ = 0;            // bytes of text so far
  std::vector<std::u16string> pieces_;  // the text so far, decoded
  std::string carry_;                   // the start of a UTF-8 sequence the next piece ends
  Clock::time_point started_;
  ClipboardReading reading_;

  bool haveRead_ = false;
  xcb_window_t readOwner_ = XCB_NONE;
  xcb_window_t secretOwner_ = XCB_NONE;        // the owner of the latest copy found marked secret
  std::optional<unsigned long> secretKeptAt_;  // owner changes when the desktop's copy of it was found
  unsigned long ownerChanges_ = 0;             // XFixes' notices of a new owner
  unsigned long ownerChangesAtRead_ = 0;
  bool sawOwnClaim_ = false;
  xcb_timestamp_t serverTime_ = XCB_CURRENT_TIME;
  xcb_timestamp_t claimTime_ = XCB_CURRENT_TIME;
};

xcb_atom_t Intern(xcb_connection_t* xcb, std::string_view name) {
  Freed<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      xcb, xcb_intern_atom(xcb, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr));
  return reply ? reply->atom : XCB_NONE;
}

// The first event number of XFixes (version 1 or later), or -1.
int XFixesEvents(xcb_connection_t* xcb) {
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(xcb, &xcb_xfixes_id);
  if (extension == nullptr || extension->present == 0) return -1;
  Freed<xcb_xfixes_query_version_reply_t> version(
      xcb_xfixes_query_version_reply(xcb, xcb_xfixes_query_version(xcb, 5, 0), nullptr));
  if (!version || version->major_version < 1) return -1;
  return extension->first_event;
}

class X11BesideWayland final : public XwaylandClipboard {
 public:
  explicit X11BesideWayland(std::unique_ptr<X11ClipboardChannel> x11) : x11_(std::move(x11)) {}

  void NoteOwner() override { x11ProgramsCopy_ = x11_->NoteOwnerWithoutReading(); }

  void EmptyIfUnchanged() override {
    if (!x11ProgramsCopy_) return;
    x11ProgramsCopy_ = false;
    // The Wayland clipboard is empty already: a claim here that fails (the X11 program takes
    // its copy straight back) is left for the next tick's read to meet, not reported twice.
    std::u16string failure;
    x11_->EmptyIfUnchanged(failure);
  }

 private:
  std::unique_ptr<X11ClipboardChannel> x11_;
  bool x11ProgramsCopy_ = false;
};

}  // namespace

std::unique_ptr<ClipboardChannel> ConnectX11ClipboardChannel() {
  int screenNumber = 0;
  xcb_connection_t* xcb = xcb_connect(nullptr, &screenNumber);
  auto fail = [xcb] {
    xcb_disconnect(xcb);
    return nullptr;
  };
  if (xcb_connection_has_error(xcb) != 0) return fail();
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(xcb));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) return fail();
  Atoms a{};
  a.clipboard = Intern(xcb, "CLIPBOARD");
  a.targets = Intern(xcb, "TARGETS");
  a.multiple = Intern(xcb, "MULTIPLE");
  a.timestamp = Intern(xcb, "TIMESTAMP");
  a.saveTargets = Intern(xcb, "SAVE_TARGETS");
  a.deleteTarget = Intern(xcb, "DELETE");
  a.incr = Intern(xcb, "INCR");
  a.utf8String = Intern(xcb, "UTF8_STRING");
  a.text = Intern(xcb, "TEXT");
  a.textPlainUtf8 = Intern(xcb, "text/plain;charset=utf-8");
  a.textPlain = Intern(xcb, "text/plain");
  a.passwordManagerHint = Intern(xcb, "x-kde-passwordManagerHint");
  a.property = Intern(xcb, "CLIPSTOCK_SELECTION");
  a.timeProperty = Intern(xcb, "CLIPSTOCK_TIME");
  if (a.clipboard == XCB_NONE || a.targets == XCB_NONE || a.incr == XCB_NONE || a.property == XCB_NONE ||
      a.timeProperty == XCB_NONE)
    return fail();
  return std::make_unique<X11ClipboardChannel>(xcb, screens.data->root, a, XFixesEvents(xcb));
}

std::unique_ptr<XwaylandClipboard> ConnectXwaylandClipboard() {
  std::unique_ptr<ClipboardChannel> channel = ConnectX11ClipboardChannel();
  if (channel == nullptr) return nullptr;
  return std::make_unique<X11BesideWayland>(
      std::unique_ptr<X11ClipboardChannel>(static_cast<X11ClipboardChannel*>(channel.release())));
}

}  // namespace qt
