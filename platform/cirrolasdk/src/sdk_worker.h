// SdkWorker: the worker thread of one SDK instance. Tasks run on it one at a
// time, in the order they were queued.
//
// A deferred task (the local-store writes of an answer) does not wake the
// worker by itself while the worker is already due to run: it runs at the
// latest kGather after the first deferred task still waiting was queued, or
// at once before an ordinary task queued after it. Deferred tasks that run
// one after another form a group, run between |open_group| and
// |close_group| (one transaction for all of them).
//
// Thread ownership: Post and Defer from any thread; tasks and the group
// hooks on the worker thread, which starts with the first task.
#ifndef CIRROLASDK_SRC_SDK_WORKER_H_
#define CIRROLASDK_SRC_SDK_WORKER_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class SdkWorker {
 public:
  using Task = std::function<void()>;
  static constexpr std::chrono::milliseconds kGather{5};

  SdkWorker(Task open_group, Task close_group);
  SdkWorker(const SdkWorker&) = delete;
  SdkWorker& operator=(const SdkWorker&) = delete;
  // Runs what was queued, then ends the thread.
  ~SdkWorker();

  // Queues |task| and wakes the worker for it.
  void Post(Task task);
  // Queues |task| as deferred, then runs |deliver| on the calling thread,
  // then wakes the worker only when it is asleep with nothing to do. What is
  // queued after |task| (by |deliver| or later) runs after it.
  void Defer(Task task, const std::function<void()>& deliver);

 private:
  struct Item {
    Task task;
    bool deferred = false;
  };
  using Clock = std::chrono::steady_clock;

  // Queues |item|; true when the worker must be woken for it.
  bool Queue(Item item);
  void Run();
  // Runs |batch| in order, grouping deferred tasks; false once the end
  // (an empty ordinary task) has been reached.
  bool RunBatch(std::deque<Item>* batch);

  const Task open_group_;
  const Task close_group_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Item> tasks_;       // guarded by lock_
  size_t ordinary_ = 0;          // guarded by lock_: ordinary tasks in tasks_
  size_t deferred_ = 0;          // guarded by lock_: deferred tasks in tasks_
  Clock::time_point due_;        // guarded by lock_: when the waiting deferred tasks must run
  bool idle_ = false;            // guarded by lock_: asleep with nothing queued
  std::thread thread_;           // started under lock_ with the first task
};

#endif  // CIRROLASDK_SRC_SDK_WORKER_H_
