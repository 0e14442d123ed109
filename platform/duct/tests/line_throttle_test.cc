#include "line_throttle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace duct {
namespace {

using Clock = LineThrottle::Clock;
using std::chrono::milliseconds;

const Clock::time_point kStart = Clock::time_point() + std::chrono::hours(1);

TEST(LineThrottleTest, HeldBackLinesAreCountedWithTheNextLineOrOnALineOfTheirOwn) {
  LineThrottle t(std::chrono::seconds(1));
  uint64_t held = 99;
  ASSERT_TRUE(t.Allow(kStart, &held)) << "the first line is written";
  EXPECT_EQ(held, 0u);
  EXPECT_EQ(t.CountLineDue(), Clock::time_point::max()) << "nothing held back";
  EXPECT_FALSE(t.Allow(kStart + milliseconds(10), &held));
  EXPECT_FALSE(t.Allow(kStart + milliseconds(999), &held));
  EXPECT_EQ(t.CountLineDue(), kStart + milliseconds(1000));
  EXPECT_FALSE(t.TakeCountLine(kStart + milliseconds(999), &held)) << "not before a second has passed";
  ASSERT_TRUE(t.TakeCountLine(kStart + milliseconds(1000), &held));
  EXPECT_EQ(held, 2u);
  EXPECT_FALSE(t.TakeCountLine(kStart + milliseconds(5000), &held)) << "the count is written once";

  // The count line takes the second: the next line waits for the one after.
  EXPECT_FALSE(t.Allow(kStart + milliseconds(1500), &held));
  ASSERT_TRUE(t.Allow(kStart + milliseconds(2000), &held));
  EXPECT_EQ(held, 1u) << "a line due when the count is due carries the count";
  EXPECT_EQ(t.CountLineDue(), Clock::time_point::max());

  EXPECT_FALSE(t.Allow(kStart + milliseconds(2100), &held));
  ASSERT_TRUE(t.TakeRest(&held)) << "at the end the count goes out at once";
  EXPECT_EQ(held, 1u);
  EXPECT_FALSE(t.TakeRest(&held));
}

// A stream of lines at uneven times, with count lines written when due, as
// the channel's loop does: no two written lines are closer than the
// interval, and every line is either written or counted exactly once.
TEST(LineThrottleTest, EveryLineIsWrittenOrCountedOnceAndWrittenLinesKeepTheInterval) {
  const milliseconds interval(1000);
  std::mt19937 random(7);
  for (int gap_ms : {1, 50, 400, 999, 1000, 1700}) {
    SCOPED_TRACE("lines about every " + std::to_string(gap_ms) + " ms");
    LineThrottle t(interval);
    std::uniform_int_distribution<int> jitter(0, gap_ms);
    const uint64_t lines = 5000;
    uint64_t written = 0, counted = 0;
    std::vector<Clock::time_point> writes;
    Clock::time_point now = kStart;
    for (uint64_t i = 0; i < lines; ++i) {
      now += milliseconds(jitter(random));
      uint64_t held = 0;
      // The loop wakes for a count line that falls due before this line.
      if (t.CountLineDue() <= now) {
        Clock::time_point due = t.CountLineDue();
        ASSERT_TRUE(t.TakeCountLine(due, &held));
        counted += held;
        writes.push_back(due);
      }
      if (t.Allow(now, &held)) {
        ++written;
        counted += held;
        writes.push_back(now);
      }
    }
    uint64_t held = 0;
    if (t.TakeRest(&held)) counted += held;
    EXPECT_EQ(written + counted, lines);
    for (size_t i = 1; i < writes.size(); ++i) {
      ASSERT_GE(writes[i] - writes[i - 1], interval) << "lines " << i - 1 << " and " << i;
    }
    auto span = std::chrono::duration_cast<milliseconds>(now - kStart).count();
    EXPECT_LE(writes.size(), static_cast<size_t>(span / interval.count() + 1));
  }
}

}  // namespace
}  // namespace duct
