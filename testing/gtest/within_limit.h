// Runs a piece of a test on a thread of its own and gives it a time limit.
// A piece still running after the limit is taken as a hang: a hung thread
// can neither be joined nor stopped, so the test program ends at once, with
// a line saying what hung, instead of waiting for the runner's time-out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace testing_support {

inline void WithinLimit(const char* what, std::chrono::seconds limit, const std::function<void()>& body) {
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  std::thread runner([&] {
    body();
    std::lock_guard<std::mutex> hold(lock);
    done = true;
    finished.notify_all();
  });
  std::unique_lock<std::mutex> hold(lock);
  if (!finished.wait_for(hold, limit, [&] { return done; })) {
    std::fprintf(stderr, "%s: still running after %lld s, taken as a hang\n", what,
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::_Exit(1);
  }
  hold.unlock();
  runner.join();
}

}  // namespace testing_support
