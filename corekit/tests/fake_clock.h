// A time source that moves only when the test says so.
#pragma once

#include <atomic>

#include "corekit/thread/time.h"

class FakeClock : public Kore::TimeSource {
 public:
  // Starts at 2020-01-01 00:00 UTC on both scales.
  FakeClock() : now_(13222310400000000LL) { prev_ = Kore::SetTimeSource(this); }
  ~FakeClock() override { Kore::SetTimeSource(prev_); }
  int64_t WallMicros() override { return now_; }
  int64_t SteadyMicros() override { return now_; }
  void AdvanceMs(int64_t ms) { now_ += ms * 1000; }

 private:
  std::atomic<int64_t> now_;
  Kore::TimeSource* prev_;
};
