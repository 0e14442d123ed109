// What the KlsSDK tests share: a log of callback events with the thread each
// came on, and a fixture base that runs one loopback drive service for a
// whole suite.
#ifndef KLSSDK_TESTS_KLS_TEST_SUPPORT_H_
#define KLSSDK_TESTS_KLS_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drive_service_process.h"

namespace kls_test {

// A log of callback events, each as one line; waits are bounded.
class Events {
 public:
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.push_back(line);
    threads_.push_back(std::this_thread::get_id());
    changed_.notify_all();
  }
  bool WaitFor(size_t n, int max_seconds = 60) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(max_seconds), [&] { return lines_.size() >= n; });
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard<std::mutex> hold(lock_);
    return threads_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::vector<std::thread::id> threads_;
};

// One drive service for the suite of |Suite| (a fixture deriving from
// this); null when it could not start.
template <class Suite>
class ServiceSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testing_support::DriveServiceProcess::Available()) return;
    service_ = new testing_support::DriveServiceProcess();
    std::string error;
    if (!service_->Start(&error)) {
      delete service_;
      service_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  static testing_support::DriveServiceProcess* service_;
};

template <class Suite>
testing_support::DriveServiceProcess* ServiceSuite<Suite>::service_ = nullptr;

}  // namespace kls_test

#endif  // KLSSDK_TESTS_KLS_TEST_SUPPORT_H_
