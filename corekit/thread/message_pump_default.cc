/*
 * Alternates the delegate's immediate and delayed work and sleeps on an event only after a pass
 * that ran nothing. The quit flag is read after each delegate call, because a task run there may
 * have set it.
 */
#include "corekit/thread/message_pump_default.h"

namespace Kore {

CMessagePumpDefault::CMessagePumpDefault() : m_event(0, 0) {}
CMessagePumpDefault::~CMessagePumpDefault() = default;

void CMessagePumpDefault::Run(Delegate* delegate) {
  int didWork = delegate->DoWork();
  if (m_quit) return;
  for (;;) {
    if (delegate->DoDelayedWork(&m_delayedWorkTime)) didWork = 1;
    if (m_quit) return;
    if (!didWork) {
      if (m_delayedWorkTime.IsNull()) {
        m_event.Wait();
      } else {
        int64_t delay = MillisecondsUntil(m_delayedWorkTime);
        // A longer delay is waited out in pieces: the loop comes round and works out the remainder
        // again.
        if (delay > 2147483647LL) {
          m_event.TimedWait(2147483647u);
        } else if (delay <= 0) {
          // Due (or due within the millisecond): no wait; the loop is asked
          // again until the task is due.
          m_delayedWorkTime = Time();
        } else {
          m_event.TimedWait(static_cast<unsigned int>(delay));
        }
      }
    }
    didWork = delegate->DoWork();
    if (m_quit) return;
  }
}

void CMessagePumpDefault::Quit() { m_quit = 1; }
void CMessagePumpDefault::NotifyWork() { m_event.Signal(); }
void CMessagePumpDefault::SetDelayedWorkTime(const Time& t) { m_delayedWorkTime = t; }

}  // namespace Kore
