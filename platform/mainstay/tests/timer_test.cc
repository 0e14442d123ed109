#include <glib.h>
#include <gtest/gtest.h>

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

}  // namespace
