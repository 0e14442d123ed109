// A test program whose one test outlives the hang report's limit of one
// second: what the support test reads back.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "hang_report.h"

namespace {

__attribute__((noinline)) void SleepsPastTheLimit() { std::this_thread::sleep_for(std::chrono::seconds(3)); }

}  // namespace

TEST(Child, Hangs) { SleepsPastTheLimit(); }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new testing_support::HangReport(std::chrono::seconds(1)));
  return RUN_ALL_TESTS();
}
