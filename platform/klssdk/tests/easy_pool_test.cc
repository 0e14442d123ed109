// The worker's easy handles: one that came back is the next one handed out,
// and none made for earlier settings is handed out after they changed.
#include "easy_pool.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace kls {
namespace {

TEST(EasyPoolTest, HandlesComeBackForTheSameSettingsOnly) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  EasyPool pool;
  EasyPool::Settings loopback;
  loopback.loopback = true;

  CURL* first = pool.Take(loopback);
  CURL* second = pool.Take(loopback);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);  // both in use at once
  pool.Give(first);
  EXPECT_EQ(pool.Take(loopback), first);  // reused, not made again

  // New settings: the handle still out is let go when it comes back, and
  // what comes out is made for the new settings.
  EasyPool::Settings https;
  https.ca_file = "/nonexistent/ca.pem";
  CURL* third = pool.Take(https);
  ASSERT_NE(third, nullptr);
  pool.Give(first);
  pool.Give(second);
  EXPECT_EQ(pool.idle(), 0u);
  pool.Give(third);
  EXPECT_EQ(pool.idle(), 1u);
  EXPECT_EQ(pool.Take(https), third);
  pool.Give(third);

  // At most kMaxIdle wait; the rest are let go.
  std::vector<CURL*> many;
  for (size_t i = 0; i < EasyPool::kMaxIdle + 5; ++i) many.push_back(pool.Take(https));
  EXPECT_EQ(std::set<CURL*>(many.begin(), many.end()).size(), many.size());
  for (CURL* easy : many) pool.Give(easy);
  EXPECT_EQ(pool.idle(), EasyPool::kMaxIdle);
  pool.Give(nullptr);  // ignored
}

}  // namespace
}  // namespace kls
