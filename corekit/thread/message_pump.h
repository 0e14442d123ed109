// Kore::CMessagePump: the waiting half of a message loop. It calls its
// delegate (the loop) to run tasks, sleeps while there is nothing to do and is
// woken by posting threads through NotifyWork. Pumps are created and owned by
// their loop only (CMessagePumpDefault, CMessagePumpUI, CMessagePumpIO).
//
// Thread: everything on the loop's thread, except NotifyWork (any thread).
#pragma once

#include "corekit/corekit_export.h"
#include "corekit/thread/time.h"

namespace Kore {

class COREKIT_API CMessagePump {
 public:
  class COREKIT_API Delegate {
   public:
    virtual ~Delegate();
    // Runs at most one immediate task; 1 when one ran.
    virtual int DoWork() = 0;
    // Runs at most one due delayed task; *nextDelayedWorkTime receives the
    // due time of the earliest remaining delayed task (zero: none). 1 when
    // one ran.
    virtual int DoDelayedWork(Time* nextDelayedWorkTime) = 0;
  };

  virtual ~CMessagePump();
  // Runs until Quit; returns at once when the pump has quit already.
  virtual void Run(Delegate* delegate) = 0;
  // Sets the quit flag; the pump leaves Run when its current step returns.
  virtual void Quit() = 0;
  // A task was appended to the loop's incoming queue (any thread).
  virtual void NotifyWork() = 0;
  // A delayed task became the earliest one (loop thread).
  virtual void SetDelayedWorkTime(const Time& delayedWorkTime) = 0;

  // Whole milliseconds from now until the due time, truncated toward zero,
  // before clamping (the delay rule shared by every pump).
  static int64_t MillisecondsUntil(const Time& due);
  // The same clamped to 0..2147483647.
  static int ClampedMillisecondsUntil(const Time& due);
};

}  // namespace Kore
