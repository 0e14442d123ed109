/*
 * Runs one poll() loop on its own thread, waiting on an eventfd, at most one watched descriptor
 * and one timer. Post() queues a closure under the mutex and writes the eventfd; Run() then swaps
 * the queue out, runs the closures unlocked, and goes on to the descriptor and the timer. Stop()
 * raises stopping_ under the same mutex, wakes the loop and joins it. The delegate, descriptor and
 * timer fields have no lock, so they belong to the loop thread.
 */
#include "thread_notifier_loop.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <utility>

namespace cirrola {

ThreadNotifierLoop::ThreadNotifierLoop() : wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ThreadNotifierLoop::~ThreadNotifierLoop() {
  Stop();
  if (wake_fd_ >= 0) close(wake_fd_);
}

bool ThreadNotifierLoop::Start() {
  if (wake_fd_ < 0) return false;
  if (thread_.joinable()) return true;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

bool ThreadNotifierLoop::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return false;
    tasks_.push_back(std::move(task));
  }
  // The eventfd keeps a running sum until it is read, so a task posted before Start() still wakes
  // the first poll().
  uint64_t one = 1;
  ssize_t ignored = write(wake_fd_, &one, sizeof one);
  (void)ignored;
  return true;
}

void ThreadNotifierLoop::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  if (!thread_.joinable()) return;
  uint64_t one = 1;
  ssize_t ignored = write(wake_fd_, &one, sizeof one);
  (void)ignored;
  thread_.join();
}

bool ThreadNotifierLoop::WatchFd(int fd) {
  if (fd < 0) return false;
  watched_fd_ = fd;
  return true;
}

void ThreadNotifierLoop::ArmTimer(uint64_t delay_ms) {
  timer_armed_ = true;
  timer_due_ = NowMs() + delay_ms;
}

uint64_t ThreadNotifierLoop::NowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void ThreadNotifierLoop::Run() {
  for (;;) {
    int timeout = -1;
    if (timer_armed_) {
      uint64_t now = NowMs();
      uint64_t wait = timer_due_ > now ? timer_due_ - now : 0;
      // Long waits are cut into slices, which also keeps the cast to int in range: a timer due in
      // 120000 ms wakes the loop after 60000, is found not due, and poll() is entered again.
      timeout = wait > 60000 ? 60000 : static_cast<int>(wait);
    }
    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {watched_fd_, POLLIN, 0}};
    int count = watched_fd_ >= 0 ? 2 : 1;
    int ready = poll(fds, count, timeout);
    if (ready < 0 && errno != EINTR) break;

    if (ready > 0 && (fds[0].revents & POLLIN)) {
      uint64_t value;
      ssize_t ignored = read(wake_fd_, &value, sizeof value);
      (void)ignored;
      std::deque<std::function<void()>> tasks;
      bool stopping;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks.swap(tasks_);
        stopping = stopping_;
      }
      // Run without the lock, so a task may itself call Post(); what it adds lands in the emptied
      // tasks_ and waits for the next round.
      for (auto& task : tasks) task();
      if (stopping) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (tasks_.empty()) break;
      }
    }
    // The descriptor may have been changed by a task; a stale readiness only
    // costs an empty read.
    if (ready > 0 && count == 2 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) &&
        watched_fd_ == fds[1].fd && delegate_)
      delegate_->OnReadable();
    if (timer_armed_ && NowMs() >= timer_due_) {
      timer_armed_ = false;
      if (delegate_) delegate_->OnTimer();
    }
  }
}

}  // namespace cirrola
