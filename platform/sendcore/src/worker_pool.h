// WorkerPool: a fixed set of engine threads that run jobs in posting order.
// Thread ownership: made, started and stopped by the facade under its lock;
// Post from any thread.
#ifndef SENDCORE_SRC_WORKER_POOL_H_
#define SENDCORE_SRC_WORKER_POOL_H_

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sendcore {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  // Runs every job still queued, then joins the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Post(std::function<void()> job);

 private:
  void Loop();

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace sendcore

#endif  // SENDCORE_SRC_WORKER_POOL_H_
