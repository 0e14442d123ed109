/*
 * Checks that Time counts in microseconds internally while its arithmetic, differences and UTC
 * conversions work in milliseconds. Fixed inputs cover the exact rules; the tests that compare
 * real clocks allow 60 seconds of slack, and one uses a FakeClock to move both clocks by an exact
 * amount.
 */
#include <gtest/gtest.h>
#include <time.h>

#include "corekit/thread/time.h"
#include "fake_clock.h"

using Kore::Time;

namespace {

TEST(Time, Arithmetic) {
  Time t(5000000);
  EXPECT_EQ((t + 3).ToInternalValue(), 5003000);
  EXPECT_EQ((t - 3).ToInternalValue(), 4997000);
  // This delay does not fit in 32 bits, so the sum comes out wrong if the milliseconds are
  // narrowed before they are multiplied by 1000.
  EXPECT_EQ((t + int64_t(4000000000LL)).ToInternalValue(), 5000000 + 4000000000000LL);
  Time u = t;
  u += 2;
  u -= 1;
  EXPECT_EQ(u.ToInternalValue(), 5001000);
  EXPECT_TRUE(Time().IsNull());
  EXPECT_FALSE(t.IsNull());
  EXPECT_TRUE(Time(1) < Time(2));
  EXPECT_TRUE(Time(2) >= Time(2));
}

TEST(Time, DifferenceIsTruncatedAndLimitedOnlyUpward) {
  // Inputs are microseconds, the result milliseconds: 30 days make 2592000000 ms, above
  // 2147483647, so that difference is capped, while its negative comes back whole.
  struct Case { int64_t a, b, ms; } cases[] = {
      {1999, 0, 1},
      {-1999, 0, -1},  // truncation toward zero
      {0, 0, 0},
      {int64_t(30) * 24 * 3600 * 1000000, 0, 2147483647},   // 30 days
      {0, int64_t(30) * 24 * 3600 * 1000000, -2592000000LL},  // exact negative
  };
  for (const auto& c : cases) EXPECT_EQ(Time(c.a) - Time(c.b), c.ms) << c.a << " " << c.b;
}

TEST(Time, UtcAndFileTimeConversions) {
  EXPECT_EQ(Time().ToUtcTime(), -Time::ms_microsecondsOffset / 1000);
  Time t;
  t.FromUtcTime(1600000000123LL);
  EXPECT_EQ(t.ToUtcTime(), 1600000000123LL);
  EXPECT_EQ(static_cast<int64_t>(t), 1600000000123LL);
  FILETIME ft = t.ToFileTime();
  Time back;
  back.FromFileTime(ft);
  EXPECT_EQ(back, t);
  // Now() is the Unix time.
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  int64_t unix_ms = int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  int64_t got = Time::Now().ToUtcTime();
  EXPECT_LE(unix_ms - 60000, got);
  EXPECT_LE(got, unix_ms + 60000);
}

TEST(Time, InjectedClockDrivesBothScales) {
  FakeClock clock;
  Time a = Time::Now(), s = Time::SteadyNow();
  clock.AdvanceMs(1500);
  EXPECT_EQ(Time::Now() - a, 1500);
  EXPECT_EQ(Time::SteadyNow() - s, 1500);
}

TEST(Time, SteadyClockIsOnTheWallScaleAndNeverGoesBack) {
  Time prev = Time::SteadyNow();
  EXPECT_LT(std::llabs(Time::Now() - prev), 60000);
  for (int i = 0; i < 1000; ++i) {
    Time t = Time::SteadyNow();
    EXPECT_GE(t, prev);
    prev = t;
  }
}

}  // namespace
