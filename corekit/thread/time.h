// Kore::Time: a point in time as signed 64-bit microseconds since
// 1601-01-01 00:00 UTC (a FILETIME divided by 10); zero is the null time.
//
// Two clocks give such values: Now() reads the system (wall) clock;
// SteadyNow() reads a steady clock on the same scale (anchored to the wall
// clock once, then never jumping), which the message loops use for due times
// so that a change of the system clock neither fires nor stalls delayed
// tasks. Tests replace both with SetTimeSource.
#pragma once

#include <cstdint>

#include "corekit/corekit_export.h"
#include "win/filetime.h"

namespace Kore {

// Where the time comes from. Thread-safe; owned by whoever installs it.
class COREKIT_API TimeSource {
 public:
  virtual ~TimeSource();
  // Microseconds since 1601-01-01 UTC of the system clock.
  virtual int64_t WallMicros() = 0;
  // Microseconds on the steady scale (see above).
  virtual int64_t SteadyMicros() = 0;
};

// Installs a time source for the whole process (null: the system clocks);
// returns the previous one. Only for tests: call it while no loop waits.
COREKIT_API TimeSource* SetTimeSource(TimeSource* source);

class COREKIT_API Time {
 public:
  static const int64_t ms_millisecondsPerSecond = 1000;
  static const int64_t ms_microsecondsPerMillisecond = 1000;
  static const int64_t ms_microsecondsPerSecond = 1000000;
  // Microseconds from 1601-01-01 to 1970-01-01.
  static const int64_t ms_microsecondsOffset = 11644473600000000LL;

  Time() : m_time(0) {}
  explicit Time(int64_t microseconds) : m_time(microseconds) {}

  static Time Now();
  static Time SteadyNow();

  int IsNull() const { return m_time == 0 ? 1 : 0; }
  int64_t ToInternalValue() const { return m_time; }

  bool operator==(const Time& o) const { return m_time == o.m_time; }
  bool operator!=(const Time& o) const { return m_time != o.m_time; }
  bool operator<(const Time& o) const { return m_time < o.m_time; }
  bool operator<=(const Time& o) const { return m_time <= o.m_time; }
  bool operator>(const Time& o) const { return m_time > o.m_time; }
  bool operator>=(const Time& o) const { return m_time >= o.m_time; }

  Time operator+(int milliseconds) const { return Time(m_time + int64_t(milliseconds) * 1000); }
  Time operator-(int milliseconds) const { return Time(m_time - int64_t(milliseconds) * 1000); }
  Time& operator+=(int milliseconds) { m_time += int64_t(milliseconds) * 1000; return *this; }
  Time& operator-=(int milliseconds) { m_time -= int64_t(milliseconds) * 1000; return *this; }
  Time operator+(int64_t milliseconds) const { return Time(m_time + milliseconds * 1000); }
  // Milliseconds between two times, truncated toward zero; a positive result
  // above 2147483647 is limited to 2147483647, negative ones are not limited.
  int64_t operator-(const Time& o) const;

  // Milliseconds since 1970-01-01 UTC.
  int64_t ToUtcTime() const;
  operator int64_t() const { return ToUtcTime(); }
  // Sets the time from milliseconds since 1970-01-01 UTC (the reverse of
  // ToUtcTime).
  void FromUtcTime(int64_t utcMilliseconds);
  void FromFileTime(const FILETIME& ft);
  FILETIME ToFileTime() const;

 private:
  int64_t m_time;
};

}  // namespace Kore
