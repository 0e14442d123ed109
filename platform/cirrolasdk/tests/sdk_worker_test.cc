// The instance's worker: tasks run in queueing order from any number of
// threads; deferred tasks run in groups between the group hooks, come
// before any task queued after them, and run by themselves with nothing
// else queued; what was queued runs before the worker ends.
#include "sdk_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr auto kPatience = std::chrono::seconds(30);  // only against a hang; never a measure

// What ran, in order, on which thread.
struct Log {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> lines;
  std::vector<std::thread::id> threads;

  void Add(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock);
    lines.push_back(line);
    threads.push_back(std::this_thread::get_id());
    changed.notify_all();
  }
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, kPatience, [&] { return lines.size() >= n; });
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(lock);
    return lines;
  }
};

TEST(SdkWorkerTest, DeferredTasksRunInGroupsAheadOfWhatWasQueuedAfterThem) {
  auto log = std::make_shared<Log>();
  {
    SdkWorker worker([log] { log->Add("open"); }, [log] { log->Add("close"); });
    worker.Post([log] { log->Add("a"); });
    ASSERT_TRUE(log->WaitFor(1));
    // Two deferred tasks and, queued from the first one's delivery, an
    // ordinary task: the deferred ones run first, as one group.
    worker.Defer([log] { log->Add("w1"); }, [&] {
      log->Add("delivered");
      worker.Defer([log] { log->Add("w2"); }, [] {});
      worker.Post([log] { log->Add("b"); });
    });
    ASSERT_TRUE(log->WaitFor(7));
    // A deferred task with nothing after it still runs, by itself.
    worker.Defer([log] { log->Add("w3"); }, [] {});
    ASSERT_TRUE(log->WaitFor(10));
    EXPECT_EQ(log->Lines(), (std::vector<std::string>{"a", "delivered", "open", "w1", "w2", "close", "b", "open",
                                                      "w3", "close"}));
    // Left queued when the worker goes: still run, in order.
    worker.Defer([log] { log->Add("w4"); }, [] {});
    worker.Post([log] { log->Add("c"); });
  }
  const std::vector<std::string> lines = log->Lines();
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 10, lines.end()),
            (std::vector<std::string>{"open", "w4", "close", "c"}));
  for (const auto& t : log->threads) {
    if (t != log->threads[1]) {
      EXPECT_EQ(t, log->threads[0]);  // all but the delivery on the worker
    }
  }
  EXPECT_NE(log->threads[0], std::this_thread::get_id());
  EXPECT_EQ(log->threads[1], std::this_thread::get_id());  // the delivery ran on the caller
}

TEST(SdkWorkerTest, TasksFromManyThreadsRunOnceEachInEachThreadsOrder) {
  constexpr int kThreads = 6, kEach = 500;
  std::vector<std::vector<int>> seen(kThreads);
  std::mutex lock;
  std::condition_variable all_ran;
  int ran = 0;
  {
    SdkWorker worker(nullptr, nullptr);
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
      posters.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          auto task = [&, t, i] {
            seen[t].push_back(i);  // the worker thread only
            std::lock_guard<std::mutex> hold(lock);
            if (++ran == kThreads * kEach) all_ran.notify_all();
          };
          if (i % 3 == 0) {
            worker.Defer(task, [] {});
          } else {
            worker.Post(task);
          }
        }
      });
    }
    for (auto& p : posters) p.join();
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(all_ran.wait_for(hold, kPatience, [&] { return ran == kThreads * kEach; }));
  }
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kEach));
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

}  // namespace
