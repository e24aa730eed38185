// A Wayland program that copies one piece of content offered as several types at once, as
// password managers do (the text, and "x-kde-passwordManagerHint" holding "secret"), which
// wl-copy cannot: it offers all its types with the same content.
//
//     wayland_offer TYPE CONTENT [TYPE CONTENT...]
//
// It copies through the compositor's data-control protocol, prints "copied" once the compositor
// has the selection, serves every paste, and exits 0 when another program takes the clipboard
// or empties it (2 on a usage error, 1 when the compositor cannot be used).
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace {

struct State {
  wl_seat* seat = nullptr;
  zwlr_data_control_manager_v1* manager = nullptr;
  std::map<std::string, std::string> contents;
  bool cancelled = false;
};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto& state = *static_cast<State*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && state.seat == nullptr)
    state.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
    state.manager = static_cast<zwlr_data_control_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {.global = OnGlobal, .global_remove = OnGlobalRemove};

void OnSend(void* data, zwlr_data_control_source_v1*, const char* mimeType, int fd) {
  const auto& contents = static_cast<State*>(data)->contents;
  auto found = contents.find(mimeType);
  if (found != contents.end()) {
    const std::string& content = found->second;
    for (std::size_t done = 0; done < content.size();) {
      const ssize_t wrote = write(fd, content.data() + done, content.size() - done);
      if (wrote <= 0) break;
      done += static_cast<std::size_t>(wrote);
    }
  }
  close(fd);
}
void OnCancelled(void* data, zwlr_data_control_source_v1*) { static_cast<State*>(data)->cancelled = true; }
const zwlr_data_control_source_v1_listener kSource = {.send = OnSend, .cancelled = OnCancelled};

// The device's own events are not needed here; offers it introduces are let go at once.
void OnDataOffer(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  zwlr_data_control_offer_v1_destroy(offer);
}
void OnSelection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}
void OnFinished(void* data, zwlr_data_control_device_v1*) { static_cast<State*>(data)->cancelled = true; }
const zwlr_data_control_device_v1_listener kDevice = {
    .data_offer = OnDataOffer, .selection = OnSelection, .finished = OnFinished};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: %s TYPE CONTENT [TYPE CONTENT...]\n", argv[0]);
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);  // a paster that stops reading early is no error
  State state;
  for (int i = 1; i + 1 < argc; i += 2) state.contents[argv[i]] = argv[i + 1];

  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::perror("cannot connect to the Wayland compositor");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, &state);
  wl_display_roundtrip(display);
  if (state.seat == nullptr || state.manager == nullptr) {
    std::fprintf(stderr, "the compositor offers no seat or no zwlr_data_control_manager_v1\n");
    return 1;
  }
  auto* device = zwlr_data_control_manager_v1_get_data_device(state.manager, state.seat);
  zwlr_data_control_device_v1_add_listener(device, &kDevice, &state);
  auto* source = zwlr_data_control_manager_v1_create_data_source(state.manager);
  zwlr_data_control_source_v1_add_listener(source, &kSource, &state);
  for (int i = 1; i + 1 < argc; i += 2) zwlr_data_control_source_v1_offer(source, argv[i]);
  zwlr_data_control_device_v1_set_selection(device, source);
  wl_display_roundtrip(display);
  std::printf("copied\n");
  std::fflush(stdout);

  while (!state.cancelled && wl_display_dispatch(display) >= 0) {
  }
  zwlr_data_control_source_v1_destroy(source);
  zwlr_data_control_device_v1_destroy(device);
  wl_display_disconnect(display);
  return state.cancelled ? 0 : 1;
}
