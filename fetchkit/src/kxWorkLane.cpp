#include "kxWorkLane.h"

kxWorkLane::kxWorkLane() : m_thread([this] { loop(); }) {}

kxWorkLane::~kxWorkLane() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
    m_queue.clear();
  }
  m_cond.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void kxWorkLane::post(Job job) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stop) return;
    m_queue.push_back(std::move(job));
  }
  m_cond.notify_one();
}

void kxWorkLane::loop() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_cond.wait(lock, [this] { return m_stop || !m_queue.empty(); });
      if (m_stop && m_queue.empty()) return;
      job = std::move(m_queue.front());
      m_queue.pop_front();
    }
    job();
  }
}

kxWorkLane& kxWorkLanes::get(int lane) {
  // Each lane is made by its first job (a lane nobody posts to has no
  // thread), and kept until the process ends: never destroyed, so no lane is
  // joined at exit while engine threads may still post.
  static std::array<std::once_flag, kCount> made;
  static std::array<std::atomic<kxWorkLane*>, kCount> lanes{};
  auto& slot = lanes.at(static_cast<size_t>(lane));
  std::call_once(made[static_cast<size_t>(lane)], [&slot] { slot.store(new kxWorkLane()); });
  return *slot.load();
}
