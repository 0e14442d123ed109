#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "corekit/thread/message_loop.h"
#include "corekit/thread/message_pump_ui.h"
#include "fake_clock.h"
#include "test_tasks.h"

using Kore::CMessageLoop;
using Kore::CMessageLoopUI;

namespace {

TEST(MessagePumpUI, SharesTheThreadsGLibLoop) {
  CMessageLoopUI loop;
  ASSERT_EQ(CMessageLoopUI::Current(), &loop);
  // On the main thread the pump is on GLib's default context, where GTK runs.
  EXPECT_EQ(loop.GetPumpUI()->GetContext(), g_main_context_default());
  std::vector<std::string> order;
  // A GLib source of the program (as GTK's own would be) and posted tasks run
  // in the same Run.
  g_idle_add(
      [](gpointer p) -> gboolean {
        auto* order = static_cast<std::vector<std::string>*>(p);
        order->push_back("glib idle");
        CMessageLoop::Current()->PostTask(new FnTask([order] {
          order->push_back("posted from glib");
          CMessageLoop::Current()->PostTask(new CMessageLoop::QuitTask());
        }));
        return G_SOURCE_REMOVE;
      },
      &order);
  loop.PostTask(new FnTask([&] { order.push_back("task"); }));
  loop.Run();
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[2], "posted from glib");
  // Refused: the task stays with the poster.
  auto* refused = new FnTask(nullptr);
  EXPECT_EQ(loop.PostTask(refused), 0);
  delete refused;
}

TEST(MessagePumpUI, ManyPostsFromAnotherThreadAllRun) {
  CMessageLoopUI loop;
  constexpr int kTasks = 5000;
  std::atomic<int> ran{0};
  std::thread poster([&] {
    for (int i = 0; i < kTasks; ++i) {
      loop.PostTask(new FnTask([&] {
        if (++ran == kTasks) CMessageLoop::Current()->Quit();
      }));
    }
  });
  loop.Run();
  poster.join();
  EXPECT_EQ(ran, kTasks);
}

TEST(MessagePumpUI, PostersWaitingForEachTaskAreNeverLeftWithoutAWakeUp) {
  // Each poster posts one task at a time and waits for it: a wake-up lost
  // between the pump's dispatch and a post leaves a poster waiting for good.
  CMessageLoopUI* loop = nullptr;
  std::atomic<int> ready{0};
  std::thread owner([&] {
    CMessageLoopUI own;
    loop = &own;
    ready = 1;
    own.Run();
  });
  while (!ready) std::this_thread::yield();
  constexpr int kPosters = 4, kRounds = 1500;
  std::atomic<int> stuck{0}, ran{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kPosters; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < kRounds && !stuck; ++i) {
        auto done = std::make_shared<std::atomic<int>>(0);
        loop->PostTask(new FnTask([&ran, done] {
          ++ran;
          *done = 1;
        }));
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!*done) {
          if (std::chrono::steady_clock::now() > until) {
            ++stuck;
            return;
          }
          std::this_thread::yield();
        }
      }
    });
  }
  for (auto& p : posters) p.join();
  loop->PostTask(new CMessageLoop::QuitTask());
  owner.join();
  EXPECT_EQ(stuck, 0);
  EXPECT_EQ(ran, kPosters * kRounds);
}

TEST(MessagePumpUI, ANestedModalLoopStillRunsPostedAndDelayedTasks) {
  CMessageLoopUI loop;
  std::vector<std::string> order;
  loop.PostTask(new FnTask([&] {
    order.push_back("modal begins");
    // What a dialog's run does: a nested GLib loop on the same context.
    GMainLoop* modal = g_main_loop_new(g_main_context_default(), FALSE);
    std::thread other([&] {
      loop.PostTask(new FnTask([&] { order.push_back("from another thread, inside modal"); }));
      loop.PostTask(new FnTask([&, modal] {
        order.push_back("delayed, inside modal");
        g_main_loop_quit(modal);
      }), 5);
    });
    g_main_loop_run(modal);
    other.join();
    g_main_loop_unref(modal);
    order.push_back("modal ends");
    CMessageLoop::Current()->PostTask(new FnTask([&] {
      order.push_back("after modal");
      CMessageLoop::Current()->Quit();
    }));
  }));
  loop.Run();
  EXPECT_EQ(order, (std::vector<std::string>{"modal begins", "from another thread, inside modal",
                                             "delayed, inside modal", "modal ends", "after modal"}));
}

// Runs a modal loop that ends after 5 s whatever happens.
void RunModalGuarded(GMainLoop* modal) {
  const guint guard = g_timeout_add(5000, [](gpointer m) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(m));
    return G_SOURCE_REMOVE;
  }, modal);
  g_main_loop_run(modal);
  g_source_remove(guard);
}

// Two tasks taken from the queue together, the first opening a modal loop:
// the second runs inside it (a notice shown by one task while the client's
// exit waited behind it: before, the exit waited until the notice was
// answered, as nothing woke the modal loop for it).
TEST(MessagePumpUI, ATaskBehindOneThatOpensAModalLoopRunsInsideIt) {
  CMessageLoopUI loop;
  std::vector<std::string> order;
  GMainLoop* modal = g_main_loop_new(g_main_context_default(), FALSE);
  // Both are in the queue before the loop runs: its first look takes them
  // together.
  loop.PostTask(new FnTask([&] {
    order.push_back("modal begins");
    RunModalGuarded(modal);
    order.push_back("modal ends");
    CMessageLoop::Current()->Quit();
  }));
  loop.PostTask(new FnTask([&] {
    order.push_back("the task behind it, inside the modal loop");
    g_main_loop_quit(modal);
  }));
  loop.Run();
  g_main_loop_unref(modal);
  EXPECT_EQ(order, (std::vector<std::string>{"modal begins", "the task behind it, inside the modal loop",
                                             "modal ends"}));
}

// A task posted while an earlier one of the same take ran, then a task of
// that take opening a modal loop: the posted one runs inside it. Its post
// found the wake-up already owed (more of the take waited), and that wake-up
// went to the dispatch that took the second task; so nothing woke the modal
// loop for the task in the incoming queue (the client's exit, posted while a
// sign-in's failure was on its way, waited until the failure's notice was
// answered).
TEST(MessagePumpUI, ATaskPostedDuringAnEarlierTaskRunsInsideALaterModalLoop) {
  CMessageLoopUI loop;
  std::vector<std::string> order;
  GMainLoop* modal = g_main_loop_new(g_main_context_default(), FALSE);
  loop.PostTask(new FnTask([&] {
    order.push_back("first");
    CMessageLoop::Current()->PostTask(new FnTask([&] {
      order.push_back("the task posted meanwhile, inside the modal loop");
      g_main_loop_quit(modal);
    }));
  }));
  loop.PostTask(new FnTask([&] {
    order.push_back("modal begins");
    RunModalGuarded(modal);
    order.push_back("modal ends");
    CMessageLoop::Current()->Quit();
  }));
  loop.Run();
  g_main_loop_unref(modal);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "modal begins",
                                             "the task posted meanwhile, inside the modal loop", "modal ends"}));
}

// A delayed task that opens a modal loop, inside which a task posts another
// delayed one: after the modal loop the new one still runs when due (the
// time of the next delayed task, taken before the first ran, was put back
// over the new one's, and it waited for an unrelated wake-up).
TEST(MessagePumpUI, ADelayedTaskPostedInsideAModalLoopOfADelayedTaskRuns) {
  CMessageLoopUI loop;
  std::vector<std::string> order;
  GMainLoop* modal = g_main_loop_new(g_main_context_default(), FALSE);
  bool gave_up = false;
  loop.PostTask(new FnTask([&] {
    order.push_back("modal begins");
    CMessageLoop::Current()->PostTask(new FnTask([&] {
      CMessageLoop::Current()->PostTask(new FnTask([&] {
        order.push_back("the delayed task posted inside");
        CMessageLoop::Current()->Quit();
      }), 50);
      // The modal loop ends by a window event, as a notice does when it is
      // answered, once the loop has taken the new task.
      g_timeout_add(20, [](gpointer m) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(m));
        return G_SOURCE_REMOVE;
      }, modal);
    }));
    g_main_loop_run(modal);
    order.push_back("modal ends");
  }), 10);
  // A guard: the loop ends after 3 s whatever happens.
  const guint guard = g_timeout_add(3000, [](gpointer p) -> gboolean {
    *static_cast<bool*>(p) = true;
    CMessageLoop::Current()->Quit();
    return G_SOURCE_REMOVE;
  }, &gave_up);
  loop.Run();
  if (!gave_up) g_source_remove(guard);
  g_main_loop_unref(modal);
  EXPECT_FALSE(gave_up);
  EXPECT_EQ(order, (std::vector<std::string>{"modal begins", "modal ends", "the delayed task posted inside"}));
}

TEST(MessagePumpUI, QuitInsideAModalLoopEndsRunAfterIt) {
  CMessageLoopUI loop;
  bool modal_ended = false;
  loop.PostTask(new FnTask([&] {
    GMainLoop* modal = g_main_loop_new(g_main_context_default(), FALSE);
    CMessageLoop::Current()->PostTask(new FnTask([&, modal] {
      CMessageLoop::Current()->Quit();
      // Tasks no longer run once the loop has quit; GLib does.
      g_idle_add([](gpointer m) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(m));
        return G_SOURCE_REMOVE;
      }, modal);
    }));
    g_main_loop_run(modal);
    g_main_loop_unref(modal);
    modal_ended = true;
  }));
  loop.Run();
  EXPECT_TRUE(modal_ended);
}

TEST(MessagePumpUI, ForeignIterationsBeforeRunRunNoTasks) {
  CMessageLoopUI loop;
  int ran = 0;
  loop.PostTask(new FnTask([&] { ++ran; }));
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(ran, 0);
  loop.PostTask(new CMessageLoop::QuitTask());
  loop.Run();
  EXPECT_EQ(ran, 1);
}

TEST(MessagePumpUI, DelayedTasksWithAnInjectedClock) {
  FakeClock clock;
  CMessageLoopUI loop;
  std::vector<int> order;
  loop.PostTask(new FnTask([&] { order.push_back(2); }), 20);
  loop.PostTask(new FnTask([&] { order.push_back(1); }), 10);
  loop.PostTask(new FnTask([&] { order.push_back(3); }), 20);
  loop.PostTask(new CMessageLoop::QuitTask(), 30);
  loop.PostTask(new FnTask([&] { clock.AdvanceMs(100); }));
  loop.Run();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(MessagePumpUI, ALoopOnAnotherThreadGetsAContextOfItsOwn) {
  GMainContext* seen = nullptr;
  std::thread t([&] {
    CMessageLoopUI loop;
    seen = loop.GetPumpUI()->GetContext();
    EXPECT_EQ(g_main_context_get_thread_default(), seen);
    loop.PostTask(new CMessageLoop::QuitTask());
    loop.Run();
  });
  t.join();
  EXPECT_NE(seen, g_main_context_default());
  EXPECT_EQ(g_main_context_get_thread_default(), nullptr);
}

}  // namespace
