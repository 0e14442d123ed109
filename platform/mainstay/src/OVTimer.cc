#include "mainstay/OVTimer.h"

#include <glib.h>

#include <map>
#include <mutex>
#include <utility>

namespace {

struct Timer {
  IOVTimerCallback* callback;
  UINT id;
  GSource* source;
};

std::mutex g_mutex;
std::map<std::pair<IOVTimerCallback*, UINT>, GSource*>& Timers() {
  static auto* m = new std::map<std::pair<IOVTimerCallback*, UINT>, GSource*>();
  return *m;
}

gboolean Fire(gpointer data) {
  auto* t = static_cast<Timer*>(data);
  {
    std::lock_guard<std::mutex> l(g_mutex);
    auto it = Timers().find({t->callback, t->id});
    if (it == Timers().end() || it->second != t->source) return G_SOURCE_REMOVE;
  }
  t->callback->OnTimer(t->id);
  return G_SOURCE_CONTINUE;
}

void Free(gpointer data) { delete static_cast<Timer*>(data); }

}  // namespace

namespace OVTimer {

BOOL SetInterval(UINT milliseconds, IOVTimerCallback* callback, UINT timerId) {
  if (!callback) return FALSE;
  EraseTimerCallback(callback, timerId);
  GSource* source = g_timeout_source_new(milliseconds);
  auto* t = new Timer{callback, timerId, source};
  g_source_set_callback(source, &Fire, t, &Free);
  {
    std::lock_guard<std::mutex> l(g_mutex);
    Timers()[{callback, timerId}] = source;
  }
  GMainContext* ctx = g_main_context_ref_thread_default();
  g_source_attach(source, ctx);
  g_main_context_unref(ctx);
  return TRUE;
}

void EraseTimerCallback(IOVTimerCallback* callback, UINT timerId) {
  GSource* source = nullptr;
  {
    std::lock_guard<std::mutex> l(g_mutex);
    auto it = Timers().find({callback, timerId});
    if (it == Timers().end()) return;
    source = it->second;
    Timers().erase(it);
  }
  g_source_destroy(source);
  g_source_unref(source);
}

}  // namespace OVTimer
