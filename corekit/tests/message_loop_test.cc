#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corekit/thread/message_loop.h"
#include "fake_clock.h"
#include "test_tasks.h"
#include "win/handle.h"

using Kore::CMessageLoop;
using Kore::CTask;
using Kore::Time;

namespace {

CTask* Quit() { return new CMessageLoop::QuitTask(); }

TEST(MessageLoop, DelayedTasksRunByDueTimeThenPostingOrder) {
  FakeClock clock;
  CMessageLoop loop;
  std::vector<std::string> order;
  auto add = [&](const char* name, int delay) {
    ASSERT_EQ(loop.PostTask(new FnTask([&order, name] { order.push_back(name); }), delay), 1);
  };
  add("c30", 30);
  add("a10", 10);
  add("b20", 20);
  add("a10-second", 10);
  add("b20-second", 20);
  // Everything is due once the clock has moved; the quit comes last.
  loop.PostTask(Quit(), 1000);
  clock.AdvanceMs(5000);
  loop.Run();
  EXPECT_EQ(order, (std::vector<std::string>{"a10", "a10-second", "b20", "b20-second", "c30"}));
}

TEST(MessageLoop, ZeroAndNegativeDelaysAreImmediate) {
  FakeClock clock;
  CMessageLoop loop;
  std::vector<int> order;
  loop.PostTask(new FnTask([&] { order.push_back(1); }), 0);
  loop.PostTask(new FnTask([&] { order.push_back(2); }), -5);
  EXPECT_EQ(loop.DoWork(), 1);
  EXPECT_EQ(loop.DoWork(), 1);
  EXPECT_EQ(loop.DoWork(), 0);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(MessageLoop, DelayedTaskNeverRunsBeforeItsDueTimeNorFromDoWork) {
  FakeClock clock;
  CMessageLoop loop;
  int ran = 0;
  loop.PostTask(new FnTask([&] { ++ran; }), 50);
  // Driven by hand, as a pump would.
  EXPECT_EQ(loop.DoWork(), 0);
  Time next;
  EXPECT_EQ(loop.DoDelayedWork(&next), 0);
  EXPECT_EQ(next, Time::SteadyNow() + 50);
  clock.AdvanceMs(49);
  EXPECT_EQ(loop.DoDelayedWork(&next), 0);
  EXPECT_EQ(ran, 0);
  clock.AdvanceMs(1);
  EXPECT_EQ(loop.DoDelayedWork(&next), 1);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(loop.DoDelayedWork(&next), 0);
  EXPECT_TRUE(next.IsNull());
}

TEST(MessageLoop, ImmediateAndDueDelayedTasksAlternate) {
  FakeClock clock;
  CMessageLoop loop;
  std::vector<std::string> order;
  loop.PostTask(new FnTask([&] { order.push_back("d1"); }), 1);
  loop.PostTask(new FnTask([&] { order.push_back("d2"); }), 2);
  loop.PostTask(new FnTask([&] { order.push_back("i1"); }), 0);
  loop.PostTask(new FnTask([&] { order.push_back("i2"); }), 0);
  clock.AdvanceMs(10);
  Time next;
  while (loop.DoWork() + loop.DoDelayedWork(&next)) {
  }
  EXPECT_EQ(order, (std::vector<std::string>{"i1", "d1", "i2", "d2"}));
}

TEST(MessageLoop, TasksFromManyThreadsRunOnceEachOnTheLoopThread) {
  CMessageLoop loop;
  const DWORD loop_thread = GetCurrentThreadId();
  constexpr int kThreads = 8, kPerThread = 500;
  std::vector<int> runs(kThreads * kPerThread, 0);
  std::vector<int> last_seen(kThreads, -1);
  std::atomic<int> wrong_thread{0}, out_of_order{0}, done{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        int id = t * kPerThread + i;
        loop.PostTask(new FnTask([&, t, i, id] {
          if (GetCurrentThreadId() != loop_thread) ++wrong_thread;
          if (last_seen[t] != i - 1) ++out_of_order;
          last_seen[t] = i;
          ++runs[id];
          if (++done == kThreads * kPerThread) CMessageLoop::Current()->Quit();
        }));
      }
    });
  }
  loop.Run();
  for (auto& p : posters) p.join();
  EXPECT_EQ(wrong_thread, 0);
  EXPECT_EQ(out_of_order, 0);
  for (int r : runs) ASSERT_EQ(r, 1);
}

TEST(MessageLoop, QuitFromInsideATask) {
  CMessageLoop loop;
  int after = 0, deleted = 0;
  loop.PostTask(new FnTask([] {}));
  loop.PostTask(Quit());
  loop.PostTask(new FnTask([&] { ++after; }, [&] { ++deleted; }));
  loop.Run();
  EXPECT_EQ(after, 0);
  EXPECT_TRUE(loop.IsQuit());
  // Refused from now on; the caller keeps the task.
  FnTask refused([] {});
  EXPECT_EQ(loop.PostTask(&refused), 0);
  // Run after Quit returns at once.
  loop.Run();
  EXPECT_EQ(deleted, 0);
}

TEST(MessageLoop, TaskPostingToItsOwnLoopRunsLaterNotInside) {
  CMessageLoop loop;
  std::vector<std::string> order;
  loop.PostTask(new FnTask([&] {
    order.push_back("outer-begin");
    CMessageLoop::Current()->PostTask(new FnTask([&] { order.push_back("inner"); }));
    order.push_back("outer-end");
  }));
  loop.PostTask(new FnTask([&] {
    order.push_back("second");
    CMessageLoop::Current()->PostTask(Quit());
  }));
  loop.Run();
  EXPECT_EQ(order, (std::vector<std::string>{"outer-begin", "outer-end", "second", "inner"}));
}

TEST(MessageLoop, NullTaskIsAcceptedAndNothingRuns) {
  CMessageLoop loop;
  EXPECT_EQ(loop.PostTask(nullptr), 1);
  EXPECT_EQ(loop.DoWork(), 1);
  EXPECT_EQ(loop.DoWork(), 0);
}

TEST(MessageLoop, DestructionDeletesUnrunTasksInOrderAfterTheDestroySignal) {
  FakeClock clock;
  std::vector<std::string> events;
  {
    CMessageLoop loop;
    auto track = [&](const char* n) { return [&events, n] { events.push_back(std::string("delete ") + n); }; };
    loop.SubscribeOnDestroy([&] { events.push_back("signal 1"); });
    loop.SubscribeOnDestroy([&] { events.push_back("signal 2"); });
    loop.PostTask(new FnTask(nullptr, track("d20")), 20);
    loop.PostTask(new FnTask(nullptr, track("i1")), 0);
    loop.PostTask(new FnTask(nullptr, track("d10")), 10);
    loop.PostTask(new FnTask(nullptr, track("i2")), 0);
    // A task whose destructor posts: deleted too.
    loop.PostTask(new FnTask(nullptr, [&] {
      events.push_back("delete poster");
      CMessageLoop::Current()->PostTask(new FnTask(nullptr, track("posted-in-destructor")));
    }));
  }
  EXPECT_EQ(events, (std::vector<std::string>{"signal 1", "signal 2", "delete i1", "delete i2",
                                              "delete poster", "delete d10", "delete d20",
                                              "delete posted-in-destructor"}));
}

TEST(MessageLoop, DestroyedLoopIsForgotten) {
  DWORD tid = GetCurrentThreadId();
  {
    CMessageLoop loop;
    EXPECT_EQ(CMessageLoop::Current(), &loop);
    EXPECT_EQ(CMessageLoop::Self(tid), &loop);
    EXPECT_EQ(CMessageLoop::Self(), &loop);
  }
  EXPECT_EQ(CMessageLoop::Current(), nullptr);
  EXPECT_EQ(CMessageLoop::Self(tid), nullptr);
  EXPECT_EQ(CMessageLoop::Self(), nullptr);
}

TEST(MessageLoop, NestedLoopOnTheSameThread) {
  // A task runs a second loop on the loop's thread until one of that loop's
  // tasks quits it; the outer loop goes on afterwards.
  CMessageLoop outer;
  std::vector<std::string> order;
  outer.PostTask(new FnTask([&] {
    order.push_back("outer task");
    CMessageLoop inner;
    EXPECT_EQ(CMessageLoop::Current(), &inner);
    inner.PostTask(new FnTask([&] { order.push_back("inner task"); }));
    inner.PostTask(Quit());
    inner.Run();
    order.push_back("inner done");
  }));
  outer.PostTask(new FnTask([&] { order.push_back("outer second"); }));
  outer.PostTask(new FnTask([&] { outer.Quit(); }));
  outer.Run();
  EXPECT_EQ(order, (std::vector<std::string>{"outer task", "inner task", "inner done", "outer second"}));
  // The inner loop's end cleared the thread's slot (one loop per thread).
  EXPECT_EQ(CMessageLoop::Current(), nullptr);
}

TEST(MessageLoop, QuitClearsTheUILoopOnlyWhenItIsThisLoop) {
  CMessageLoop loop;
  CMessageLoop* other = reinterpret_cast<CMessageLoop*>(&loop + 1);
  CMessageLoop::g_UILoop = other;
  loop.Quit();
  EXPECT_EQ(CMessageLoop::g_UILoop, other);
  CMessageLoop second;
  CMessageLoop::g_UILoop = &second;
  second.Quit();
  EXPECT_EQ(CMessageLoop::g_UILoop, nullptr);
}

TEST(MessageLoop, PostAfterRunEndedIsRefused) {
  CMessageLoop loop;
  loop.PostTask(Quit());
  loop.Run();
  FnTask t([] {});
  EXPECT_EQ(loop.PostTask(&t), 0);
}

TEST(MessageLoop, ThreadNameIsKept) {
  CMessageLoop loop;
  EXPECT_EQ(loop.GetThreadName(), "");
  loop.SetThreadName("CirrolaMainThread");
  EXPECT_EQ(loop.GetThreadName(), "CirrolaMainThread");
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  EXPECT_STREQ(name, "CirrolaMainThre");
}

TEST(MessageLoop, PostsRacingTheEndOfRunAreRunOrDeletedExactlyOnce) {
  // Posters keep posting while the loop quits: every task is run, or deleted
  // unrun by the loop's destruction, or refused and deleted by its poster.
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> created{0}, ran{0}, deleted{0}, refused{0};
    std::atomic<CMessageLoop*> target{nullptr};
    std::atomic<int> posters_done{0};
    constexpr int kPosters = 4;
    std::thread owner([&] {
      CMessageLoop loop;
      loop.PostTask(new FnTask([] { CMessageLoop::Current()->Quit(); }), 0);
      target = &loop;
      loop.Run();
      // The posters stop once refused; only then does the loop go.
      while (posters_done < kPosters) std::this_thread::yield();
    });
    std::vector<std::thread> posters;
    for (int t = 0; t < kPosters; ++t) {
      posters.emplace_back([&] {
        while (!target.load()) std::this_thread::yield();
        for (;;) {
          ++created;
          auto* task = new FnTask([&] { ++ran; }, [&] { ++deleted; });
          if (!target.load()->PostTask(task)) {
            ++refused;
            delete task;  // still ours
            break;
          }
        }
        ++posters_done;
      });
    }
    for (auto& p : posters) p.join();
    owner.join();
    EXPECT_EQ(refused, kPosters);
    EXPECT_EQ(created, deleted) << "round " << round;  // every task deleted once
    EXPECT_LE(ran, created - refused);
  }
}

TEST(MessageLoop, DelayedAndImmediatePostsRacingQuitNeverRunAfterIt) {
  // Every kind of loop, posters mixing immediate and short delayed tasks
  // while a task quits the loop: no task runs once the loop has quit, and
  // every task is deleted exactly once (run, deleted unrun, or refused and
  // deleted by its poster).
  for (CMessageLoop::Type type : {CMessageLoop::TYPE_DEFAULT, CMessageLoop::TYPE_UI, CMessageLoop::TYPE_IO}) {
    for (int round = 0; round < 30; ++round) {
      std::atomic<int> created{0}, ran{0}, deleted{0}, refused{0}, ran_after_quit{0};
      std::atomic<CMessageLoop*> target{nullptr};
      std::atomic<int> posters_done{0};
      constexpr int kPosters = 3;
      std::thread owner([&] {
        std::unique_ptr<CMessageLoop> loop;
        if (type == CMessageLoop::TYPE_UI) loop.reset(new Kore::CMessageLoopUI());
        else if (type == CMessageLoop::TYPE_IO) loop.reset(new Kore::CMessageLoopIO());
        else loop.reset(new CMessageLoop());
        loop->PostTask(new FnTask([] { CMessageLoop::Current()->Quit(); }), 1 + round % 3);
        target = loop.get();
        loop->Run();
        while (posters_done < kPosters) std::this_thread::yield();
      });
      std::vector<std::thread> posters;
      for (int t = 0; t < kPosters; ++t) {
        posters.emplace_back([&, t] {
          while (!target.load()) std::this_thread::yield();
          for (int i = 0;; ++i) {
            ++created;
            auto* task = new FnTask(
                [&] {
                  if (CMessageLoop::Current()->IsQuit()) ++ran_after_quit;
                  ++ran;
                },
                [&] { ++deleted; });
            if (!target.load()->PostTask(task, (i + t) % 3)) {
              ++refused;
              delete task;
              break;
            }
          }
          ++posters_done;
        });
      }
      for (auto& p : posters) p.join();
      owner.join();
      EXPECT_EQ(ran_after_quit, 0) << "type " << type << " round " << round;
      EXPECT_EQ(refused, kPosters);
      EXPECT_EQ(created, deleted) << "type " << type << " round " << round;
      EXPECT_LE(ran, created - refused);
    }
  }
}

TEST(MessageLoop, ATaskPostedWhileDelayedOnesWaitInTheWorkQueueIsFoundAtOnce) {
  // A task posts another task and a quit due later, while a delayed task
  // posted behind it is still in the work queue: the next DoWork puts the
  // delayed one aside and runs the new one, and the earliest due time is
  // the quit's (before, the new tasks stayed in the incoming queue until some
  // later wake-up).
  FakeClock clock;
  CMessageLoop loop;
  std::vector<std::string> order;
  loop.PostTask(new FnTask([&] {
    order.push_back("first");
    loop.PostTask(new FnTask([&] { order.push_back("posted by first"); }), 0);
    loop.PostTask(new FnTask([&] { order.push_back("due in 2500 ms"); }), 2500);
  }));
  loop.PostTask(new FnTask([&] { order.push_back("due in 10000 ms"); }), 10000);
  EXPECT_EQ(loop.DoWork(), 1);
  EXPECT_EQ(loop.DoWork(), 1);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "posted by first"}));
  EXPECT_EQ(loop.DoWork(), 0);
  Time next;
  EXPECT_EQ(loop.DoDelayedWork(&next), 0);
  EXPECT_EQ(next, Time::SteadyNow() + 2500);
}

TEST(MessageLoop, AQuitPostedBehindALaterDelayedTaskEndsRunWhenDue) {
  // The login program's exit: a task posts a quit due soon, while a task due
  // much later (a view's release) waits in the work queue behind it. Every
  // kind of loop ends when the quit is due; the GLib pump used to sleep until
  // the later task woke it. A guard thread ends a run that hangs after 20 s,
  // so that the test fails instead of hanging.
  for (CMessageLoop::Type type : {CMessageLoop::TYPE_DEFAULT, CMessageLoop::TYPE_UI, CMessageLoop::TYPE_IO}) {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    std::atomic<int> guardNeeded{0};
    std::atomic<CMessageLoop*> target{nullptr};
    std::thread owner([&] {
      std::unique_ptr<CMessageLoop> loop;
      if (type == CMessageLoop::TYPE_UI) loop.reset(new Kore::CMessageLoopUI());
      else if (type == CMessageLoop::TYPE_IO) loop.reset(new Kore::CMessageLoopIO());
      else loop.reset(new CMessageLoop());
      CMessageLoop* l = loop.get();
      loop->PostTask(new FnTask([l] { l->PostTask(Quit(), 1); }));
      loop->PostTask(new FnTask([] {}), 60000);
      {
        std::lock_guard<std::mutex> lock(mutex);
        target = l;
      }
      changed.notify_all();
      loop->Run();
      std::unique_lock<std::mutex> lock(mutex);
      target = nullptr;
      ended = true;
      changed.notify_all();
    });
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return target.load() != nullptr || ended; });
      if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return ended; })) {
        ++guardNeeded;
        target.load()->PostTask(Quit());
      }
    }
    owner.join();
    EXPECT_EQ(guardNeeded, 0) << "type " << type;
  }
}

TEST(PendingTask, OrderSurvivesSequenceWrap) {
  CMessageLoop::PendingTask a(nullptr, Time(100)), b(nullptr, Time(100)), later(nullptr, Time(200));
  a.sequence_num = 2147483647;  // posted first
  b.sequence_num = static_cast<int>(0x80000000u);  // wrapped, posted second
  EXPECT_TRUE(b < a);   // a is nearer the top
  EXPECT_FALSE(a < b);
  EXPECT_TRUE(later < a);
}

}  // namespace
