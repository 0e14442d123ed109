// The script-thread task service over a real libuv loop: this test's main
// thread plays the script thread.
#include <gtest/gtest.h>
#include <uv.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "v8_task_service.h"

namespace cirrola {
namespace {

// Gives each test its own loop, with the service created on the first service() call; that
// creation takes no lock, so calls from several threads must not race for it.
class TaskServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(uv_loop_init(&loop_), 0); }
  void TearDown() override {
    service_.reset();
    uv_run(&loop_, UV_RUN_NOWAIT);
    ASSERT_EQ(uv_loop_close(&loop_), 0) << "the service left a handle open";
  }
  CirrolaV8TaskService& service() {
    if (!service_) service_ = std::make_unique<CirrolaV8TaskService>(&loop_);
    return *service_;
  }
  // Turns the loop until |done| or nothing more is pending.
  void RunUntil(const std::function<bool()>& done) {
    // The service's handle is unreferenced by default; without this hold the loop would not count
    // as alive, and uv_run could return without waiting for a wake-up.
    service().Hold();
    while (!done()) uv_run(&loop_, UV_RUN_ONCE);
    service().Unhold();
  }
  void CloseService() {
    service_->Close();
    uv_run(&loop_, UV_RUN_NOWAIT);  // lets libuv finish closing the handle
  }

  uv_loop_t loop_;
  std::unique_ptr<CirrolaV8TaskService> service_;
};

TEST_F(TaskServiceTest, ClosuresFromManyThreadsRunOnceOnTheLoopThreadInPostOrderPerThread) {
  constexpr int kThreads = 8, kPerThread = 2000;
  const std::thread::id loop_thread = std::this_thread::get_id();
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> off_thread{0};
  // A plain int and plain vectors suffice because the closures are meant to run on the loop thread
  // alone; off_thread counts breaches of that, so it is atomic.
  int ran = 0;
  // Creates the service before any poster starts.
  auto& svc = service();

  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i)
        svc.post([&, t, i] {
          if (std::this_thread::get_id() != loop_thread) ++off_thread;
          seen[t].push_back(i);
          ++ran;
        });
    });
  }
  // Posters may still be posting while the loop drains; the wait ends at 8 * 2000 = 16000 runs.
  RunUntil([&] { return ran == kThreads * kPerThread; });
  for (auto& p : posters) p.join();
  // With all posters joined, one more turn would push ran past 16000 if a closure ran twice.
  uv_run(&loop_, UV_RUN_NOWAIT);

  EXPECT_EQ(ran, kThreads * kPerThread);
  EXPECT_EQ(off_thread.load(), 0);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), size_t(kPerThread));
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

TEST_F(TaskServiceTest, ABurstPostedBeforeTheWakeUpRunsInOneDrainInOrder) {
  std::vector<int> order;
  // Joining a before b starts fixes the order 1, 2, 3 and keeps the lazy creation in service() to
  // one thread at a time.
  std::thread a([&] { service().post([&] { order.push_back(1); }); });
  a.join();
  std::thread b([&] {
    service().post([&] { order.push_back(2); });
    service().post([&] { order.push_back(3); });
  });
  b.join();
  RunUntil([&] { return order.size() == 3; });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  // libuv merges wake-ups sent before the loop turns, so three posts lead to one callback.
  EXPECT_EQ(service().drains(), 1u);
}

TEST_F(TaskServiceTest, AClosurePostingToItsOwnQueueRunsOnALaterDrain) {
  std::vector<std::pair<int, uint64_t>> runs;  // (closure, drain it ran in)
  // A drain empties the queue before it runs its batch, so the inner post lands in the emptied
  // queue and wakes the loop again: closure 1 records drain 1, closure 2 drain 2.
  service().post([&] {
    runs.push_back({1, service().drains()});
    service().post([&] { runs.push_back({2, service().drains()}); });
    // Still pending: not run within this drain.
    EXPECT_EQ(service().pending(), 1u);
  });
  RunUntil([&] { return runs.size() == 2; });
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_LT(runs[0].second, runs[1].second);
}

TEST_F(TaskServiceTest, PostingFromTheLoopThreadNeverRunsInsidePost) {
  bool ran = false;
  service().post([&] { ran = true; });
  EXPECT_FALSE(ran);
  RunUntil([&] { return ran; });
  EXPECT_TRUE(ran);
}

TEST_F(TaskServiceTest, ClosingDestroysQueuedClosuresUnrunAndDropsLaterPosts) {
  auto token = std::make_shared<int>(0);
  bool ran = false;
  std::thread t([&, token] { service().post([&, token] { ran = true; }); });
  t.join();
  // The poster thread's own copy went with the thread, leaving this test's token and the queued
  // one.
  EXPECT_EQ(token.use_count(), 2);  // the queued closure holds a copy
  CloseService();
  EXPECT_EQ(token.use_count(), 1);  // released without running
  EXPECT_FALSE(service().post([&, token] { ran = true; }));
  EXPECT_EQ(token.use_count(), 1);
  uv_run(&loop_, UV_RUN_NOWAIT);
  EXPECT_FALSE(ran);
}

TEST_F(TaskServiceTest, TheHandleKeepsTheLoopAliveOnlyWhileHeld) {
  service();
  EXPECT_EQ(uv_run(&loop_, UV_RUN_NOWAIT), 0) << "an idle service must not keep the loop alive";
  service().Hold();
  service().Hold();
  EXPECT_NE(uv_loop_alive(&loop_), 0);
  service().Unhold();
  EXPECT_NE(uv_loop_alive(&loop_), 0);
  service().Unhold();
  EXPECT_EQ(uv_loop_alive(&loop_), 0);
  // The hold count stays at 0 instead of going below it, so a later Hold() would still reference
  // the handle.
  service().Unhold();  // an extra release is harmless
  EXPECT_EQ(uv_loop_alive(&loop_), 0);
}

}  // namespace
}  // namespace cirrola
