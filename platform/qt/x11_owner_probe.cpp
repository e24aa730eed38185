/*
 * Tests whether the clipboard's owner responds by requesting a conversion to TARGETS and watching
 * for the notification that ends it. Connect prepares a private connection, a hidden window and
 * three atoms, which every later Ask reuses. Ask first looks for an owner, then sends the request
 * and alternates between draining queued events and sleeping on the socket until the deadline. The
 * returned format list is never read, so a refusal counts as an answer too.
 */
#include "platform/qt/x11_owner_probe.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace qt {

struct X11OwnerProbe::Connection {
  xcb_connection_t* xcb = nullptr;
  xcb_window_t window = XCB_NONE;  // receives the answers; never shown
  xcb_atom_t clipboard = XCB_NONE;
  xcb_atom_t targets = XCB_NONE;
  xcb_atom_t property = XCB_NONE;
  // xcb_connect returns an object even on failure, and that must be disconnected too, so each
  // early return in Connect releases it here.
  ~Connection() {
    if (xcb != nullptr) xcb_disconnect(xcb);
  }
};

namespace {

// The 0 asks the server to create a missing atom, so XCB_NONE means the request failed.
xcb_atom_t Intern(xcb_connection_t* xcb, std::string_view name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      xcb, xcb_intern_atom(xcb, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
  if (reply == nullptr) return XCB_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

xcb_window_t SelectionOwnerOf(xcb_connection_t* xcb, xcb_atom_t selection) {
  xcb_get_selection_owner_reply_t* reply =
      xcb_get_selection_owner_reply(xcb, xcb_get_selection_owner(xcb, selection), nullptr);
  if (reply == nullptr) return XCB_NONE;
  const xcb_window_t owner = reply->owner;
  std::free(reply);
  return owner;
}

}  // namespace

std::unique_ptr<X11OwnerProbe> X11OwnerProbe::Connect() {
  auto c = std::make_unique<Connection>();
  int screenNumber = 0;
  c->xcb = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c->xcb) != 0) return nullptr;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c->xcb));
  // The display string picks the screen: ":0.1" gives 1, so the iterator advances once.
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) return nullptr;
  c->window = xcb_generate_id(c->xcb);
  xcb_create_window(c->xcb, XCB_COPY_FROM_PARENT, c->window, screens.data->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  c->clipboard = Intern(c->xcb, "CLIPBOARD");
  c->targets = Intern(c->xcb, "TARGETS");
  c->property = Intern(c->xcb, "CLIPSTOCK_OWNER_PROBE");
  if (c->clipboard == XCB_NONE || c->targets == XCB_NONE || c->property == XCB_NONE) return nullptr;
  return std::unique_ptr<X11OwnerProbe>(new X11OwnerProbe(std::move(c)));
}

X11OwnerProbe::X11OwnerProbe(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
X11OwnerProbe::~X11OwnerProbe() = default;

SelectionOwner X11OwnerProbe::Ask(std::chrono::milliseconds deadline) {
  Connection& c = *connection_;
  if (SelectionOwnerOf(c.xcb, c.clipboard) == XCB_NONE) return SelectionOwner::Nobody;
  xcb_convert_selection(c.xcb, c.window, c.clipboard, c.targets, c.property, XCB_CURRENT_TIME);
  // xcb buffers requests; unsent, this one would leave the wait below without an answer.
  xcb_flush(c.xcb);

  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + deadline;
  for (;;) {
    // Drained before sleeping, because xcb may already have read events off the socket, which poll
    // would not report.
    while (xcb_generic_event_t* event = xcb_poll_for_event(c.xcb)) {
      // The mask strips the sent-event bit that owners' notifications carry: 159 becomes 31,
      // XCB_SELECTION_NOTIFY.
      const bool answer = (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY &&
                          reinterpret_cast<xcb_selection_notify_event_t*>(event)->requestor == c.window;
      std::free(event);
      if (answer) {
        xcb_delete_property(c.xcb, c.window, c.property);
        xcb_flush(c.xcb);
        return SelectionOwner::Answers;
      }
    }
    if (xcb_connection_has_error(c.xcb) != 0) return SelectionOwner::Silent;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return SelectionOwner::Silent;
    // The cast above truncates, so one millisecond is added: 7.6 ms left becomes 7 and sleeps up
    // to 8, rather than waking early.
    pollfd fd{xcb_get_file_descriptor(c.xcb), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(left.count()) + 1);
  }
}

}  // namespace qt
