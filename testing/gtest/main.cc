// The main function of the C++ test programs: GoogleTest's own, plus the
// report of a test that hangs (its limit, 60 s, is half the runner's shortest
// per-test timeout).
#include <gtest/gtest.h>

#include "hang_report.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new testing_support::HangReport(std::chrono::seconds(60)));
  return RUN_ALL_TESTS();
}
