// The four entry operations, and the notifier on a thread of its own with real
// time-outs: what libshellwatch runs.
#include "change_watch_entry.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "test_support.h"
#include "thread_notifier_loop.h"

namespace cirrola {
namespace {

using testing_support::CopyFile;
using testing_support::Exists;
using testing_support::ManualLoop;
using testing_support::TempTree;
using testing_support::WaitFor;
using testing_support::WriteFile;

// The src folder is left out of the roots, so writing a placeholder there is not itself something
// the notifier watches for.
std::vector<WatchRoot> RootsOf(const TempTree& tree) {
  return {{tree("Desktop"), true}, {tree("Downloads"), true}};
}

// The second start logs just the refusal, without the "[INFO] Call NotifyChangeStart" line of an
// accepted one, and leaves no watch behind.
TEST(ChangeWatchEntry, StartWithoutPathCallbackStartsNothing) {
  TempTree tree;
  ManualLoop loop;
  CSHChangeNotifier notifier(&loop, [&] { return RootsOf(tree); });
  ChangeWatchEntry entry(&notifier);
  std::vector<std::string> log;
  entry.NotifyChangeStart(tree("src/a.txt").c_str());  // no log callback yet: nothing seen
  entry.LogTrace([&](const std::string& line) { log.push_back(line); });
  entry.NotifyChangeStart(tree("src/a.txt").c_str());
  EXPECT_EQ(log, (std::vector<std::string>{"path callback has not been initialed"}));
  EXPECT_EQ(notifier.watch_count(), 0u);
}

// Fixes the wording and order of the log lines. The item count is taken before the new watch is
// added, hence 0 for the first one. The entry is made without a time-out argument, so 120000 ms is
// its default.
TEST(ChangeWatchEntry, LogOrderOfTheFirstWatchAndItsEnd) {
  TempTree tree;
  ManualLoop loop;
  CSHChangeNotifier notifier(&loop, [&] { return RootsOf(tree); });
  ChangeWatchEntry entry(&notifier);
  std::vector<std::string> log;
  entry.LogTrace([&](const std::string& line) { log.push_back(line); });
  entry.NotifyChangeTargetPath([](const std::string&, const std::string&) {});
  WriteFile(tree("src/a.txt"), "a");
  entry.NotifyChangeStart(tree("src/a.txt").c_str());
  EXPECT_TRUE(loop.armed());
  EXPECT_EQ(loop.due_in(), 120000u);
  entry.NotifyChangeEnd(tree("src/a.txt").c_str());
  EXPECT_EQ(log, (std::vector<std::string>{
                     "[INFO] Call NotifyChangeStart",
                     "[WARNING]  0 items in monitor,if this isnot right,check your code!!!",
                     "[INFO] Call NotifyChangeEnd"}));
  // Ending a watch deletes the placeholder at its source path.
  EXPECT_FALSE(Exists(tree("src/a.txt")));
  entry.NotifyChangeStart(nullptr);  // a null path is an empty one, not a crash
  EXPECT_EQ(entry.timeout_ms(), 120000u);
}

// Replacing the path callback affects later starts only: a.txt was started under the first
// callback and keeps it, while b.txt gets the second, although both files land after the
// replacement.
TEST(ChangeWatchEntry, ARunningWatchKeepsTheCallbackItStartedWith) {
  TempTree tree;
  ManualLoop loop;
  CSHChangeNotifier notifier(&loop, [&] { return RootsOf(tree); });
  ChangeWatchEntry entry(&notifier, 1000);
  std::vector<std::string> calls;
  entry.NotifyChangeTargetPath([&](const std::string& n, const std::string&) { calls.push_back("first " + n); });
  WriteFile(tree("src/a.txt"), "a");
  WriteFile(tree("src/b.txt"), "b");
  entry.NotifyChangeStart(tree("src/a.txt").c_str());
  entry.NotifyChangeTargetPath([&](const std::string& n, const std::string&) { calls.push_back("second " + n); });
  entry.NotifyChangeStart(tree("src/b.txt").c_str());
  CopyFile(tree("src/a.txt"), tree("Desktop/a.txt"));
  CopyFile(tree("src/b.txt"), tree("Desktop/b.txt"));
  loop.Pump();
  EXPECT_EQ(calls, (std::vector<std::string>{"first a.txt", "second b.txt"}));
  // An empty log callback stands for the one that does nothing.
  entry.LogTrace(nullptr);
  entry.NotifyChangeEnd(tree("src/a.txt").c_str());
}

// The notifier on its own thread, as libshellwatch runs it: landings and real
// time-outs of several watches, every callback on that thread.
TEST(ThreadNotifierLoop, SeveralWatchesLandAndTimeOutOnTheLoopThread) {
  TempTree tree;
  ThreadNotifierLoop loop;
  CSHChangeNotifier notifier(&loop, [&] { return RootsOf(tree); });
  ASSERT_TRUE(loop.Start());
  std::mutex mutex;
  std::vector<std::string> seen;
  bool all_on_loop_thread = true;
  auto record = [&](const std::string& name, const std::string& folder) {
    std::lock_guard<std::mutex> lock(mutex);
    // Once false it stays false, so a single callback on a wrong thread fails the test at the end.
    all_on_loop_thread = all_on_loop_thread && loop.OnLoopThread();
    seen.push_back(name + "|" + folder);
  };
  auto count = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return seen.size();
  };
  for (const char* name : {"land.txt", "quick.txt", "slow.txt"}) WriteFile(tree(std::string("src/") + name), name);
  // Notifier operations belong to the loop thread, so the watches are added from a posted task
  // instead of directly from the test thread.
  loop.Post([&] {
    notifier.AddMonitorFile(tree("src/land.txt"), record, 60000);
    notifier.AddMonitorFile(tree("src/quick.txt"), record, 50);
    notifier.AddMonitorFile(tree("src/slow.txt"), record, 400);
  });
  // Waiting for the 50 ms and 400 ms time-outs before copying land.txt fixes the order of the
  // entries in seen. The 60000 ms watch is still running then.
  ASSERT_TRUE(WaitFor([&] { return count() >= 2; }));
  CopyFile(tree("src/land.txt"), tree("Downloads/land.txt"));
  ASSERT_TRUE(WaitFor([&] { return count() >= 3; }));
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Nothing after the bar means a time-out; a landing carries the folder.
    EXPECT_EQ(seen, (std::vector<std::string>{"quick.txt|", "slow.txt|", "land.txt|" + tree("Downloads")}));
    EXPECT_TRUE(all_on_loop_thread);
  }
  EXPECT_FALSE(Exists(tree("src/quick.txt")));
  EXPECT_FALSE(Exists(tree("src/slow.txt")));
  EXPECT_TRUE(Exists(tree("src/land.txt")));
  // The copy may be deleted after the callback has been counted, so its disappearance is waited
  // for and not checked at once.
  EXPECT_TRUE(WaitFor([&] { return !Exists(tree("Downloads/land.txt")); }));
  loop.Post([&] { notifier.RemoveMonitorFile(tree("src/land.txt")); });
  // Runs the removal posted just before, then joins the thread. The checks below can therefore
  // read the notifier from the test thread without a race.
  loop.Stop();
  EXPECT_FALSE(Exists(tree("src/land.txt")));
  EXPECT_FALSE(notifier.registered());
}

}  // namespace
}  // namespace cirrola
