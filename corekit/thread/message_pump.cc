/*
 * Turns a due time into a wait in whole milliseconds, measured against Time::SteadyNow().
 */
#include "corekit/thread/message_pump.h"

namespace Kore {

CMessagePump::Delegate::~Delegate() = default;
CMessagePump::~CMessagePump() = default;

int64_t CMessagePump::MillisecondsUntil(const Time& due) {
  // Internal values are microseconds: 1999 left gives 1, and 1999 overdue gives -1.
  return (due.ToInternalValue() - Time::SteadyNow().ToInternalValue()) / 1000;
}

int CMessagePump::ClampedMillisecondsUntil(const Time& due) {
  int64_t ms = MillisecondsUntil(due);
  if (ms < 0) return 0;
  if (ms > 2147483647LL) return 2147483647;
  return static_cast<int>(ms);
}

}  // namespace Kore
