// CirrolaV8TaskService: the one way from any thread onto the script thread.
// A libuv async handle on the script thread's loop wakes a drain that runs
// every queued closure there, in posting order.
//
// Thread ownership: constructed, drained, held and closed on the script thread
// (the thread of the loop); post() from any thread.
#ifndef CIRROLA_BRIDGE_V8_TASK_SERVICE_H_
#define CIRROLA_BRIDGE_V8_TASK_SERVICE_H_

#include <uv.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "task_queue.h"

namespace cirrola {

// A callback of the script thread's loop that the add-on makes itself, with
// no script below it on the stack (a uv callback, not a call from script).
// While one is open on the calling thread, a closure for the script thread
// may run at once (CirrolaV8TaskService::run) instead of waking the loop for
// it again. A closure run at once sees the scope closed: script it calls
// that comes back to the add-on never runs another closure below itself.
class LoopDispatchScope {
 public:
  LoopDispatchScope();
  ~LoopDispatchScope();
  LoopDispatchScope(const LoopDispatchScope&) = delete;
  LoopDispatchScope& operator=(const LoopDispatchScope&) = delete;

 private:
  const bool was_open_;
};

class CirrolaV8TaskService {
 public:
  // Attaches to |loop| (the host's default loop unless given). The handle does
  // not keep the loop alive by itself; Hold() does while work is outstanding.
  explicit CirrolaV8TaskService(uv_loop_t* loop = nullptr);
  CirrolaV8TaskService(const CirrolaV8TaskService&) = delete;
  CirrolaV8TaskService& operator=(const CirrolaV8TaskService&) = delete;
  ~CirrolaV8TaskService();

  // Any thread. Queues |closure| and wakes the script thread. After Close()
  // the closure is dropped unrun and false comes back.
  bool post(std::function<void()> closure);

  // Any thread. Runs |closure| at once when the caller is on the script
  // thread in an open LoopDispatchScope and nothing is queued before it (the
  // order of closures stays that of their arrival); otherwise as post().
  // False when the closure was dropped (after Close()).
  bool run(std::function<void()> closure);
  // Closures run at once by run() so far.
  uint64_t ranAtOnce() const { return ran_at_once_.load(std::memory_order_relaxed); }
  // Closures queued by post() or run() so far (each one a wake-up asked of the loop).
  uint64_t posts() const { return posts_.load(std::memory_order_relaxed); }

  // Script thread. While holds are outstanding the loop stays alive waiting
  // for answers (a drive call whose completion has not come back yet).
  void Hold();
  void Unhold();

  // Script thread. Later posts are dropped, queued closures are destroyed
  // unrun and the handle is closed. Idempotent.
  void Close();

  // Whether the caller is on the script thread (the one that made the service).
  bool OnLoopThread() const { return std::this_thread::get_id() == loop_thread_; }

  bool closed() const { return queue_.closed(); }
  size_t pending() const { return queue_.size(); }
  // Number of drains so far (wake-ups that reached the script thread).
  uint64_t drains() const { return drains_.load(std::memory_order_relaxed); }

 private:
  static void drainTaskService(uv_async_t* handle);

  uv_async_t handle_;
  const std::thread::id loop_thread_ = std::this_thread::get_id();
  TaskQueue queue_;
  int holds_ = 0;
  bool handle_open_ = false;
  std::atomic<uint64_t> drains_{0};
  std::atomic<uint64_t> ran_at_once_{0};
  std::atomic<uint64_t> posts_{0};
};

}  // namespace cirrola

#endif  // CIRROLA_BRIDGE_V8_TASK_SERVICE_H_
