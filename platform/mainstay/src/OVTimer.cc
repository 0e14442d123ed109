#include "mainstay/OVTimer.h"

#include <glib.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "win/handle.h"

namespace {

enum Kind { kInterval, kTimeout, kAsync, kIdle };

// The priority of an idle callback's watcher: above every other source, so
// that its check runs after every poll of the loop.
constexpr int kWatcherPriority = G_MININT / 2;

// One registration. It is the callback data of its GLib source and freed
// with the source; the registry below holds one reference of the source
// while the registration stands.
struct Entry {
  Kind kind;
  void* sink;
  UINT id;  // timer id, deferred-call code or idle cookie
  DWORD threadId;
  GSource* source;
  GSource* watcher = nullptr;  // an idle callback's second source
};

std::mutex g_mutex;
// Registrations by sink.
std::multimap<void*, Entry*>& Registry() {
  static auto* m = new std::multimap<void*, Entry*>();
  return *m;
}

bool IsRegisteredLocked(Entry* e) {
  auto range = Registry().equal_range(e->sink);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == e) return true;
  }
  return false;
}

// Removes e from the registry when it is there; true when it was.
bool UnregisterLocked(Entry* e) {
  auto range = Registry().equal_range(e->sink);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == e) {
      Registry().erase(it);
      return true;
    }
  }
  return false;
}

// Destroys sources taken out of the registry (outside the lock: destroying
// may run GLib's notifications).
void DestroyAll(const std::vector<GSource*>& sources) {
  for (GSource* s : sources) {
    g_source_destroy(s);
    g_source_unref(s);
  }
}

void Collect(Entry* e, std::vector<GSource*>* gone) {
  gone->push_back(e->source);
  if (e->watcher) gone->push_back(e->watcher);
}

// Takes the registrations |match| picks out of the registry; their sources
// go to |gone|. Returns how many.
template <class Match>
int TakeMatchingLocked(Match match, std::vector<GSource*>* gone) {
  int count = 0;
  for (auto it = Registry().begin(); it != Registry().end();) {
    if (match(*it->second)) {
      Collect(it->second, gone);
      ++count;
      it = Registry().erase(it);
    } else {
      ++it;
    }
  }
  return count;
}

template <class Match>
int EraseMatching(Match match) {
  std::vector<GSource*> gone;
  int count;
  {
    std::lock_guard<std::mutex> l(g_mutex);
    count = TakeMatchingLocked(match, &gone);
  }
  DestroyAll(gone);
  return count;
}

void Free(gpointer data) { delete static_cast<Entry*>(data); }

bool NoneReplaced(const Entry&) { return false; }

// Registers e in place of the registrations |replaced| picks and attaches its
// sources to the calling thread's context, all in one step under the lock:
// another thread erasing e cannot free it before it is attached, and two
// threads setting the same registration leave one of them standing.
// (GLib never holds a context's lock while it calls the functions here that
// take g_mutex, so attaching under it is safe.)
template <class Match>
void Attach(Entry* e, GSourceFunc fire, Match replaced) {
  if (fire) g_source_set_callback(e->source, fire, e, &Free);
  std::vector<GSource*> gone;
  GMainContext* ctx = g_main_context_ref_thread_default();
  {
    std::lock_guard<std::mutex> l(g_mutex);
    TakeMatchingLocked(replaced, &gone);
    Registry().emplace(e->sink, e);
    g_source_attach(e->source, ctx);
    if (e->watcher) g_source_attach(e->watcher, ctx);
  }
  g_main_context_unref(ctx);
  DestroyAll(gone);
}

// Picks the timer a (callback, id) pair names, of either kind.
auto TimerOf(void* sink, UINT timerId) {
  return [sink, timerId](const Entry& e) {
    return e.sink == sink && (e.kind == kInterval || e.kind == kTimeout) && e.id == timerId;
  };
}

gboolean FireTimer(gpointer data) {
  auto* e = static_cast<Entry*>(data);
  bool once = e->kind == kTimeout;
  {
    std::lock_guard<std::mutex> l(g_mutex);
    if (!IsRegisteredLocked(e)) return G_SOURCE_REMOVE;
    // A timeout is gone before its call, so that the call may set it again.
    if (once) UnregisterLocked(e);
  }
  static_cast<IOVTimerCallback*>(e->sink)->OnTimer(e->id);
  if (once) {
    g_source_unref(e->source);  // the registry's reference; GLib holds its own
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

gboolean FireAsync(gpointer data) {
  auto* e = static_cast<Entry*>(data);
  {
    std::lock_guard<std::mutex> l(g_mutex);
    if (!UnregisterLocked(e)) return G_SOURCE_REMOVE;
  }
  static_cast<IOVAsyncCallback*>(e->sink)->OnAsyncCallback(e->id);
  g_source_unref(e->source);
  return G_SOURCE_REMOVE;
}

BOOL StartTimer(Kind kind, UINT milliseconds, IOVTimerCallback* callback, UINT timerId) {
  if (!callback) return FALSE;
  auto* e = new Entry{kind, callback, timerId, GetCurrentThreadId(), g_timeout_source_new(milliseconds)};
  Attach(e, &FireTimer, TimerOf(callback, timerId));
  return TRUE;
}

// An idle callback is two sources. The idle source, at the loop's idle
// priority, is ready while a call is pending. The watcher, above every other
// priority, sees every poll of the loop: its prepare() notes whether a call
// was pending before the poll (then the idle source itself made the poll
// short); its check(), run after the poll, makes a call pending when the
// poll was not cut short by the idle source, that is when something else
// woke the loop. So the callback comes once after each wake-up, when
// nothing more urgent is ready, and a sleeping loop stays asleep.
struct IdleSource {
  GSource base;
  bool pending;
  bool pendingBeforePoll;
};

struct WatcherSource {
  GSource base;
  IdleSource* idle;  // holds a reference
};

gboolean IdlePrepare(GSource* s, gint* timeout) {
  *timeout = -1;
  return reinterpret_cast<IdleSource*>(s)->pending;
}

gboolean IdleCheck(GSource* s) { return reinterpret_cast<IdleSource*>(s)->pending; }

gboolean IdleDispatch(GSource* s, GSourceFunc, gpointer data) {
  auto* src = reinterpret_cast<IdleSource*>(s);
  auto* e = static_cast<Entry*>(data);
  src->pending = false;
  {
    std::lock_guard<std::mutex> l(g_mutex);
    if (!IsRegisteredLocked(e)) return G_SOURCE_REMOVE;
  }
  static_cast<IOVIdleCallback*>(e->sink)->OnIdle(e->id);
  return G_SOURCE_CONTINUE;
}

gboolean WatcherPrepare(GSource* s, gint* timeout) {
  IdleSource* idle = reinterpret_cast<WatcherSource*>(s)->idle;
  idle->pendingBeforePoll = idle->pending;
  *timeout = -1;
  return FALSE;
}

gboolean WatcherCheck(GSource* s) {
  IdleSource* idle = reinterpret_cast<WatcherSource*>(s)->idle;
  if (!idle->pendingBeforePoll) idle->pending = true;
  return FALSE;
}

gboolean WatcherDispatch(GSource*, GSourceFunc, gpointer) { return G_SOURCE_CONTINUE; }

void WatcherFinalize(GSource* s) { g_source_unref(&reinterpret_cast<WatcherSource*>(s)->idle->base); }

GSourceFuncs g_watcherFuncs = {&WatcherPrepare, &WatcherCheck, &WatcherDispatch, &WatcherFinalize, nullptr, nullptr};

GSourceFuncs g_idleFuncs = {&IdlePrepare, &IdleCheck, &IdleDispatch, nullptr, nullptr, nullptr};

bool ThreadEnded(DWORD tid) {
  struct stat st;
  std::string task = "/proc/self/task/" + std::to_string(tid);
  return stat(task.c_str(), &st) != 0;
}

}  // namespace

namespace OVTimer {

BOOL SetInterval(UINT milliseconds, IOVTimerCallback* callback, UINT timerId) {
  return StartTimer(kInterval, milliseconds, callback, timerId);
}

BOOL SetTimeout(UINT milliseconds, IOVTimerCallback* callback, UINT timerId) {
  return StartTimer(kTimeout, milliseconds, callback, timerId);
}

void EraseTimerCallback(IOVTimerCallback* callback, UINT timerId) {
  EraseMatching(TimerOf(callback, timerId));
}

BOOL SetAsyncCallback(IOVAsyncCallback* callback, UINT code) {
  if (!callback) return FALSE;
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  auto* e = new Entry{kAsync, callback, code, GetCurrentThreadId(), source};
  Attach(e, &FireAsync, &NoneReplaced);
  return TRUE;
}

void EraseAsyncCallback(IOVAsyncCallback* callback, UINT code) {
  void* sink = callback;
  EraseMatching([&](const Entry& e) { return e.sink == sink && e.kind == kAsync && (code == 0 || e.id == code); });
}

BOOL SetIdleCallback(IOVIdleCallback* callback, UINT cookie) {
  if (!callback) return FALSE;
  void* sink = callback;
  GSource* source = g_source_new(&g_idleFuncs, sizeof(IdleSource));
  auto* src = reinterpret_cast<IdleSource*>(source);
  src->pending = false;
  src->pendingBeforePoll = false;
  g_source_set_priority(source, G_PRIORITY_DEFAULT_IDLE);
  GSource* watcher = g_source_new(&g_watcherFuncs, sizeof(WatcherSource));
  reinterpret_cast<WatcherSource*>(watcher)->idle = src;
  g_source_ref(source);
  g_source_set_priority(watcher, kWatcherPriority);
  auto* e = new Entry{kIdle, callback, cookie, GetCurrentThreadId(), source, watcher};
  g_source_set_callback(source, nullptr, e, &Free);
  Attach(e, nullptr, [&](const Entry& old) { return old.sink == sink && old.kind == kIdle; });
  return TRUE;
}

void EraseIdleCallback(IOVIdleCallback* callback) {
  void* sink = callback;
  EraseMatching([&](const Entry& e) { return e.sink == sink && e.kind == kIdle; });
}

int EraseAllOfCurrentThread() {
  DWORD self = GetCurrentThreadId();
  return EraseMatching([&](const Entry& e) { return e.threadId == self; });
}

int EraseCallsOfEndedThreads() {
  return EraseMatching([&](const Entry& e) { return e.kind == kAsync && ThreadEnded(e.threadId); });
}

}  // namespace OVTimer
