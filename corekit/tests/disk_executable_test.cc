// Executables: indices, scheduling, completion on a later task, retry with a
// doubling back-off on an injectable clock, elapsed time, the retry tables.
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "corekit/exec/disk_executable.h"
#include "corekit/log/log.h"
#include "corekit/log/net_mgr.h"
#include "corekit/service/host_slots.h"
#include "corekit/tests/exec_test_util.h"
#include "corekit/tests/fake_clock.h"
#include "mainstay/OVLog.h"

using Kore::CDiskExecutable;
using Kore::CMessageLoop;

namespace {

// An executable whose run records the clock and may fail.
class Probe : public CDiskExecutable {
 public:
  explicit Probe(const COVStringW& name, IOVData* bag = nullptr) : CDiskExecutable(name, bag) {}
  // The base run comes first, and the time is taken after it from the clock that FakeClock drives,
  // so runs holds one timestamp per run.
  void Execute() override {
    CDiskExecutable::Execute();
    runs.push_back(Kore::Time::Now().ToUtcTime());
  }
  using CDiskExecutable::OnComplete;
  using CDiskExecutable::OnRetryComplete;
  using CDiskExecutable::Retry;
  // In milliseconds: the tests compare differences between entries with the amounts given to
  // AdvanceMs.
  std::vector<int64_t> runs;
};

// Counts failed assertions while it lives. The handler captures this, so the destructor has to put
// the previous handler back before count goes away.
class AssertCounter {
 public:
  AssertCounter() {
    prev_ = OVSetAssertHandler([this](const char*, const char*, int) { return ++count; });
  }
  ~AssertCounter() { OVSetAssertHandler(prev_); }
  int count = 0;

 private:
  OVAssertHandler prev_;
};

}  // namespace

// Executables and GetUniqueID draw from one counter, and ms_cmdIndex holds the last number given
// out. If a gets 5, b gets 6, the bare id is 7 and c gets 8. Nothing else may draw a number
// between these lines.
TEST(DiskExecutable, IndicesFollowOneSequenceWithGetUniqueID) {
  auto a = boost::make_shared<Probe>(u"a");
  auto b = boost::make_shared<Probe>(u"b");
  EXPECT_GE(a->GetIndex(), 1u);
  EXPECT_EQ(b->GetIndex(), a->GetIndex() + 1);
  const uint64_t id = CDiskExecutable::GetUniqueID();
  EXPECT_EQ(id, b->GetIndex() + 1);
  auto c = boost::make_shared<Probe>(u"c");
  EXPECT_EQ(c->GetIndex(), id + 1);
  EXPECT_EQ(CDiskExecutable::ms_cmdIndex, c->GetIndex());
}

TEST(DiskExecutable, UserBagIsCopiedAndOwned) {
  IOVData* bag = nullptr;
  ASSERT_TRUE(SUCCEEDED(Util::Data::CreateOVData(&bag)));
  auto exe = boost::make_shared<Probe>(u"bag", bag);
  ASSERT_NE(exe->GetUserData(), nullptr);
  EXPECT_NE(exe->GetUserData(), bag);
  // Gives back only the test's own reference; the executable holds a different object, as the
  // pointer comparison above shows.
  bag->Release();
  auto none = boost::make_shared<Probe>(u"none");
  EXPECT_EQ(none->GetUserData(), nullptr);
}

TEST(DiskExecutable, ScheduleExecuteRunsAtOnceOrAfterTheDelay) {
  FakeClock clock;
  CMessageLoop loop;
  auto exe = boost::make_shared<Probe>(u"sched");
  int begins = 0;
  exe->SubscribeOnBegin([&](CDiskExecutable*) { ++begins; });
  exe->ScheduleExecute(0);
  // A delay of 0 runs inside the call itself: the loop has not been pumped yet.
  EXPECT_EQ(exe->runs.size(), 1u);
  exe->ScheduleExecute(500);
  RunDueTasks(loop);
  EXPECT_EQ(exe->runs.size(), 1u);
  // 499 ms is one short of the delay and the next step reaches exactly 500, which pins the
  // boundary from both sides.
  clock.AdvanceMs(499);
  RunDueTasks(loop);
  EXPECT_EQ(exe->runs.size(), 1u);
  clock.AdvanceMs(1);
  RunDueTasks(loop);
  EXPECT_EQ(exe->runs.size(), 2u);
  EXPECT_EQ(begins, 2);
}

TEST(DiskExecutable, CompletionIsDeliveredLaterOncePerRunInGroupOrder) {
  FakeClock clock;
  CMessageLoop loop;
  auto exe = boost::make_shared<Probe>(u"done");
  std::vector<std::string> order;
  exe->SubscribeOnEnd([&](CDiskExecutable*) { order.push_back("plain1"); });
  exe->SubscribeOnEnd(5, [&](CDiskExecutable*) { order.push_back("g5"); });
  exe->SubscribeOnEnd(1, [&](CDiskExecutable*) { order.push_back("g1"); });
  exe->SubscribeOnEnd([&](CDiskExecutable*) { order.push_back("plain2"); });
  exe->Execute();
  clock.AdvanceMs(40);
  exe->OnComplete(0);
  clock.AdvanceMs(10);
  exe->OnComplete(7);  // ignored: only its time is added
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(exe->GetCode(), 0);
  EXPECT_EQ(exe->IsCompleted(), 1);
  RunDueTasks(loop);
  // One pass of the loop delivers everything, once per subscriber although OnComplete was called
  // twice. Numbered groups go first in ascending order, whatever the order of subscribing, then
  // the plain subscribers in the order they were added.
  EXPECT_EQ(order, (std::vector<std::string>{"g1", "g5", "plain1", "plain2"}));
  EXPECT_EQ(exe->GetElapsedTime(), 90);  // 40 + (40 + 10): the start time stays
  clock.AdvanceMs(1000);
  EXPECT_EQ(exe->GetElapsedTime(), 90);  // completed: constant
}

TEST(DiskExecutable, DestroyedBeforeDeliveryFiresNothing) {
  FakeClock clock;
  CMessageLoop loop;
  int ends = 0;
  {
    // The only strong reference ends with this block, while the completion is still waiting in the
    // loop. The posted task must neither keep the executable alive nor call its subscribers.
    auto exe = boost::make_shared<Probe>(u"gone");
    exe->SubscribeOnEnd([&](CDiskExecutable*) { ++ends; });
    exe->Execute();
    exe->OnComplete(0);
  }
  RunDueTasks(loop);
  EXPECT_EQ(ends, 0);
}

TEST(DiskExecutable, ElapsedTimeGrowsOnlyWhileRunning) {
  FakeClock clock;
  CMessageLoop loop;
  auto exe = boost::make_shared<Probe>(u"time");
  EXPECT_EQ(exe->GetElapsedTime(), 0);
  exe->Execute();
  clock.AdvanceMs(25);
  EXPECT_EQ(exe->GetElapsedTime(), 25);
  clock.AdvanceMs(5);
  // Reading the time does not add to it: the second read gives 25 + 5 = 30, not 25 + 30.
  EXPECT_EQ(exe->GetElapsedTime(), 30);
}

TEST(DiskExecutable, RetryBacksOffByDoublingAndEndsAfterThree) {
  FakeClock clock;
  CMessageLoop loop;
  auto exe = boost::make_shared<Probe>(u"retry");
  exe->Execute();
  const int64_t t0 = Kore::Time::Now().ToUtcTime();
  // With the first run at 0, the retries land at 3000, 9000 and 21000 ms.
  std::vector<int64_t> expectedDelays{3000, 6000, 12000};
  int64_t last = t0;
  for (int64_t delay : expectedDelays) {
    exe->OnComplete(1013);
    // Sets the code directly, so the reason that Retry records below is 1013 in every round. Retry
    // then moves it to the retry reason and resets the code to 0.
    exe->SetCode(1013);
    ASSERT_EQ(exe->Retry(), 1);
    EXPECT_EQ(exe->GetCode(), 0);
    EXPECT_EQ(exe->GetRetryReason(), 1013);
    const size_t runs = exe->runs.size();
    clock.AdvanceMs(delay - 1);
    RunDueTasks(loop);
    EXPECT_EQ(exe->runs.size(), runs) << "ran before its back-off of " << delay;
    clock.AdvanceMs(1);
    RunDueTasks(loop);
    ASSERT_EQ(exe->runs.size(), runs + 1);
    // The clock moves only by delay - 1 and then 1 within a round, so the gap between two runs is
    // exactly the back-off.
    EXPECT_EQ(exe->runs.back() - last, delay);
    last = exe->runs.back();
    exe->OnRetryComplete(1013);
  }
  exe->OnComplete(1013);
  EXPECT_EQ(exe->Retry(), 0);
  // The count starts at 3 and each call takes one, even a refused one: three retries bring it to
  // 0, the fourth call to -1 and the fifth to -2. Code that reads the count must expect negative
  // values.
  EXPECT_EQ(exe->GetRetryCount(), -1);
  EXPECT_EQ(exe->Retry(), 0);
  EXPECT_EQ(exe->GetRetryCount(), -2);
}

TEST(DiskExecutable, ConnectFailureRetriesSoonWithoutDoubling) {
  FakeClock clock;
  CMessageLoop loop;
  auto exe = boost::make_shared<Probe>(u"soon");
  exe->Execute();
  exe->SetCode(510005);
  ASSERT_EQ(exe->Retry(), 1);
  // The soon retry is due after 2 ms: nothing runs at 1 ms, the second run comes at 2 ms.
  clock.AdvanceMs(1);
  RunDueTasks(loop);
  EXPECT_EQ(exe->runs.size(), 1u);
  clock.AdvanceMs(1);
  RunDueTasks(loop);
  EXPECT_EQ(exe->runs.size(), 2u);
  exe->OnRetryComplete(510005);
  // The back-off is still the first one.
  exe->SetCode(190042);
  ASSERT_EQ(exe->Retry(), 1);
  clock.AdvanceMs(2999);
  RunDueTasks(loop);
  EXPECT_EQ(exe->runs.size(), 2u);
  clock.AdvanceMs(1);
  RunDueTasks(loop);
  EXPECT_EQ(exe->runs.size(), 3u);
}

TEST(DiskExecutable, RetryWhilePendingUsesUpARetry) {
  FakeClock clock;
  CMessageLoop loop;
  auto exe = boost::make_shared<Probe>(u"pending");
  exe->SetCode(1013);
  ASSERT_EQ(exe->Retry(), 1);
  EXPECT_EQ(exe->IsRetryPending(), 1);
  EXPECT_EQ(exe->Retry(), 0);
  // Both calls took one from the count, 3 to 2 to 1, though the second was refused because a retry
  // was already waiting.
  EXPECT_EQ(exe->GetRetryCount(), 1);
}

TEST(DiskExecutable, RetryDestroyedExecutableRunsNothing) {
  FakeClock clock;
  CMessageLoop loop;
  int begins = 0;
  {
    auto exe = boost::make_shared<Probe>(u"retry-gone");
    exe->SubscribeOnBegin([&](CDiskExecutable*) { ++begins; });
    ASSERT_EQ(exe->Retry(), 1);
  }
  // 3000 ms is the first back-off, so the retry would be due by now if its executable still
  // existed.
  clock.AdvanceMs(3000);
  RunDueTasks(loop);
  EXPECT_EQ(begins, 0);
}

// A loop that has quit refuses what is posted to it. An executable's own
// posts (its completion, a retry, a scheduled run) are then let go: each one
// kept would hold the executable's memory for the rest of the process.
TEST(DiskExecutable, PostsTheLoopRefusesAreLetGo) {
  CMessageLoop loop;
  // Quitting before any post makes the loop refuse every one made below.
  loop.Quit();
  const struct {
    const char* what;
    std::function<void(Probe&)> post;
  } cases[] = {
      {"completion", [](Probe& p) { p.Execute(); p.OnComplete(0); }},
      {"retry", [](Probe& p) { p.SetCode(1013); p.Retry(); }},
      {"scheduled run", [](Probe& p) { p.ScheduleExecute(10); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto cycle = [&] {
      auto exe = boost::make_shared<Probe>(u"refused");
      c.post(*exe);
    };
    // Warm-up rounds, so that memory allocated once and then reused is not counted as kept.
    for (int i = 0; i < 100; ++i) cycle();
    const size_t before = mallinfo2().uordblks;
    constexpr int kCycles = 5000;
    for (int i = 0; i < kCycles; ++i) cycle();
    const size_t after = mallinfo2().uordblks;
    // The limit is 8 bytes a cycle, 40000 in all, less than even one small heap block kept per
    // cycle would take. The comparison comes first because the sizes are unsigned and a shrinking
    // heap would wrap around.
    EXPECT_LT(after > before ? after - before : 0, kCycles * 8u) << "bytes kept by refused posts";
  }
}

// No CMessageLoop is created here, and the test depends on that. The assertion count is
// cumulative: one for the scheduled run, one for the retry, two for the completion. The completion
// still marks the executable as completed.
TEST(DiskExecutable, WithoutALoopNothingIsScheduled) {
  AssertCounter asserts;
  auto exe = boost::make_shared<Probe>(u"noloop");
  exe->ScheduleExecute(10);
  EXPECT_EQ(asserts.count, 1);
  exe->SetCode(1013);
  EXPECT_EQ(exe->Retry(), 0);
  EXPECT_EQ(asserts.count, 2);
  exe->Execute();
  exe->OnComplete(0);
  EXPECT_EQ(asserts.count, 4);  // "loop != nullptr" and "FALSE"
  EXPECT_EQ(exe->IsCompleted(), 1);
}

// The two tables are independent: 510002 is in the soon table but not in the retry table, 1013 is
// the reverse, and 510005 is in both.
TEST(DiskExecutable, RetryTables) {
  struct Row { int code; int retry; int soon; };
  const Row rows[] = {{1013, 1, 0},   {190042, 1, 0}, {190045, 1, 0}, {190065, 1, 0},
                      {200006, 1, 0}, {510002, 0, 1}, {510005, 1, 1}, {510008, 1, 1},
                      {516812, 1, 0}, {516813, 1, 0}, {0, 0, 0},      {200, 0, 0},
                      {-1, 0, 0},     {510006, 0, 0}};
  for (const Row& r : rows) {
    EXPECT_EQ(Kore::IsErrorNeedRetry(r.code), r.retry) << r.code;
    EXPECT_EQ(Kore::IsNeedRetrySoon(r.code), r.soon) << r.code;
  }
}

namespace {
class RecordingNetMgr : public INetMgr {
 public:
  void ReportLogItems(const ReportSlot& onComplete, std::vector<LOG_ITEM>& items) override {
    for (const LOG_ITEM& i : items) lines.push_back(i);
    // Completes within the call, after the items have been copied, so the logger's vector is not
    // needed afterwards.
    onComplete(nullptr);
  }
  std::vector<LOG_ITEM> lines;  // written on the logger's thread, read after Uninit
};

class FailingProbe : public Probe {
 public:
  FailingProbe() : Probe(u"upload") {}
  void Fail(int code, const char16_t* msg) {
    // The message has to be in place before OnComplete, which writes the log line containing it.
    m_strErrMsg = msg;
    OnComplete(code);
  }
};
}  // namespace

TEST(DiskExecutable, CompletionLinesGoToTheLoggerOnlyWhileOneExists) {
  FakeClock clock;
  CMessageLoop loop;
  auto before = boost::make_shared<FailingProbe>();
  before->Execute();
  before->Fail(9, u"no logger yet");  // no logger: nothing to write to

  // The log file goes to the test program's temporary folders.
  RecordingNetMgr mgr;
  CZUtil::SetNetMgr(&mgr);
  CLog* log = new CLog();
  const char* folders = getenv("COREKIT_CMD_TESTS_XDG");
  ASSERT_NE(folders, nullptr);
  // rfind with position 0 is a prefix test. It stands before Init so that a wrong folder stops the
  // test before the logger is started.
  ASSERT_EQ(log->GetLogFilePath().rfind(std::string(folders) + "/", 0), 0u) << log->GetLogFilePath();
  log->Init();
  auto ok = boost::make_shared<FailingProbe>();
  ok->Execute();
  clock.AdvanceMs(12);
  ok->Fail(0, u"");
  auto bad = boost::make_shared<FailingProbe>();
  bad->Execute();
  clock.AdvanceMs(30);
  bad->Fail(510005, u"cannot connect");
  log->Uninit();
  // mgr is a local object, so the global pointer to it is cleared before the test returns.
  CZUtil::SetNetMgr(nullptr);
  Kore::Singleton<CLog>::Release();

  // Only the failure carries the report flag; it names the message.
  ASSERT_EQ(mgr.lines.size(), 1u);
  // The 30 ms are this executable's own: it started after the clock had already moved 12 ms for
  // the successful one.
  EXPECT_TRUE(mgr.lines[0].text == u"cmd=upload, time(30ms), nCode(510005), msg(cannot connect)")
      << mgr.lines[0].text.ToUtf8();
  EXPECT_EQ(mgr.lines[0].level, 1);
  EXPECT_TRUE(mgr.lines[0].module == u"CorekitLog");
  EXPECT_TRUE(mgr.lines[0].function == u"Kore::CDiskExecutable::OnComplete");
}
