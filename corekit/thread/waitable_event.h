// Kore::CWaitableEvent: an unnamed event, automatic reset and unsignalled by
// default. Any thread may signal, reset or wait.
#pragma once

#include "corekit/corekit_export.h"
#include "win/handle.h"

namespace Kore {

class COREKIT_API CWaitableEvent {
 public:
  explicit CWaitableEvent(int manualReset = 0, int initiallySignaled = 0);
  ~CWaitableEvent();
  CWaitableEvent(const CWaitableEvent&) = delete;
  CWaitableEvent& operator=(const CWaitableEvent&) = delete;

  void Signal();
  void Reset();
  // 1 when signalled; 0 when the wait failed.
  int Wait();
  // 1 when signalled within the time, 0 on time-out or failure.
  int TimedWait(unsigned int milliseconds);
  HANDLE GetHandle() const { return m_handle; }

 private:
  HANDLE m_handle;
};

}  // namespace Kore
