#include "platform/qt/x11_clipboard_channel.h"

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/common/clipboard_retry.h"
#include "platform/qt/incoming_text.h"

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

// A connection of its own to the display, and the root window of its screen; nullptr, with
// nothing left open, when there is none.
xcb_connection_t* ConnectToScreen(xcb_window_t& root) {
  int screenNumber = 0;
  xcb_connection_t* xcb = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(xcb) == 0) {
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(xcb));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem > 0) {
      root = screens.data->root;
      return xcb;
    }
  }
  xcb_disconnect(xcb);
  return nullptr;
}

// The window that holds the clipboard while this program keeps it empty, on a connection of its
// own, whose questions a thread of its own answers. Qt's clipboard asks the owner from the GUI
// thread and waits there for the answer (the text area's context menu asks whether there is text
// to paste, Ctrl+V asks for it): answered from the GUI thread's event loop, as the channel's own
// events are, the question would wait until Qt gave up, with the window frozen and the menu
// never shown.
class EmptyClipboardOwner {
 public:
  static std::unique_ptr<EmptyClipboardOwner> Connect(const Atoms& atoms) {
    xcb_window_t root = XCB_NONE;
    xcb_connection_t* xcb = ConnectToScreen(root);
    if (xcb == nullptr) return nullptr;
    return std::unique_ptr<EmptyClipboardOwner>(new EmptyClipboardOwner(xcb, root, atoms));
  }

  ~EmptyClipboardOwner() {
    // A message sent to the window with no event mask comes to the connection that made it.
    stopping_ = true;
    xcb_client_message_event_t stop{};
    stop.response_type = XCB_CLIENT_MESSAGE;
    stop.format = 32;
    stop.window = window_;
    stop.type = atoms_.property;
    char wire[32] = {};
    std::memcpy(wire, &stop, sizeof stop);
    xcb_send_event(xcb_, 0, window_, XCB_EVENT_MASK_NO_EVENT, wire);
    xcb_flush(xcb_);
    thread_.join();
    xcb_disconnect(xcb_);
  }

  EmptyClipboardOwner(const EmptyClipboardOwner&) = delete;
  EmptyClipboardOwner& operator=(const EmptyClipboardOwner&) = delete;

  xcb_window_t Window() const { return window_; }

  // Takes the clipboard at `time`; the server has handled the claim when this returns.
  void Claim(xcb_timestamp_t time) {
    claimTime_ = time;
    xcb_set_selection_owner(xcb_, window_, atoms_.clipboard, time);
    Freed<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(xcb_, xcb_get_input_focus(xcb_), nullptr));
  }

 private:
  EmptyClipboardOwner(xcb_connection_t* xcb, xcb_window_t root, const Atoms& atoms)
      : xcb_(xcb), window_(xcb_generate_id(xcb)), atoms_(atoms) {
    xcb_create_window(xcb_, XCB_COPY_FROM_PARENT, window_, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(xcb_);
    thread_ = std::thread([this] { AnswerUntilStopped(); });
  }

  void AnswerUntilStopped() {
    while (xcb_generic_event_t* event = xcb_wait_for_event(xcb_)) {
      const int type = event->response_type & 0x7f;
      if (type == XCB_SELECTION_REQUEST) Answer(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
      std::free(event);
      if (type == XCB_CLIENT_MESSAGE && stopping_) return;
    }
  }

  // What this program offers while it holds the clipboard: nothing but the list of its (no)
  // formats and the time it took the clipboard.
  void Answer(const xcb_selection_request_event_t& request) {
    xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
    // NOLINTNEXTLINE(bugprone-branch-clone): another owner's request and an unknown target are refused alike
    if (request.owner != window_ || request.selection != atoms_.clipboard) {
      property = XCB_NONE;
    } else if (request.target == atoms_.targets) {
      const xcb_atom_t list[] = {atoms_.targets, atoms_.timestamp};
      xcb_change_property(xcb_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32, 2, list);
    } else if (request.target == atoms_.timestamp) {
      const xcb_timestamp_t claimed = claimTime_;
      xcb_change_property(xcb_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER, 32, 1,
                          &claimed);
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
  xcb_window_t window_;
  Atoms atoms_;
  std::atomic<xcb_timestamp_t> claimTime_ = XCB_CURRENT_TIME;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

class X11ClipboardChannel final : public ClipboardChannel {
 public:
  X11ClipboardChannel(xcb_connection_t* xcb, xcb_window_t root, Atoms atoms, int xfixesEvent,
                      std::unique_ptr<EmptyClipboardOwner> emptiness)
      : xcb_(xcb), root_(root), atoms_(atoms), xfixesEvent_(xfixesEvent), emptiness_(std::move(emptiness)) {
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
    const xcb_window_t owner = NoteCurrentCopy();
    if (Broken()) return Finish(ClipboardReading::Result::Failed, std::u16string(kConnectionLost));
    // No owner, or this program's own emptiness: nothing to read.
    if (owner == XCB_NONE || owner == emptiness_->Window()) return Finish(ClipboardReading::Result::Nothing, {});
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
      if (stage_ != Stage::Joining && now - started_ >= kReadTimeLimit)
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
    reading_ = {taken.result, {}, taken.copy};
    return taken;
  }

  // The check and the claim are one step that the X server decides: the claim carries the time
  // of the copy that was read, and the server ignores a claim older than the clipboard's latest
  // change. A copy made before the check is seen by the check; one made after it is later than
  // the read copy's time once the server's clock has passed that time, so the server ignores
  // the claim and the copy stays, even in the same millisecond as the check.
  Emptying EmptyIfUnchanged(std::u16string& failure) override {
    if (!haveRead_ || stage_ != Stage::Idle) return Emptying::LeftNewerCopy;
    WaitForServerTimeAfter(readCopyTime_);
    if (!StillHoldsLastRead()) return Emptying::LeftNewerCopy;
    return Claim(readCopyTime_, /*newerCopyWins=*/true, failure);
  }

  bool Empty(std::u16string& failure) override {
    if (HoldsSecret()) return true;
    return Claim(ServerTime(), /*newerCopyWins=*/false, failure) == Emptying::Emptied;
  }

  // For XwaylandClipboard: the owner now stands for a read, without reading; whether it is
  // another X11 program (not this one, and not the compositor, whose X11 window manager's
  // windows stand in for the Wayland clipboard's copies).
  bool NoteOwnerWithoutReading() {
    if (stage_ != Stage::Idle) return false;
    NoteCurrentCopy();
    return readOwner_ != XCB_NONE && readOwner_ != emptiness_->Window() && !OfTheWindowManager(readOwner_);
  }

 private:
  // The copy the clipboard holds now is the one a read stands for: its owner (returned), which
  // notice of a new owner it came with, and its time. The clipboard's latest change is no later
  // than that time: XFixes' notice of it says when it was, and without one (before the first, or
  // without XFixes) the server's time now bounds it.
  xcb_window_t NoteCurrentCopy() {
    readOwner_ = CurrentOwner();
    ownerChangesAtRead_ = ownerChanges_;
    haveRead_ = true;
    readCopyTime_ = copyTimeKnown_ ? copyTime_ : ServerTime();
    return readOwner_;
  }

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

  // Joining: the owner has handed everything over; the text is being put together.
  enum class Stage { Idle, Targets, Hint, Text, Incremental, Joining };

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
      copyTime_ = e.selection_timestamp;
      copyTimeKnown_ = true;
      if (e.owner == emptiness_->Window()) sawOwnClaim_ = true;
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
        return AfterHint();
      case Stage::Text:
        if (p.type == atoms_.incr) {
          // The value is a lower bound of the size to come.
          if (p.format == 32 && p.bytes.size() >= 4) {
            uint32_t announced = 0;
            std::memcpy(&announced, p.bytes.data(), 4);
            if (announced > kReadSizeLimit) return TooLarge();
            // Room for the text at once (a unit takes at least a byte): it is not moved again.
            text_.Reserve(announced);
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
      case Stage::Joining:
      case Stage::Idle: return;
    }
  }

  // The owner answered without handing anything over.
  void Refused() {
    switch (stage_) {
      case Stage::Targets: return GuessTextTargets();
      case Stage::Hint: return AfterHint();  // no marker: not secret
      case Stage::Text: return AskNextText();
      case Stage::Incremental:
      case Stage::Joining:
      case Stage::Idle: return;
    }
  }

  void GotTargets(const Property& p) {
    // A list of formats in any other form says nothing readable, but the owner holds something.
    if ((p.type != XCB_ATOM_ATOM && p.type != atoms_.targets) || p.format != 32 || p.bytes.size() % 4 != 0)
      return GuessTextTargets();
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
    if (textTargets_.empty() && !markerOnly_) return Finish(ClipboardReading::Result::Other, {});
    if (offers(atoms_.passwordManagerHint)) return Ask(Stage::Hint, atoms_.passwordManagerHint);
    AfterHint();
  }

  // An owner that gives no list of formats (or one in a broken form) may still hand over text,
  // as many do to readers that ask for UTF8_STRING straight away: ask for the marker of secret
  // content, then UTF8_STRING, then STRING; only when all of them fail is the content Other.
  void GuessTextTargets() {
    textTargets_ = {atoms_.utf8String, XCB_ATOM_STRING};
    guessedTargets_ = true;
    Ask(Stage::Hint, atoms_.passwordManagerHint);
  }

  // Not secret: the text is next, unless only the marker was asked for.
  void AfterHint() {
    if (markerOnly_) return Finish(ClipboardReading::Result::Other, {});
    AskNextText();
  }

  void AskNextText() {
    if (textTargets_.empty() && guessedTargets_) return Finish(ClipboardReading::Result::Other, {});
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

  void Decode(std::string_view bytes) {
    text_.Append(bytes,
                 textType_ == XCB_ATOM_STRING ? IncomingText::Encoding::Latin1 : IncomingText::Encoding::Utf8);
  }

  void TooLarge() { Finish(ClipboardReading::Result::Failed, std::u16string(kTooLarge)); }

  void Complete() {
    stage_ = Stage::Joining;
    deadline_.stop();  // the owner is done: the time limit is its
    text_.Take(deadline_,
               [this](std::u16string text) { Finish(ClipboardReading::Result::Text, std::move(text)); });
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
    text_.Clear();
    textTargets_.clear();
    guessedTargets_ = false;
    markerOnly_ = false;
    reading_ = {result, std::move(text), (std::uint64_t{ownerChangesAtRead_} << 32) | readOwner_};
  }

  // Whether the clipboard holds content marked secret, as its owner says within
  // kSecretCheckWithin; none of the content is read. False while a read is in flight.
  bool HoldsSecret() {
    if (stage_ != Stage::Idle) return false;
    markerOnly_ = true;
    StartRead();
    Wait(kSecretCheckWithin);
    if (stage_ != Stage::Idle) Finish(ClipboardReading::Result::Failed, std::u16string(kTooSlow));
    return reading_.result == ClipboardReading::Result::Secret;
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

  // Waits (a millisecond or two at most) until the X server's clock has passed `time`.
  void WaitForServerTimeAfter(xcb_timestamp_t time) {
    for (int attempt = 0; attempt < clipboard_retry::kAttempts; ++attempt) {
      if (static_cast<int32_t>(ServerTime() - time) > 0) return;  // server times wrap around
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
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
      emptiness_->Claim(time);
      xcb_window_t owner = CurrentOwner();
      if (owner == emptiness_->Window()) {
        // A program that takes the clipboard back does so within a moment.
        std::this_thread::sleep_for(clipboard_retry::kPause);
        owner = CurrentOwner();
      }
      if (owner == emptiness_->Window()) return Emptying::Emptied;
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

  xcb_connection_t* xcb_;
  xcb_window_t root_;
  Atoms atoms_;
  int xfixesEvent_;                                 // the first event number of XFixes, or -1 without it
  xcb_window_t owner_ = XCB_NONE;                   // hears server times
  std::unique_ptr<EmptyClipboardOwner> emptiness_;  // holds the clipboard when emptying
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
  bool guessedTargets_ = false;          // the owner listed no formats: textTargets_ are guesses
  bool markerOnly_ = false;              // the read asks whether the content is secret, no more
  xcb_atom_t textType_ = XCB_NONE;
  std::size_t received_ = 0;  // bytes of text so far
  IncomingText text_;         // the text so far
  Clock::time_point started_;
  ClipboardReading reading_;

  bool haveRead_ = false;
  xcb_window_t readOwner_ = XCB_NONE;
  std::uint32_t ownerChanges_ = 0;  // XFixes' notices of a new owner
  std::uint32_t ownerChangesAtRead_ = 0;
  xcb_timestamp_t copyTime_ = XCB_CURRENT_TIME;  // when the latest notice's change was made
  bool copyTimeKnown_ = false;
  xcb_timestamp_t readCopyTime_ = XCB_CURRENT_TIME;  // the read copy's time, or a later one
  xcb_window_t secretOwner_ = XCB_NONE;              // the owner of the latest copy found marked secret
  std::optional<std::uint32_t> secretKeptAt_;        // owner changes when the desktop's copy of it was found
  bool sawOwnClaim_ = false;
  xcb_timestamp_t serverTime_ = XCB_CURRENT_TIME;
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
  xcb_window_t root = XCB_NONE;
  xcb_connection_t* xcb = ConnectToScreen(root);
  if (xcb == nullptr) return nullptr;
  auto fail = [xcb] {
    xcb_disconnect(xcb);
    return nullptr;
  };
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
  std::unique_ptr<EmptyClipboardOwner> emptiness = EmptyClipboardOwner::Connect(a);
  if (emptiness == nullptr) return fail();
  return std::make_unique<X11ClipboardChannel>(xcb, root, a, XFixesEvents(xcb), std::move(emptiness));
}

std::unique_ptr<XwaylandClipboard> ConnectXwaylandClipboard() {
  std::unique_ptr<ClipboardChannel> channel = ConnectX11ClipboardChannel();
  if (channel == nullptr) return nullptr;
  return std::make_unique<X11BesideWayland>(
      std::unique_ptr<X11ClipboardChannel>(static_cast<X11ClipboardChannel*>(channel.release())));
}

}  // namespace qt
