#include "corekit/thread/waitable_event.h"

namespace Kore {

CWaitableEvent::CWaitableEvent(int manualReset, int initiallySignaled)
    : m_handle(CreateEventW(nullptr, manualReset, initiallySignaled, nullptr)) {}

CWaitableEvent::~CWaitableEvent() {
  if (m_handle) CloseHandle(m_handle);
}

void CWaitableEvent::Signal() { SetEvent(m_handle); }
void CWaitableEvent::Reset() { ResetEvent(m_handle); }
int CWaitableEvent::Wait() { return WaitForSingleObject(m_handle, INFINITE) == WAIT_OBJECT_0 ? 1 : 0; }

int CWaitableEvent::TimedWait(unsigned int milliseconds) {
  // INFINITE as a time-out would never end; the longest finite wait is used.
  DWORD ms = milliseconds == INFINITE ? INFINITE - 1 : milliseconds;
  return WaitForSingleObject(m_handle, ms) == WAIT_OBJECT_0 ? 1 : 0;
}

}  // namespace Kore
