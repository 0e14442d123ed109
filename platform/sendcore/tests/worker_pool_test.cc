/*
 * Checks that WorkerPool has run every posted job once its destructor returns, which is why
 * results are read after the inner scope.
 */
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace sendcore {
namespace {

TEST(WorkerPoolTest, OneThreadRunsJobsInOrderAndDrainsOnDestruction) {
  std::vector<int> seen;
  {
    WorkerPool pool(1);
    for (int i = 0; i < 1000; ++i) pool.Post([&seen, i] { seen.push_back(i); });
  }
  ASSERT_EQ(seen.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(seen[i], i);
}

TEST(WorkerPoolTest, SeveralThreadsRunEveryJobOnce) {
  std::atomic<int> sum{0};
  {
    WorkerPool pool(4);
    for (int i = 1; i <= 500; ++i) pool.Post([&sum, i] { sum += i; });
  }
  // 1 to 500 add up to 125250; one lost job would lower it.
  EXPECT_EQ(sum.load(), 500 * 501 / 2);
}

}  // namespace
}  // namespace sendcore
