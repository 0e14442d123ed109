// COVTime: a local calendar time (FILETIME count of the local time zone);
// COVTimeSpan: the difference of two, in seconds.
#pragma once

#include "win/filetime.h"

class COVTimeSpan {
 public:
  explicit COVTimeSpan(LONGLONG seconds = 0) : m_seconds(seconds) {}
  LONGLONG GetDays() const { return m_seconds / 86400; }
  // The hours beyond whole days (-23..23).
  LONG GetHours() const { return static_cast<LONG>((m_seconds / 3600) % 24); }
  LONG GetMinutes() const { return static_cast<LONG>((m_seconds / 60) % 60); }
  LONG GetSeconds() const { return static_cast<LONG>(m_seconds % 60); }
  LONGLONG GetTotalHours() const { return m_seconds / 3600; }
  LONGLONG GetTotalSeconds() const { return m_seconds; }

 private:
  LONGLONG m_seconds;
};

class COVTime {
 public:
  COVTime() : m_ft(0) {}
  // From a local file time.
  explicit COVTime(const FILETIME& localFileTime) : m_ft(FileTimeToU64(localFileTime)) {}
  // The current local time.
  static COVTime GetTickCount();
  FILETIME GetFileTime() const { return U64ToFileTime(m_ft); }
  COVTimeSpan operator-(const COVTime& o) const {
    return COVTimeSpan((static_cast<LONGLONG>(m_ft) - static_cast<LONGLONG>(o.m_ft)) / 10000000);
  }

 private:
  ULONGLONG m_ft;
};
