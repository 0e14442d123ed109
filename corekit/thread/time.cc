/*
 * Supplies both clocks and the unit conversions around one stored number of microseconds. A clock
 * read goes through the installed source or, when none is installed, through a system source built
 * at first use and kept for the rest of the process. The conversions work on the stored number
 * alone and read no clock.
 */
#include "corekit/thread/time.h"

#include <time.h>

#include <atomic>

namespace Kore {

TimeSource::~TimeSource() = default;

namespace {

int64_t ClockMicros(clockid_t id) {
  timespec ts;
  clock_gettime(id, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

class SystemTimeSource : public TimeSource {
 public:
  SystemTimeSource()
      : anchor_wall_(WallMicros()), anchor_steady_(ClockMicros(CLOCK_MONOTONIC)) {}
  int64_t WallMicros() override {
    return ClockMicros(CLOCK_REALTIME) + Time::ms_microsecondsOffset;
  }
  int64_t SteadyMicros() override {
    // Advances from the wall time of the first reading: with anchors 1000 and 400, a monotonic
    // reading of 450 gives 1050.
    return anchor_wall_ + (ClockMicros(CLOCK_MONOTONIC) - anchor_steady_);
  }

 private:
  const int64_t anchor_wall_;
  const int64_t anchor_steady_;
};

TimeSource* SystemSource() {
  static SystemTimeSource* s = new SystemTimeSource();
  return s;
}

std::atomic<TimeSource*> g_source{nullptr};

TimeSource* Source() {
  TimeSource* s = g_source.load(std::memory_order_acquire);
  return s ? s : SystemSource();
}

}  // namespace

TimeSource* SetTimeSource(TimeSource* source) {
  return g_source.exchange(source, std::memory_order_acq_rel);
}

Time Time::Now() { return Time(Source()->WallMicros()); }
Time Time::SteadyNow() { return Time(Source()->SteadyMicros()); }

int64_t Time::operator-(const Time& o) const {
  int64_t ms = (m_time - o.m_time) / 1000;
  return ms > 2147483647LL ? 2147483647LL : ms;
}

int64_t Time::ToUtcTime() const {
  // Counts in 100 ns units: a stored 11644473600001000 becomes 116444736000010000, which is 10000
  // above the 1970 offset, so 1 ms.
  return (m_time * 10 - 116444736000000000LL) / 10000;
}

void Time::FromUtcTime(int64_t utcMilliseconds) {
  m_time = utcMilliseconds * 1000 + ms_microsecondsOffset;
}

void Time::FromFileTime(const FILETIME& ft) {
  m_time = static_cast<int64_t>(FileTimeToU64(ft) / 10);
}

FILETIME Time::ToFileTime() const { return U64ToFileTime(static_cast<ULONGLONG>(m_time * 10)); }

}  // namespace Kore
