// Helpers for tests of executables and commands: drive a loop by hand on a
// fake clock.
#pragma once

#include "corekit/thread/message_loop.h"

// Runs every task that is due now, then returns.
inline void RunDueTasks(Kore::CMessageLoop& loop) {
  Kore::Time next;
  for (;;) {
    const int work = loop.DoWork();
    const int delayed = loop.DoDelayedWork(&next);
    if (!work && !delayed) break;
  }
}
