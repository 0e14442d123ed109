#include "task_queue.h"

#include <utility>

namespace cirrola {

bool TaskQueue::Push(Closure closure) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (closed_) return false;
  items_.push_back(std::move(closure));
  return true;
}

std::list<TaskQueue::Closure> TaskQueue::TakeAll() {
  std::list<Closure> taken;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  taken.splice(taken.end(), items_);
  return taken;
}

size_t TaskQueue::RunPending() {
  std::list<Closure> batch = TakeAll();
  size_t ran = 0;
  while (!batch.empty()) {
    // Destroy each closure before the next runs, so whatever it holds is
    // released in order.
    Closure next = std::move(batch.front());
    batch.pop_front();
    if (next) next();
    ++ran;
  }
  return ran;
}

void TaskQueue::Close() {
  std::list<Closure> dropped;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    closed_ = true;
    dropped.swap(items_);
  }
  // Destroyed outside the lock: a closure's captures may post elsewhere.
}

bool TaskQueue::closed() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return closed_;
}

size_t TaskQueue::size() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return items_.size();
}

}  // namespace cirrola
