#include "sdk_worker.h"

#include <utility>

constexpr std::chrono::milliseconds SdkWorker::kGather;

SdkWorker::SdkWorker(Task open_group, Task close_group)
    : open_group_(std::move(open_group)), close_group_(std::move(close_group)) {}

SdkWorker::~SdkWorker() {
  Post(nullptr);  // an empty ordinary task ends the worker
  if (thread_.joinable()) thread_.join();
}

void SdkWorker::Post(Task task) {
  if (Queue(Item{std::move(task), false})) wake_.notify_one();
}

void SdkWorker::Defer(Task task, const std::function<void()>& deliver) {
  const bool wake = Queue(Item{std::move(task), true});
  deliver();
  if (wake) wake_.notify_one();
}

bool SdkWorker::Queue(Item item) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!thread_.joinable()) {
    if (!item.task) return false;  // nothing ever ran: nothing to end
    thread_ = std::thread([this] { Run(); });
  }
  const bool deferred = item.deferred;
  if (deferred) {
    if (deferred_++ == 0) due_ = Clock::now() + kGather;
  } else {
    ++ordinary_;
  }
  tasks_.push_back(std::move(item));
  // A deferred task wakes only a worker asleep with nothing to do; a worker
  // that is running or waiting for due deferred tasks comes back by itself.
  return !deferred || idle_;
}

void SdkWorker::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    if (tasks_.empty()) {
      idle_ = true;
      wake_.wait(hold);
      idle_ = false;
      continue;
    }
    if (ordinary_ == 0 && Clock::now() < due_) {
      wake_.wait_until(hold, due_);
      continue;
    }
    std::deque<Item> batch;
    batch.swap(tasks_);
    ordinary_ = 0;
    deferred_ = 0;
    hold.unlock();
    if (!RunBatch(&batch)) return;
    hold.lock();
  }
}

bool SdkWorker::RunBatch(std::deque<Item>* batch) {
  bool grouped = false;
  for (Item& item : *batch) {
    if (item.deferred && !grouped) {
      if (open_group_) open_group_();
      grouped = true;
    } else if (!item.deferred && grouped) {
      if (close_group_) close_group_();
      grouped = false;
    }
    if (!item.task) return false;  // the end; nothing is queued after it
    item.task();
    item.task = nullptr;  // what it holds goes before the next runs
  }
  if (grouped && close_group_) close_group_();
  return true;
}
