// The engine's facade driven from several threads at once: init, fini, task
// starts and stops and asynchronous digests meeting each other while the
// workers run.
#include "sendcore/kx_restful_sdk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quiet_delegate.h"
#include "testing/net/canned_http.h"
#include "within_limit.h"

namespace sendcore {
namespace {

using Clock = std::chrono::steady_clock;
using testing_support::WithinLimit;

class PatternFile : public kxRESTfulFile {
 public:
  explicit PatternFile(uint64_t size) : size_(size) {}
  int32_t open() override { return 0; }
  bool close() override { return true; }
  int32_t read(void* buffer, uint32_t& count, int64_t offset) override {
    if (offset < 0 || static_cast<uint64_t>(offset) >= size_) {
      count = 0;
      return 0;
    }
    count = static_cast<uint32_t>(std::min<uint64_t>(count, size_ - offset));
    std::memset(buffer, static_cast<int>(offset & 0x7f), count);
    return 0;
  }
  uint64_t size() override { return size_; }

 private:
  uint64_t size_;
};

// Counts the ends of tasks and digests; every report may come from any
// engine thread.
class CountingHost : public QuietDelegate {
 public:
  explicit CountingHost(uint64_t file_size) : file_size_(file_size) {}
  kxRESTfulFile* createFile(const std::string&) override { return new PatternFile(file_size_); }
  bool releaseFile(kxRESTfulFile* f) override {
    delete f;
    return true;
  }
  void notifyFirst(const std::string& id, int32_t code, const std::string&) override {
    std::lock_guard<std::mutex> hold(lock_);
    ++ends_[id];
    if (code == 0) ++done_[id];
    changed_.notify_all();
  }
  void notifySecond(const std::string& id) override {
    std::lock_guard<std::mutex> hold(lock_);
    ++ends_[id];
    changed_.notify_all();
  }
  void notifySixth(const std::string&, const std::vector<std::string>&, int32_t, uint64_t) override {
    std::lock_guard<std::mutex> hold(lock_);
    ++digests_;
    changed_.notify_all();
  }

  int Ends() {
    std::lock_guard<std::mutex> hold(lock_);
    int all = 0;
    for (const auto& e : ends_) all += e.second;
    return all;
  }
  int Done(const std::string& id) {
    std::lock_guard<std::mutex> hold(lock_);
    return done_[id];
  }
  int Digests() {
    std::lock_guard<std::mutex> hold(lock_);
    return digests_;
  }
  // Waits until |ready| holds (called under the lock) or |limit| passes.
  bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, limit, ready);
  }
  int DoneLocked(const std::string& id) { return done_[id]; }

 private:
  const uint64_t file_size_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::string, int> ends_;
  std::map<std::string, int> done_;
  int digests_ = 0;
};

// Two inits from two threads while digests are queued: the second init must
// not wait, with the engine's lock held, for a pool whose digests need that
// lock to end.
TEST(RestfulSdkTest, InitsFromSeveralThreadsWhileDigestsRunDoNotHang) {
  auto host = std::make_shared<CountingHost>(64 << 10);
  kxRESTfulSDK sdk;
  WithinLimit("concurrent inits", std::chrono::seconds(20), [&] {
    std::atomic<bool> stop{false};
    auto init = [&] {
      for (int i = 0; i < 150; ++i) sdk.init("http://127.0.0.1:9", "", "u", "t", "c", false, 2, host);
    };
    std::thread digests([&] {
      while (!stop.load()) {
        sdk.startCalcSHA("f");
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });
    std::thread a(init), b(init);
    a.join();
    b.join();
    stop.store(true);
    digests.join();
    sdk.fini();
  });
  EXPECT_GT(host->Digests(), 0);
}

// An engine destroyed while its workers still digest and upload: they are
// stopped and joined before the engine's state goes, and each reports its end.
TEST(RestfulSdkTest, DestroyingTheEngineStopsAndJoinsItsWork) {
  auto host = std::make_shared<CountingHost>(8 << 20);
  for (int round = 0; round < 20; ++round) {
    const int digests_before = host->Digests();
    const int ends_before = host->Ends();
    {
      kxRESTfulSDK sdk;
      sdk.init("http://127.0.0.1:9", "", "u", "t", "c", false, 2, host);
      for (int i = 0; i < 4; ++i) sdk.startCalcSHA("f" + std::to_string(i));
      std::string id = sdk.createKxUploadTask(1, "f", "name", {}, "key", "", 0, false, "", 0, 0, 10);
      sdk.startTask(id);
    }
    EXPECT_EQ(host->Digests(), digests_before + 4) << "round " << round;
    EXPECT_EQ(host->Ends(), ends_before + 1) << "round " << round;
  }
}

// Starts and stops of the same tasks from several threads while the workers
// send slices, settings change and the engine restarts: afterwards no task is left marked as running, so each one
// started once more uploads to the end, and no run reported its end twice.
TEST(RestfulSdkTest, StartsAndStopsFromSeveralThreadsLeaveEveryTaskStartable) {
  // The service holds nothing (a GET has no body: 404), takes every slice
  // and stores every commit.
  cirrola_testing::CannedHttp service([](const std::string& target, const std::string& body) {
    using Reply = cirrola_testing::CannedHttp::Reply;
    if (target.find("/commit") != std::string::npos) return Reply{200, R"({"id":1})"};
    return body.empty() ? Reply{404, "{}"} : Reply{200, "{}"};
  });
  auto host = std::make_shared<CountingHost>(64 << 10);
  kxRESTfulSDK sdk;
  sdk.init(service.url(), "", "u", "t", "c", false, 4, host);
  std::vector<std::string> ids;
  for (int i = 0; i < 6; ++i)
    ids.push_back(sdk.createKxUploadTask(1, "f", "name", {}, "key" + std::to_string(i), "", 0, false, "",
                                         16 << 10, 0, 10));
  std::atomic<int> starts{0};
  WithinLimit("starts and stops", std::chrono::seconds(30), [&] {
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(1200);
    auto drive = [&](unsigned seed) {
      while (Clock::now() < until) {
        seed = seed * 1103515245u + 12345u;
        const std::string& id = ids[(seed >> 8) % ids.size()];
        if ((seed >> 16) % 3 == 0) {
          sdk.stopTask(id);
        } else {
          sdk.startTask(id);
          ++starts;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    };
    // Settings and speed changes meet the runs that copy and read them; now
    // and then the engine is stopped and started again under them.
    auto change = [&] {
      for (unsigned i = 0; Clock::now() < until; ++i) {
        sdk.setNetType(i % 2 ? RESTful::kNetMobile : RESTful::kNetWifi);
        sdk.setIPConfig("127.0.0.1", i % 3 ? "127.0.0.1" : "");
        if (i % 4 == 0) sdk.vipSpeedup();
        if (i % 4 == 1) sdk.speedDown();
        if (i % 4 == 2) sdk.trialSpeedup(1);
        sdk.resetConnection();
        sdk.setTestUploadEnv(false);
        if (i % 50 == 49) {
          sdk.fini();
          sdk.init(service.url(), "", "u", "t", "c", false, 4, host);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    };
    std::thread a(drive, 1u), b(drive, 2u), c(drive, 3u), d(change);
    a.join();
    b.join();
    c.join();
    d.join();
    sdk.fini();
  });
  const int ends_before = host->Ends();
  EXPECT_LE(ends_before, starts.load());

  // Each task once more, on a fresh pool: every one ends, and uploads whole.
  sdk.init(service.url(), "", "u", "t", "c", false, 4, host);
  std::map<std::string, int> done_before;
  for (const auto& id : ids) done_before[id] = host->Done(id);
  for (const auto& id : ids) sdk.startTask(id);
  bool all_done = host->WaitFor(
      [&] {
        for (const auto& id : ids)
          if (host->DoneLocked(id) != done_before[id] + 1) return false;
        return true;
      },
      std::chrono::seconds(20));
  EXPECT_TRUE(all_done);
  sdk.fini();
  EXPECT_EQ(host->Ends(), ends_before + static_cast<int>(ids.size()));
}

}  // namespace
}  // namespace sendcore
