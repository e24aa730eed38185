/*
 * Keeps a Wayland clipboard connection going and records what the compositor last announced as the
 * selection. Connect collects the registry's globals, binds the seat and one manager, and hands
 * them to DataControlOn, which holds the logic once while WlrProtocol and ExtProtocol supply the
 * calls for each protocol. The static event handlers run only from inside DispatchArrived, which
 * Dispatch and both round trips go through; they update offers_ and selected_, then the selection
 * that Current() returns. Requests are merely queued until a flush, so whoever sends one has to
 * flush or make a round trip.
 */
#include "platform/qt/wayland_data_control.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace qt::wayland {

// Closes the descriptor held so far before taking the other's. Without the self test, assigning an
// object to itself would close its descriptor and then keep the dead number.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) close(fd_);
}

// Leaves -1 behind, so the destructor closes nothing and the caller has to.
int UniqueFd::Release() { return std::exchange(fd_, -1); }

namespace {

using Clock = std::chrono::steady_clock;

std::string ErrnoText(int error) { return std::strerror(error); }

// Handles whatever events have arrived on `display`, waiting for none. False once the
// connection has failed.
bool DispatchArrived(wl_display* display) {
  if (wl_display_get_error(display) != 0) return false;
  // prepare_read refuses while events are still queued, so those are handled first. Once it
  // succeeds, this thread has announced a read and must either read or cancel; returning in
  // between would leave that announcement standing.
  while (wl_display_prepare_read(display) != 0) {
    if (wl_display_dispatch_pending(display) < 0) return false;
  }
  wl_display_flush(display);  // a full socket (EAGAIN) sends the rest on a later call
  pollfd readable{wl_display_get_fd(display), POLLIN, 0};
  // The zero timeout only asks whether there is something to read. A hang-up counts as well, so a
  // closed connection is noticed by the read.
  if (poll(&readable, 1, 0) > 0) {
    if (wl_display_read_events(display) < 0) return false;
  } else {
    wl_display_cancel_read(display);
  }
  // Reading only queues the events; the handlers run here.
  return wl_display_dispatch_pending(display) >= 0;
}

// Like wl_display_roundtrip, but gives up after `budget`: a compositor that has stopped must
// not stop the window with it.
bool RoundtripWithin(wl_display* display, std::chrono::milliseconds budget) {
  // Static because libwayland keeps the pointer to a listener and not a copy.
  static const wl_callback_listener kDone = {
      .done = [](void* answered, wl_callback*, uint32_t) { *static_cast<bool*>(answered) = true; }};
  bool answered = false;
  // The compositor handles requests in order, so by the time this one is answered, the events
  // caused by earlier requests have arrived too.
  wl_callback* callback = wl_display_sync(display);
  wl_callback_add_listener(callback, &kDone, &answered);
  const auto deadline = Clock::now() + budget;
  // Dispatching comes before the look at the clock: it flushes the sync request, and an answer
  // that is already there counts even when the budget is used up.
  while (DispatchArrived(display) && !answered) {
    // Rounded up, so that 0.4 ms left waits 1 ms; rounded down it would be 0 and give up early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd readable{wl_display_get_fd(display), POLLIN, 0};
    // The result does not matter: after a timeout, a signal or an event, the loop dispatches and
    // checks the clock again.
    poll(&readable, 1, static_cast<int>(left.count()));
  }
  // Needed after a timeout above all: a late answer would otherwise write to `answered` after this
  // function has returned.
  wl_callback_destroy(callback);
  return answered;
}

// The globals this program binds, as the registry announced them.
struct Global {
  uint32_t name = 0;
  uint32_t version = 0;
  // Name 0 stands for a global that was not announced.
  explicit operator bool() const { return name != 0; }
};

}  // namespace

struct DataControl::Display {
  wl_display* connection = nullptr;
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  Global seatGlobal, wlrManager, extManager;

  // The proxies go before the connection they belong to. The null tests let Connect return at any
  // step, with only part of this made.
  ~Display() {
    if (seat != nullptr) wl_seat_destroy(seat);
    if (registry != nullptr) wl_registry_destroy(registry);
    if (connection != nullptr) wl_display_disconnect(connection);
  }

  static void OnGlobal(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
    auto& self = *static_cast<Display*>(data);
    const Global global{name, version};
    if (std::strcmp(interface, wl_seat_interface.name) == 0) {
      if (!self.seatGlobal) self.seatGlobal = global;  // the first seat is the user's
    } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0) {
      self.wlrManager = global;
    } else if (std::strcmp(interface, ext_data_control_manager_v1_interface.name) == 0) {
      self.extManager = global;
    }
  }
  // Does nothing, but has to exist: libwayland aborts when an event meets a null handler.
  static void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
  static constexpr wl_registry_listener kRegistryListener = {.global = OnGlobal,
                                                             .global_remove = OnGlobalRemove};

  template <class Interface>
  Interface* Bind(const Global& global, const wl_interface& interface) {
    // Binds version 1 even when a higher one was announced, so only events known to version 1
    // arrive. The cast is unchecked: `interface` has to be the one that belongs to Interface.
    return static_cast<Interface*>(wl_registry_bind(registry, global.name, &interface, 1));
  }
};

namespace {

// The two protocols have the same requests and events under different names.
struct WlrProtocol {
  using Manager = zwlr_data_control_manager_v1;
  using Device = zwlr_data_control_device_v1;
  using Offer = zwlr_data_control_offer_v1;
  using DeviceListener = zwlr_data_control_device_v1_listener;
  using OfferListener = zwlr_data_control_offer_v1_listener;
  static constexpr const wl_interface& kManager = zwlr_data_control_manager_v1_interface;
  static Device* GetDevice(Manager* manager, wl_seat* seat) {
    return zwlr_data_control_manager_v1_get_data_device(manager, seat);
  }
  static void Destroy(Manager* manager) { zwlr_data_control_manager_v1_destroy(manager); }
  static void Destroy(Device* device) { zwlr_data_control_device_v1_destroy(device); }
  static void Destroy(Offer* offer) { zwlr_data_control_offer_v1_destroy(offer); }
  static void Listen(Device* device, const DeviceListener* listener, void* data) {
    zwlr_data_control_device_v1_add_listener(device, listener, data);
  }
  static void Listen(Offer* offer, const OfferListener* listener, void* data) {
    zwlr_data_control_offer_v1_add_listener(offer, listener, data);
  }
  // A null source unsets the selection; no source object is made.
  static void SetNoSelection(Device* device) { zwlr_data_control_device_v1_set_selection(device, nullptr); }
  static void Receive(Offer* offer, const char* mimeType, int fd) {
    zwlr_data_control_offer_v1_receive(offer, mimeType, fd);
  }
};

// Matches WlrProtocol member for member, since DataControlOn is compiled against both; a helper
// added to one is needed in the other.
struct ExtProtocol {
  using Manager = ext_data_control_manager_v1;
  using Device = ext_data_control_device_v1;
  using Offer = ext_data_control_offer_v1;
  using DeviceListener = ext_data_control_device_v1_listener;
  using OfferListener = ext_data_control_offer_v1_listener;
  static constexpr const wl_interface& kManager = ext_data_control_manager_v1_interface;
  static Device* GetDevice(Manager* manager, wl_seat* seat) {
    return ext_data_control_manager_v1_get_data_device(manager, seat);
  }
  static void Destroy(Manager* manager) { ext_data_control_manager_v1_destroy(manager); }
  static void Destroy(Device* device) { ext_data_control_device_v1_destroy(device); }
  static void Destroy(Offer* offer) { ext_data_control_offer_v1_destroy(offer); }
  static void Listen(Device* device, const DeviceListener* listener, void* data) {
    ext_data_control_device_v1_add_listener(device, listener, data);
  }
  static void Listen(Offer* offer, const OfferListener* listener, void* data) {
    ext_data_control_offer_v1_add_listener(offer, listener, data);
  }
  static void SetNoSelection(Device* device) { ext_data_control_device_v1_set_selection(device, nullptr); }
  static void Receive(Offer* offer, const char* mimeType, int fd) {
    ext_data_control_offer_v1_receive(offer, mimeType, fd);
  }
};

}  // namespace

// The data-control device of one seat, on protocol P.
template <class P>
class DataControlOn final : public DataControl {
 public:
  DataControlOn(std::unique_ptr<Display> display, typename P::Manager* manager)
      : DataControl(std::move(display)), manager_(manager) {
    // `display` has been moved into the base by now, so the seat is reached through display_.
    device_ = P::GetDevice(manager_, display_->seat);
    // Handlers get `this` as their data, so the object must stay at its address; the base class
    // forbids copying, which rules out moving too.
    P::Listen(device_, &kDeviceListener, this);
  }

  ~DataControlOn() override {
    // Runs before the base releases display_, so the connection is still open for these requests.
    for (auto& [offer, types] : offers_) P::Destroy(offer);
    P::Destroy(device_);
    P::Destroy(manager_);
  }

  const char* ProtocolName() const override { return P::kManager.name; }

  UniqueFd Receive(const std::string& mimeType, std::string& failure) override {
    if (selected_ == nullptr) {
      failure = "the clipboard holds nothing any more.";
      return {};
    }
    int ends[2];
    // Only our end is non-blocking: the owner writes into the other one as it likes.
    if (pipe2(ends, O_CLOEXEC) != 0) {
      failure = "no pipe could be made for the transfer: " + ErrnoText(errno) + ".";
      return {};
    }
    // writeEnd closes on return, which the reader depends on: while a copy stayed open here, the
    // end of file would never come.
    UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
    fcntl(readEnd.Get(), F_SETFL, fcntl(readEnd.Get(), F_GETFL) | O_NONBLOCK);
    P::Receive(selected_, mimeType.c_str(), writeEnd.Get());  // the request carries a copy
    // Sent now, since the caller may next wait on the pipe alone, and the owner cannot write
    // before it is asked.
    wl_display_flush(display_->connection);
    return readEnd;
  }

 protected:
  void SendNoSelection() override { P::SetNoSelection(device_); }

 private:
  using Device = typename P::Device;
  using Offer = typename P::Offer;

  static DataControlOn& Self(void* data) { return *static_cast<DataControlOn*>(data); }

  static void OnDataOffer(void* data, Device*, Offer* offer) {
    Self(data).offers_[offer];
    // Attached inside this handler because the offer's types follow right behind its introduction.
    P::Listen(offer, &kOfferListener, data);
  }
  static void OnOfferedType(void* data, Offer* offer, const char* mimeType) {
    // Looks up without inserting: operator[] would add an entry for an offer no longer tracked,
    // and it would later be destroyed again.
    auto found = Self(data).offers_.find(offer);
    if (found != Self(data).offers_.end()) found->second.emplace_back(mimeType);
  }
  static void OnSelection(void* data, Device*, Offer* offer) {
    DataControlOn& self = Self(data);
    // The previous selection and any other offer introduced before this one are done with.
    std::vector<std::string> types;
    // With offers A (selected so far) and B, an announcement of B copies B's types, destroys A and
    // leaves B alone in the map. A null offer matches no entry, so all are destroyed and `types`
    // stays empty.
    for (auto it = self.offers_.begin(); it != self.offers_.end();) {
      if (it->first == offer) {
        types = it->second;
        ++it;
      } else {
        P::Destroy(it->first);
        it = self.offers_.erase(it);
      }
    }
    self.selected_ = offer;
    self.SelectionChanged(std::move(types), offer != nullptr);
  }
  // The primary selection (text merely highlighted) is not the clipboard.
  static void OnPrimarySelection(void* data, Device*, Offer* offer) {
    DataControlOn& self = Self(data);
    // The offer that is also the clipboard's must survive, or selected_ would point to a destroyed
    // proxy.
    if (offer == nullptr || offer == self.selected_) return;
    P::Destroy(offer);
    self.offers_.erase(offer);
  }
  static void OnFinished(void* data, Device*) { Self(data).DeviceFinished(); }

  static typename P::DeviceListener MakeDeviceListener() {
    typename P::DeviceListener listener{};
    listener.data_offer = OnDataOffer;
    listener.selection = OnSelection;
    listener.finished = OnFinished;
    // Set only where the generated listener has this member, which is settled at compile time.
    if constexpr (requires { listener.primary_selection; }) listener.primary_selection = OnPrimarySelection;
    return listener;
  }
  inline static const typename P::DeviceListener kDeviceListener = MakeDeviceListener();
  inline static const typename P::OfferListener kOfferListener = {.offer = OnOfferedType};

  typename P::Manager* manager_;
  Device* device_ = nullptr;
  std::map<Offer*, std::vector<std::string>> offers_;  // introduced and not yet done with
  // Null or a key of offers_, which is what decides when the proxy is destroyed.
  Offer* selected_ = nullptr;
};

DataControl::DataControl(std::unique_ptr<Display> display) : display_(std::move(display)) {}
// Defined here because deleting display_ needs the complete Display, which the header only
// declares.
DataControl::~DataControl() = default;

std::unique_ptr<DataControl> DataControl::Connect(std::chrono::milliseconds budget, std::string& whyNot) {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  // Checked first because wl_display_connect falls back to a default socket name when the variable
  // is unset.
  if (name == nullptr || *name == '\0') {
    whyNot = "WAYLAND_DISPLAY is not set";
    return nullptr;
  }
  auto display = std::make_unique<Display>();
  display->connection = wl_display_connect(nullptr);
  if (display->connection == nullptr) {
    whyNot = std::string("cannot connect to the Wayland compositor ") + name + ": " + ErrnoText(errno);
    return nullptr;
  }
  display->registry = wl_display_get_registry(display->connection);
  // The raw pointer stays valid when `display` is moved later: the unique_ptr changes hands, the
  // Display stays where it is.
  wl_registry_add_listener(display->registry, &Display::kRegistryListener, display.get());
  // The globals arrive before the answer, so one still unset afterwards is not offered. This wait
  // and the one for the device each get the full budget: with 500 ms, the two may take about a
  // second.
  if (!RoundtripWithin(display->connection, budget)) {
    whyNot = std::string("the Wayland compositor ") + name + " did not answer in time";
    return nullptr;
  }
  if (!display->seatGlobal) {
    whyNot = "the Wayland compositor has no seat";
    return nullptr;
  }
  display->seat = display->Bind<wl_seat>(display->seatGlobal, wl_seat_interface);

  // wlroots' protocol first: it is the one this program has been tried on.
  std::unique_ptr<DataControl> control;
  if (display->wlrManager) {
    // Bound before the move, which leaves `display` null.
    auto* manager = display->Bind<WlrProtocol::Manager>(display->wlrManager, WlrProtocol::kManager);
    control = std::make_unique<DataControlOn<WlrProtocol>>(std::move(display), manager);
  } else if (display->extManager) {
    auto* manager = display->Bind<ExtProtocol::Manager>(display->extManager, ExtProtocol::kManager);
    control = std::make_unique<DataControlOn<ExtProtocol>>(std::move(display), manager);
  } else {
    whyNot = "the Wayland compositor offers no data-control protocol";
    return nullptr;
  }
  // The device announces the current selection at once.
  if (!control->Roundtrip(budget)) {
    // Read before returning, which destroys `control` and its connection.
    whyNot = control->Failure();
    return nullptr;
  }
  return control;
}

// The descriptor still belongs to libwayland; the caller may watch it but not close it.
int DataControl::Fd() const { return wl_display_get_fd(display_->connection); }

// Dispatches first, so that a withdrawal among the events just handled already counts. The flag is
// never reset, so from then on this stays false.
bool DataControl::Dispatch() { return DispatchArrived(display_->connection) && !deviceFinished_; }

bool DataControl::Roundtrip(std::chrono::milliseconds budget) {
  return RoundtripWithin(display_->connection, budget) && !deviceFinished_;
}

std::string DataControl::Failure() const {
  // Comes first because the connection itself may be intact after a withdrawal, with no error to
  // report.
  if (deviceFinished_) return "the Wayland compositor withdrew this program's access to the clipboard.";
  const int error = wl_display_get_error(display_->connection);
  // Only for EPROTO does libwayland hold a protocol error's code and interface; the interface can
  // be null.
  if (error == EPROTO) {
    const wl_interface* interface = nullptr;
    uint32_t object = 0;
    const uint32_t code = wl_display_get_protocol_error(display_->connection, &interface, &object);
    return "the Wayland compositor closed the connection over protocol error " + std::to_string(code) +
           " on " + (interface != nullptr ? interface->name : "an unknown interface") + ".";
  }
  if (error != 0) return "the connection to the Wayland compositor was lost: " + ErrnoText(error) + ".";
  // What remains when no error is recorded, so this text only fits after a call that returned
  // false.
  return "the Wayland compositor did not answer in time.";
}

bool DataControl::SetNoSelection(std::chrono::milliseconds budget, std::string& failure) {
  SendNoSelection();
  // The round trip both sends the request and confirms that it was handled. After a timeout the
  // request is not taken back and may still take effect. selection_ changes only when the
  // compositor announces it.
  if (Roundtrip(budget)) return true;
  failure = Failure();
  return false;
}

void DataControl::SelectionChanged(std::vector<std::string> mimeTypes, bool present) {
  // Counts each announcement, even one with the same types or with nothing: a read begun at
  // generation 4 is out of date at 5, though the formats look alike.
  ++selection_.generation;
  selection_.present = present;
  selection_.mimeTypes = std::move(mimeTypes);
}

}  // namespace qt::wayland
