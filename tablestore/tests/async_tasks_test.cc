// The tasks that carry asynchronous table requests and their answers.
#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "tablestore/async_tasks.h"
#include "tablestore/tests/loop_helpers.h"
#include "tablestore/tests/records_test.h"

namespace {
// The empty types are used only as template arguments. Tasks posted with the same tag count as one
// kind, and a different tag makes a separate kind.
struct TagA {};
struct TagB {};
}  // namespace

// Each test gets a fresh loop of its own. Post hands over a raw task and asserts that the loop
// accepted it.
class AsyncTasksTest : public ::testing::Test {
 protected:
  void SetUp() override { loop_ = std::make_unique<testloop::NetCore>(); }
  void TearDown() override { loop_.reset(); }
  void Post(Kore::CTask* task) { ASSERT_EQ(loop_->Loop()->PostTask(task, 0), 1); }
  std::unique_ptr<testloop::NetCore> loop_;
};

// Blocking the loop first makes all five requests wait together. Request 2 replaces 1 because both
// carry TagA, while the untagged 4 and 5 do not displace each other, so the result is 2, 3, 4, 5.
TEST_F(AsyncTasksTest, OnlyTheNewestWaitingRequestOfAKindRuns) {
  auto gate = loop_->Block();
  std::vector<int> ran;
  Post(new Kore::AsyncSingleExecuteTask<TagA>([&]() { ran.push_back(1); return 0; }));
  Post(new Kore::AsyncSingleExecuteTask<TagA>([&]() { ran.push_back(2); return 0; }));
  Post(new Kore::AsyncSingleExecuteTask<TagB>([&]() { ran.push_back(3); return 0; }));  // a kind of its own
  Post(new Kore::AsyncExecuteTask([&]() { ran.push_back(4); return 0; }));
  Post(new Kore::AsyncExecuteTask([&]() { ran.push_back(5); return 0; }));
  gate->set_value();
  loop_->Drain();
  EXPECT_EQ(ran, (std::vector<int>{2, 3, 4, 5}));
}

TEST_F(AsyncTasksTest, ARunningRequestIsNeverCancelled) {
  std::promise<void> started, release;
  std::shared_future<void> open = release.get_future().share();
  std::atomic<int> ran{0};
  Post(new Kore::AsyncSingleExecuteTask<TagA>([&]() {
    started.set_value();
    open.wait();
    ++ran;
    return 0;
  }));
  // The second request may be posted only once the first is inside its body. Posted earlier, it
  // could replace the first while that was still waiting, and the count would end at 1.
  started.get_future().wait();
  Post(new Kore::AsyncSingleExecuteTask<TagA>([&]() { ++ran; return 0; }));
  release.set_value();
  loop_->Drain();
  EXPECT_EQ(ran.load(), 2);
}

TEST_F(AsyncTasksTest, ListDeliveriesEachReachTheirSlot) {
  auto gate = loop_->Block();
  std::vector<size_t> got;
  bool nullCalled = false;
  Post(new Kore::CAsyncNotifyListTask(nullptr, [&](std::vector<_FileEntry>&) { nullCalled = true; }));
  for (size_t n = 1; n <= 3; ++n) {
    // The lists have lengths 1, 2 and 3, so the recorded sizes show both that no delivery was lost
    // and that they arrived in posting order.
    auto* v = new std::vector<_FileEntry>(n, testrec::File(1, testrec::Key(1), u"x"));
    Post(new Kore::CAsyncNotifyListTask(v, [&got](std::vector<_FileEntry>& list) { got.push_back(list.size()); }));
  }
  gate->set_value();
  loop_->Drain();
  EXPECT_FALSE(nullCalled);
  EXPECT_EQ(got, (std::vector<size_t>{1, 2, 3}));
}

TEST_F(AsyncTasksTest, RequestsPostedFromManyThreadsAllRunOnce) {
  auto gate = loop_->Block();
  constexpr int kThreads = 4, kEach = 250;
  std::vector<int> counts(kThreads * kEach, 0);  // touched on the loop's thread only
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t]() {
      for (int i = 0; i < kEach; ++i) {
        // Slots never overlap: thread 2 with i = 5 gets 2 * 250 + 5 = 505. The slot is captured by
        // value because the task runs after this variable is gone.
        int slot = t * kEach + i;
        ASSERT_EQ(loop_->Loop()->PostTask(new Kore::AsyncExecuteTask([&counts, slot]() { return ++counts[slot]; }), 0),
                  1);
      }
    });
  }
  for (std::thread& t : posters) t.join();
  gate->set_value();
  loop_->Drain();
  // A lost request leaves 0 in its slot and a repeated one leaves 2, so exactly 1000 ones are
  // required.
  EXPECT_EQ(std::count(counts.begin(), counts.end(), 1), kThreads * kEach);
}
