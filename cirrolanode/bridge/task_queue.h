// The closure list behind a script-thread task service. Any thread appends;
// the owning thread takes everything queued so far in one locked pass and runs
// it with no lock held. Knows nothing of the event loop that wakes it.
#ifndef CIRROLA_BRIDGE_TASK_QUEUE_H_
#define CIRROLA_BRIDGE_TASK_QUEUE_H_

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>

namespace cirrola {

class TaskQueue {
 public:
  using Closure = std::function<void()>;

  TaskQueue() = default;
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;
  ~TaskQueue() { Close(); }

  // Any thread. Appends at the tail; false (and the closure is dropped) once
  // the queue is closed.
  bool Push(Closure closure);

  // Any thread, in practice the owning one. Moves every queued closure out,
  // oldest first; the queue is empty afterwards.
  std::list<Closure> TakeAll();

  // Runs every closure queued by now, in order; each is destroyed right after
  // it ran. Closures queued meanwhile (by other threads or by these closures)
  // stay for the next call. Returns how many ran.
  size_t RunPending();

  // Stops taking closures and destroys the queued ones without running them.
  void Close();

  bool closed() const;
  size_t size() const;

 private:
  mutable std::recursive_mutex lock_;
  std::list<Closure> items_;
  bool closed_ = false;
};

}  // namespace cirrola

#endif  // CIRROLA_BRIDGE_TASK_QUEUE_H_
