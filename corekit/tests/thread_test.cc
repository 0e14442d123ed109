#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "corekit/thread/lock.h"
#include "corekit/thread/thread_base.h"
#include "corekit/thread/waitable_event.h"
#include "test_tasks.h"

using Kore::CMessageLoop;
using Kore::CThreadDefault;
using Kore::CThreadIO;
using Kore::CThreadUI;
using Kore::CWaitableEvent;

namespace {

// Runs fn on the thread's loop and waits until it has run.
template <class Thread>
void RunOn(Thread& t, std::function<void()> fn) {
  CWaitableEvent done;
  ASSERT_EQ(t.GetMsgLoop()->PostTask(new FnTask([&] {
    fn();
    done.Signal();
  })), 1);
  done.Wait();
}

TEST(Thread, StartTwiceStartsOneThread) {
  CThreadDefault t("worker");
  EXPECT_EQ(t.GetMsgLoop(), nullptr);
  ASSERT_EQ(t.StartThread(), 1);
  HANDLE h = t.GetThreadHandle();
  DWORD id = t.GetThreadId();
  ASSERT_EQ(t.StartThread(), 1);
  EXPECT_EQ(t.GetThreadHandle(), h);
  EXPECT_EQ(t.GetThreadId(), id);
  DWORD seen = 0;
  std::string name;
  RunOn(t, [&] {
    seen = GetCurrentThreadId();
    char buf[16] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
  });
  EXPECT_EQ(seen, id);
  EXPECT_EQ(name, "worker");
  EXPECT_EQ(t.GetMsgLoop()->GetThreadName(), "worker");
  t.StopThread();
  EXPECT_EQ(t.GetMsgLoop(), nullptr);
  EXPECT_EQ(t.GetThreadHandle(), nullptr);
}

TEST(Thread, QuitTaskFromSomeoneElseEndsItAndItCanStartAgain) {
  CThreadDefault t;
  ASSERT_EQ(t.StartThread(), 1);
  DWORD first = t.GetThreadId();
  HANDLE h = t.GetThreadHandle();
  // Wait for the thread's end through a duplicate view: the stop of someone
  // else's QuitTask.
  CMessageLoop* loop = t.GetMsgLoop();
  CWaitableEvent destroyed(1, 0);
  loop->SubscribeOnDestroy([&] { destroyed.Signal(); });
  ASSERT_EQ(loop->PostTask(new CMessageLoop::QuitTask()), 1);
  destroyed.Wait();
  while (t.GetThreadHandle() != nullptr) Sleep(1);
  EXPECT_EQ(t.GetMsgLoop(), nullptr);
  (void)h;
  ASSERT_EQ(t.StartThread(), 1);
  EXPECT_NE(t.GetMsgLoop(), nullptr);
  DWORD seen = 0;
  RunOn(t, [&] { seen = GetCurrentThreadId(); });
  EXPECT_EQ(seen, t.GetThreadId());
  EXPECT_NE(t.GetThreadId(), first);
}

TEST(Thread, StopFromItsOwnTaskReturnsAtOnce) {
  CThreadDefault t;
  ASSERT_EQ(t.StartThread(), 1);
  std::atomic<int> after_stop{0};
  CWaitableEvent returned;
  std::atomic<int> deleted_unrun{0};
  t.GetMsgLoop()->PostTask(new FnTask([&] {
    t.StopThread();  // does not wait for itself
    // Queued behind the quit: never runs.
    CMessageLoop::Current()->PostTask(new FnTask([&] { ++after_stop; }, [&] { ++deleted_unrun; }));
    returned.Signal();
  }));
  returned.Wait();
  while (t.GetThreadHandle() != nullptr) Sleep(1);
  EXPECT_EQ(after_stop, 0);
  EXPECT_EQ(deleted_unrun, 1);
}

TEST(Thread, StopOnAnIdleObjectDoesNothing) {
  CThreadDefault t;
  t.StopThread();
  EXPECT_EQ(t.GetMsgLoop(), nullptr);
}

TEST(Thread, DestroyingAThreadWhoseLoopQuitByItselfWaitsForItsEnd) {
  for (int i = 0; i < 20; ++i) {
    auto* t = new CThreadDefault();
    ASSERT_EQ(t->StartThread(), 1);
    t->GetMsgLoop()->PostTask(new CMessageLoop::QuitTask());
    delete t;  // must not race the thread's last steps
  }
}

TEST(Thread, KindsRunTheirLoops) {
  CThreadIO io("io");
  ASSERT_EQ(io.StartThread(), 1);
  CMessageLoop::Type type = CMessageLoop::TYPE_DEFAULT;
  RunOn(io, [&] { type = CMessageLoop::Current()->GetType(); });
  EXPECT_EQ(type, CMessageLoop::TYPE_IO);
  io.StopThread();

  CThreadUI ui("ui");
  ASSERT_EQ(ui.StartThread(), 1);
  RunOn(ui, [&] { type = CMessageLoop::Current()->GetType(); });
  EXPECT_EQ(type, CMessageLoop::TYPE_UI);
  ui.StopThread();
  EXPECT_EQ(ui.GetMsgLoop(), nullptr);
}

TEST(Thread, StopAfterARestartWaitsForTheNewThreadsEnd) {
  // The first thread ends by itself (nobody waits for it); the second is
  // stopped by its owner, who must not return before that thread's end.
  std::atomic<int> slow_done{0};  // outlives a thread that is stopped too early
  CThreadDefault t;
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(t.StartThread(), 1);
    ASSERT_EQ(t.GetMsgLoop()->PostTask(new CMessageLoop::QuitTask()), 1);
    while (t.GetThreadHandle() != nullptr) Sleep(1);
    ASSERT_EQ(t.StartThread(), 1);
    slow_done = 0;
    ASSERT_EQ(t.GetMsgLoop()->PostTask(new FnTask([&] {
      Sleep(50);
      slow_done = 1;
    })), 1);
    t.StopThread();
    EXPECT_EQ(slow_done, 1) << "round " << round;
    EXPECT_EQ(t.GetMsgLoop(), nullptr) << "round " << round;
    EXPECT_EQ(t.GetThreadHandle(), nullptr) << "round " << round;
  }
}

TEST(Thread, StopMeetingALoopThatQuitsByItself) {
  // One of the loop's tasks quits it while the owner stops the thread, the
  // quit seen before StopThread (even rounds) or racing it (odd rounds); the
  // loop's destruction takes a moment. Either way StopThread returns once the
  // thread has ended, and the object starts again.
  std::atomic<int> quit{0};  // outlives a thread that is stopped too early
  CThreadDefault t("racer");
  for (int round = 0; round < 200; ++round) {
    ASSERT_EQ(t.StartThread(), 1);
    ASSERT_NE(t.GetMsgLoop(), nullptr) << "round " << round;
    t.GetMsgLoop()->SubscribeOnDestroy([] { Sleep(1); });
    quit = 0;
    ASSERT_EQ(t.GetMsgLoop()->PostTask(new FnTask([&] {
      CMessageLoop::Current()->Quit();
      quit = 1;
    })), 1);
    if (round % 2 == 0) {
      while (!quit) std::this_thread::yield();
    }
    t.StopThread();
    EXPECT_EQ(t.GetMsgLoop(), nullptr) << "round " << round;
    EXPECT_EQ(t.GetThreadHandle(), nullptr) << "round " << round;
  }
}

TEST(Event, TimedWaitAndReset) {
  CWaitableEvent e;
  EXPECT_EQ(e.TimedWait(0), 0);
  e.Signal();
  EXPECT_EQ(e.TimedWait(0), 1);
  EXPECT_EQ(e.TimedWait(0), 0);  // automatic reset
  CWaitableEvent m(1, 1);
  EXPECT_EQ(m.Wait(), 1);
  EXPECT_EQ(m.TimedWait(0), 1);
  m.Reset();
  EXPECT_EQ(m.TimedWait(0), 0);
}

TEST(Lock, IsRecursiveAndExcludesOthers) {
  CLock lock;
  long counter = 0;
  {
    CAutoLock a(lock);
    CAutoLock b(lock);  // the holder enters again
    ++counter;
  }
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; ++i) {
    ts.emplace_back([&] {
      for (int k = 0; k < 10000; ++k) {
        CAutoLock g(lock);
        ++counter;
      }
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(counter, 40001);
}

}  // namespace
