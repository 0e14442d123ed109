// The add-on's process-wide state: the notifier on the script thread's loop,
// the entry operations with the log and path callbacks, and the placeholder
// window. Made by the module's static initialisation, never destroyed.
//
// Owning thread: the script thread (the host's main thread).
#ifndef WATCHNODE_BINDING_EVENT_MONITOR_STATE_H_
#define WATCHNODE_BINDING_EVENT_MONITOR_STATE_H_

#include <uv.h>

#include <cstdint>

#include "change_watch_entry.h"
#include "sh_change_notifier.h"
#include "sub_window.h"
#include "uv_notifier_loop.h"

namespace cirrola {

struct EventMonitorState {
  EventMonitorState();

  // The placeholder's X events, dispatched on the script thread's loop.
  void PrepareSubWindow(uint64_t target);
  void CloseSubWindow();
  // After the X server went away: stops watching and closes the connection.
  void DropXConnection();

  UvNotifierLoop loop;
  CSHChangeNotifier notifier;
  ChangeWatchEntry entry;
  CSHChangeNotifier::LogCallback log;  // what LogTrace set, for the add-on's own lines
  SubWindow placeholder;
  uv_poll_t* x_poll = nullptr;
};

EventMonitorState& TheEventMonitorState();

// A watch's time-out: 120000 ms; the test hook CIRROLA_WATCH_TIMEOUT_MS,
// read once at load, shortens it for tests.
uint32_t WatchTimeoutMs();

}  // namespace cirrola

#endif  // WATCHNODE_BINDING_EVENT_MONITOR_STATE_H_
