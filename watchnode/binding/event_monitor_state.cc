/*
 * Keeps the process's one monitor state and ties the placeholder's X connection to libuv's default
 * loop. Preparing a window starts a poll on the connection's descriptor, readable events are
 * dispatched from there, and a lost connection ends in DropXConnection whichever call notices it.
 */
#include "event_monitor_state.h"

#include <cstdlib>
#include <string>

namespace cirrola {

// Accepts only a whole decimal number from 1 to kWatchTimeoutMs: "500" gives 500, while "500ms",
// "0" or a larger number gives kWatchTimeoutMs.
uint32_t WatchTimeoutMs() {
  static const uint32_t timeout = [] {
    const char* value = std::getenv("CIRROLA_WATCH_TIMEOUT_MS");
    char* end = nullptr;
    unsigned long ms = value ? std::strtoul(value, &end, 10) : 0;
    return value && *value && end && *end == 0 && ms > 0 && ms <= ChangeWatchEntry::kWatchTimeoutMs
               ? static_cast<uint32_t>(ms)
               : ChangeWatchEntry::kWatchTimeoutMs;
  }();
  return timeout;
}

// notifier takes the address of loop, and entry that of notifier, so their declaration order in
// the struct matters.
EventMonitorState::EventMonitorState()
    : notifier(&loop),
      entry(&notifier, WatchTimeoutMs()),
      log([](const std::string&) {}),
      placeholder([this](const std::string& line) {
        // Read at call time, so a later change of log takes effect; the copy stays alive if the
        // callback itself replaces log.
        CSHChangeNotifier::LogCallback current = log;
        current(line);
      }) {}

void EventMonitorState::PrepareSubWindow(uint64_t target) {
  placeholder.PrepareSubWindow(target);
  if (!placeholder.connected()) return DropXConnection();
  int fd = placeholder.ConnectionFd();
  // A second call keeps the poll already running.
  if (x_poll || fd < 0) return;
  // Once the display is open its events come through the script thread's loop;
  // the placeholder alone does not keep the process alive.
  auto* poll = new uv_poll_t;
  if (uv_poll_init(uv_default_loop(), poll, fd) != 0) {
    delete poll;
    return;
  }
  poll->data = this;
  uv_poll_start(poll, UV_READABLE, [](uv_poll_t* handle, int, int) {
    auto* state = static_cast<EventMonitorState*>(handle->data);
    state->placeholder.DispatchPending();
    if (!state->placeholder.connected()) state->DropXConnection();
  });
  uv_unref(reinterpret_cast<uv_handle_t*>(poll));
  x_poll = poll;
}

void EventMonitorState::CloseSubWindow() {
  placeholder.CloseSubWindow();
  if (!placeholder.connected()) DropXConnection();
}

void EventMonitorState::DropXConnection() {
  // The poll goes before the descriptor is closed with the connection.
  if (x_poll) {
    uv_poll_stop(x_poll);
    // uv_close finishes later on the loop, so the handle is freed in its callback; this also
    // allows dropping from inside the poll's own callback.
    uv_close(reinterpret_cast<uv_handle_t*>(x_poll),
             [](uv_handle_t* handle) { delete reinterpret_cast<uv_poll_t*>(handle); });
    x_poll = nullptr;
  }
  placeholder.CloseConnection();
}

EventMonitorState& TheEventMonitorState() {
  static EventMonitorState* state = new EventMonitorState;
  return *state;
}

}  // namespace cirrola
