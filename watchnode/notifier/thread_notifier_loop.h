// ThreadNotifierLoop: a thread of its own that runs a notifier's loop: the
// notification descriptor, the one timer and closures posted from other
// threads, all dispatched in order on that thread.
//
// Owning thread: made, started and stopped by one thread; the NotifierLoop
// operations are called on the loop thread only; Post from any thread.
#ifndef WATCHNODE_NOTIFIER_THREAD_NOTIFIER_LOOP_H_
#define WATCHNODE_NOTIFIER_THREAD_NOTIFIER_LOOP_H_

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "notifier_loop.h"

namespace cirrola {

class ThreadNotifierLoop : public NotifierLoop {
 public:
  ThreadNotifierLoop();
  ThreadNotifierLoop(const ThreadNotifierLoop&) = delete;
  ThreadNotifierLoop& operator=(const ThreadNotifierLoop&) = delete;
  // Stops and joins the thread.
  ~ThreadNotifierLoop() override;

  // Starts the thread once; false when it cannot be started.
  bool Start();
  // Any thread. Runs |task| on the loop thread; false once stopping.
  bool Post(std::function<void()> task);
  // Runs what is posted already, then ends the thread and joins it. Not from
  // the loop thread.
  void Stop();
  bool OnLoopThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  // NotifierLoop; loop thread.
  void SetDelegate(Delegate* delegate) override { delegate_ = delegate; }
  bool WatchFd(int fd) override;
  void UnwatchFd() override { watched_fd_ = -1; }
  void ArmTimer(uint64_t delay_ms) override;
  void DisarmTimer() override { timer_armed_ = false; }
  uint64_t NowMs() override;

 private:
  void Run();

  int wake_fd_ = -1;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;  // guarded by mutex_
  bool stopping_ = false;                    // guarded by mutex_
  std::thread thread_;

  // Loop thread only.
  Delegate* delegate_ = nullptr;
  int watched_fd_ = -1;
  bool timer_armed_ = false;
  uint64_t timer_due_ = 0;
};

}  // namespace cirrola

#endif  // WATCHNODE_NOTIFIER_THREAD_NOTIFIER_LOOP_H_
