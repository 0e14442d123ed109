// Kore::CMessagePumpDefault: the pump of a default loop (type 0); sleeps on an
// event that NotifyWork signals.
// Thread: the loop's thread, except NotifyWork.
#pragma once

#include <atomic>

#include "corekit/thread/message_pump.h"
#include "corekit/thread/waitable_event.h"

namespace Kore {

class COREKIT_API CMessagePumpDefault : public CMessagePump {
 public:
  CMessagePumpDefault();
  ~CMessagePumpDefault() override;

  void Run(Delegate* delegate) override;
  void Quit() override;
  void NotifyWork() override;
  void SetDelayedWorkTime(const Time& delayedWorkTime) override;

 private:
  std::atomic<int> m_quit{0};
  CWaitableEvent m_event;  // automatic reset, unsignalled
  Time m_delayedWorkTime;
};

}  // namespace Kore
