#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "mainstay/OVTimer.h"

namespace {

class Panel {
 public:
  Panel() : callback_(this, &Panel::OnAsyncCallback) {}
  void OnAsyncCallback(UINT id) {
    ticks.push_back(id);
    if (ticks.size() == 3) OVTimer::EraseTimerCallback(&callback_, 1002);  // from inside
  }
  COVTimerCallback<Panel> callback_;
  std::vector<UINT> ticks;
};

TEST(OVTimer, FiresOnTheThreadsLoopUntilErased) {
  Panel panel;
  ASSERT_TRUE(OVTimer::SetInterval(1, &panel.callback_, 1002));
  // A second timer of the same callback with another id, erased before it fires.
  ASSERT_TRUE(OVTimer::SetInterval(1000000, &panel.callback_, 7));
  OVTimer::EraseTimerCallback(&panel.callback_, 7);
  while (panel.ticks.size() < 3) g_main_context_iteration(nullptr, TRUE);
  // Nothing more comes once erased.
  for (int i = 0; i < 5; ++i) {
    guint id = g_timeout_add(2, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
    (void)id;
    g_main_context_iteration(nullptr, TRUE);
  }
  EXPECT_EQ(panel.ticks, (std::vector<UINT>{1002, 1002, 1002}));
  EXPECT_FALSE(OVTimer::SetInterval(10, nullptr, 1));
}

TEST(OVTimer, SettingAgainRestartsWithTheNewInterval) {
  Panel panel;
  OVTimer::SetInterval(1000000, &panel.callback_, 1002);
  OVTimer::SetInterval(1, &panel.callback_, 1002);
  while (panel.ticks.size() < 3) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(panel.ticks.size(), 3u);
}

// Runs the default context until done or about limitMs have passed.
template <class Done>
void RunUntil(Done done, int limitMs = 5000) {
  gint64 end = g_get_monotonic_time() + static_cast<gint64>(limitMs) * 1000;
  // Wakes the loop now and then so that the time limit is seen.
  guint tick = g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
}

class Player {
 public:
  Player() : timer_(this, &Player::OnTimer) {}
  void OnTimer(UINT id) {
    fired.push_back(id);
    // A timeout may set itself again from its own call.
    if (id == 9 && again-- > 0) OVTimer::SetTimeout(1, &timer_, 9);
  }
  COVTimerCallback<Player> timer_;
  std::vector<UINT> fired;
  int again = 0;
};

TEST(OVTimer, TimeoutFiresOnceAndMaySetItselfAgain) {
  Player p;
  ASSERT_TRUE(OVTimer::SetTimeout(1, &p.timer_, 5));
  // Replaced before it fires: one call at the new delay.
  ASSERT_TRUE(OVTimer::SetTimeout(2, &p.timer_, 5));
  p.again = 2;
  OVTimer::SetTimeout(1, &p.timer_, 9);
  RunUntil([&] { return p.fired.size() >= 4; });
  RunUntil([] { return false; }, 30);  // nothing more comes
  std::vector<UINT> fives, nines;
  for (UINT id : p.fired) (id == 5 ? fives : nines).push_back(id);
  EXPECT_EQ(fives.size(), 1u);
  EXPECT_EQ(nines.size(), 3u);
  // An interval timer erased from outside after its first call.
  p.fired.clear();
  OVTimer::SetInterval(1, &p.timer_, 6);
  RunUntil([&] { return !p.fired.empty(); });
  OVTimer::EraseTimerCallback(&p.timer_, 6);
  size_t n = p.fired.size();
  RunUntil([] { return false; }, 20);
  EXPECT_EQ(p.fired.size(), n);
  EXPECT_FALSE(OVTimer::SetTimeout(1, nullptr, 1));
}

// Two threads setting the same timer at once, each replacing the other's:
// one timer stands at the end, and no half-set registration is freed under
// the thread still setting it.
TEST(OVTimer, TwoThreadsSettingOneTimerLeaveOneStanding) {
  Player p;
  auto setMany = [&p] {
    for (int i = 0; i < 20000; ++i) OVTimer::SetTimeout(1, &p.timer_, 5);
  };
  std::thread a(setMany), b(setMany);
  a.join();
  b.join();
  RunUntil([&] { return !p.fired.empty(); });
  RunUntil([] { return false; }, 50);
  EXPECT_EQ(p.fired, (std::vector<UINT>{5}));
}

class Edit {
 public:
  Edit() : sink_(this, &Edit::OnAsync) {}
  void OnAsync(UINT code) { codes += std::to_string(code); }
  COVAsyncCallback<Edit> sink_;
  std::string codes;
};

TEST(OVTimer, DeferredCallsRunInOrderUnlessWithdrawn) {
  Edit a, b;
  for (UINT code : {1u, 2u, 1u, 3u}) OVTimer::SetAsyncCallback(&a.sink_, code);
  OVTimer::SetAsyncCallback(&b.sink_, 1);
  OVTimer::SetAsyncCallback(&b.sink_, 2);
  // Nothing runs before the loop does.
  EXPECT_EQ(a.codes, "");
  OVTimer::EraseAsyncCallback(&a.sink_, 1);  // both calls with code 1
  OVTimer::EraseAsyncCallback(&b.sink_, 0);  // every call of b
  OVTimer::SetAsyncCallback(&a.sink_, 4);
  RunUntil([&] { return a.codes.size() >= 3; });
  RunUntil([] { return false; }, 20);
  EXPECT_EQ(a.codes, "234");
  EXPECT_EQ(b.codes, "");
  EXPECT_FALSE(OVTimer::SetAsyncCallback(nullptr, 1));
}

class Module {
 public:
  Module() : idle_(this, &Module::OnIdle) {}
  void OnIdle(UINT cookie) {
    ++calls;
    last = cookie;
  }
  COVIdleCallback<Module> idle_;
  int calls = 0;
  UINT last = 99;
};

TEST(OVTimer, IdleCallbackFollowsWorkAndNeverSpins) {
  Module m;
  ASSERT_TRUE(OVTimer::SetIdleCallback(&m.idle_, 0));
  // Work wakes the loop: once it is done, the idle callback comes.
  Edit e;
  OVTimer::SetAsyncCallback(&e.sink_, 1);
  RunUntil([&] { return m.calls > 0; });
  EXPECT_EQ(e.codes, "1");
  EXPECT_EQ(m.last, 0u);
  // A sleeping loop woken by a 20 ms timer for 200 ms: a call after each
  // wake-up, never a busy loop of calls.
  Player p;
  OVTimer::SetInterval(20, &p.timer_, 1);
  int before = m.calls;
  gint64 end = g_get_monotonic_time() + 200 * 1000;
  int iterations = 0;
  while (g_get_monotonic_time() < end) {
    g_main_context_iteration(nullptr, TRUE);
    ++iterations;
  }
  OVTimer::EraseTimerCallback(&p.timer_, 1);
  EXPECT_GE(m.calls - before, 3);
  EXPECT_LE(m.calls - before, static_cast<int>(p.fired.size()) + 3);
  EXPECT_LT(iterations, 200);
  // Replacing sets the new cookie; erasing stops it.
  OVTimer::SetIdleCallback(&m.idle_, 7);
  OVTimer::SetAsyncCallback(&e.sink_, 2);
  RunUntil([&] { return m.last == 7; });
  EXPECT_EQ(m.last, 7u);
  OVTimer::EraseIdleCallback(&m.idle_);
  int stopped = m.calls;
  OVTimer::SetAsyncCallback(&e.sink_, 3);
  RunUntil([&] { return e.codes.size() == 3; });
  RunUntil([] { return false; }, 20);
  EXPECT_EQ(m.calls, stopped);
}

}  // namespace
