// Serial work lanes: each lane is one thread running its jobs one at a time,
// in posting order. Five process-wide lanes; lane 0 carries task work (slice
// results, file writes), lane 4 the notifications toward the host.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class kxWorkLane {
 public:
  using Job = std::function<void()>;

  kxWorkLane();
  // Discards queued jobs without running them and joins the thread.
  ~kxWorkLane();

  // Any thread. Dropped when the lane has stopped.
  void post(Job job);

  kxWorkLane(const kxWorkLane&) = delete;
  kxWorkLane& operator=(const kxWorkLane&) = delete;

 private:
  void loop();

  std::deque<Job> m_queue;
  std::mutex m_mutex;
  std::condition_variable m_cond;
  bool m_stop = false;
  std::thread m_thread;
};

class kxWorkLanes {
 public:
  static constexpr int kTaskLane = 0;
  static constexpr int kHostLane = 4;
  static constexpr int kCount = 5;
  // Lane 0 to kCount - 1, made by the first call for it.
  static kxWorkLane& get(int lane);
  static void post(int lane, kxWorkLane::Job job) { get(lane).post(std::move(job)); }
};
