// One instance of T per process, made on first use and never destroyed.
#pragma once

#include <atomic>
#include <mutex>

template <typename T>
class kxDownloadSingleton {
 public:
  virtual ~kxDownloadSingleton() = default;

  static T* sharedInstance() {
    T* p = s_instance.load(std::memory_order_acquire);
    if (!p) {
      std::lock_guard<std::mutex> lock(s_mutex);
      p = s_instance.load(std::memory_order_relaxed);
      if (!p) {
        p = new T();
        s_instance.store(p, std::memory_order_release);
      }
    }
    return p;
  }

 private:
  static inline std::atomic<T*> s_instance{nullptr};
  static inline std::mutex s_mutex;
};
