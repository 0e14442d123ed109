/*
 * Runs a loop on an epoll set holding the registered descriptors and an eventfd for wake-ups. Each
 * pass of Run dispatches at most one event, gives the delegate a turn at delayed and immediate
 * work, and waits only if none of these had anything to do. Descriptors are armed one-shot, so
 * each stays silent from delivery until Dispatch rearms it. WaitForIOCompletion can wait on behalf
 * of one handler; events for others go to m_heldBack, which Run empties first.
 */
#include "corekit/thread/message_pump_io.h"

#include <errno.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Kore {

CMessagePumpIO::IOHandler::~IOHandler() = default;

CMessagePumpIO::CMessagePumpIO() {
  m_epoll = epoll_create1(EPOLL_CLOEXEC);
  m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_epoll >= 0 && m_wakeFd >= 0) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = m_wakeFd;
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wakeFd, &ev);
  }
}

CMessagePumpIO::~CMessagePumpIO() {
  if (m_wakeFd >= 0) close(m_wakeFd);
  if (m_epoll >= 0) close(m_epoll);
}

int CMessagePumpIO::RegisterIOHandler(int fd, IOHandler* handler, uint32_t events) {
  if (m_epoll < 0 || fd < 0 || fd == m_wakeFd || !handler) return 0;
  epoll_event ev{};
  // The mask is stored with its default already applied, because Rearm has to repeat it after each
  // one-shot delivery.
  uint32_t wanted = events ? events : EPOLLIN;
  ev.events = wanted | EPOLLONESHOT;
  ev.data.fd = fd;
  int op = m_handlers.count(fd) ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
  if (epoll_ctl(m_epoll, op, fd, &ev) != 0) return 0;
  m_handlers[fd] = Registration{handler, wanted};
  // A replaced registration's held-back events belong to the old handler.
  for (auto it = m_heldBack.begin(); it != m_heldBack.end();) {
    it = it->fd == fd ? m_heldBack.erase(it) : it + 1;
  }
  return 1;
}

void CMessagePumpIO::Rearm(int fd) {
  auto it = m_handlers.find(fd);
  // The handler may have unregistered fd while it ran; then there is nothing to rearm.
  if (it == m_handlers.end()) return;
  epoll_event ev{};
  ev.events = it->second.events | EPOLLONESHOT;
  ev.data.fd = fd;
  epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &ev);
}

void CMessagePumpIO::UnregisterIOHandler(int fd) {
  if (!m_handlers.erase(fd)) return;
  epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
  for (auto it = m_heldBack.begin(); it != m_heldBack.end();) {
    it = it->fd == fd ? m_heldBack.erase(it) : it + 1;
  }
}

void CMessagePumpIO::NotifyWork() {
  // Only the post that finds the flag clear writes; later ones rely on the wake-up still owed.
  if (m_haveWork.exchange(1) != 0) return;
  uint64_t one = 1;
  // A failed write leaves the flag set; the 100 ms wake-ups still run the
  // queue.
  ssize_t n = write(m_wakeFd, &one, sizeof one);
  (void)n;
}

void CMessagePumpIO::SetDelayedWorkTime(const Time& t) { m_delayedWorkTime = t; }
void CMessagePumpIO::Quit() { m_quit = 1; }

CMessagePumpIO::GetResult CMessagePumpIO::GetEvent(int timeoutMs, Record* out) {
  epoll_event ev;
  int n;
  do {
    n = epoll_wait(m_epoll, &ev, 1, timeoutMs);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return kNone;
  if (ev.data.fd == m_wakeFd) {
    uint64_t v;
    // The counter is drained before the flag is cleared. In the reverse order, a post in between
    // could have its write swallowed by this read while the flag stayed set, and later posts would
    // write nothing.
    ssize_t r = read(m_wakeFd, &v, sizeof v);
    (void)r;
    m_haveWork = 0;
    return kWakeUp;
  }
  auto it = m_handlers.find(ev.data.fd);
  if (it == m_handlers.end()) return kNone;
  *out = Record{ev.data.fd, it->second.handler, ev.events};
  return kRecord;
}

bool CMessagePumpIO::TakeHeldBack(IOHandler* filter, Record* out) {
  for (auto it = m_heldBack.begin(); it != m_heldBack.end(); ++it) {
    if (!filter || it->handler == filter) {
      *out = *it;
      m_heldBack.erase(it);
      return true;
    }
  }
  return false;
}

void CMessagePumpIO::Dispatch(const Record& r) {
  // The handler may have been unregistered by an earlier handler.
  auto it = m_handlers.find(r.fd);
  if (it == m_handlers.end() || it->second.handler != r.handler) return;
  r.handler->HandleIOEvent(r.fd, r.events);
  Rearm(r.fd);
}

int CMessagePumpIO::WaitTimeout() const {
  return m_delayedWorkTime.IsNull() ? 100 : ClampedMillisecondsUntil(m_delayedWorkTime);
}

void CMessagePumpIO::Run(Delegate* delegate) {
  int didWork = delegate->DoWork();
  if (m_quit) return;
  for (;;) {
    Record r;
    bool handled = false;
    // Held-back events go first, since their descriptors stay disarmed until they are dispatched.
    if (TakeHeldBack(nullptr, &r)) {
      Dispatch(r);
      handled = true;
    } else {
      GetResult g = GetEvent(0, &r);
      if (g == kRecord) Dispatch(r);
      handled = g != kNone;
    }
    if (m_quit) return;
    int didDelayed = delegate->DoDelayedWork(&m_delayedWorkTime);
    if (m_quit) return;
    if (!didWork && !handled && !didDelayed) {
      if (GetEvent(WaitTimeout(), &r) == kRecord) Dispatch(r);
    }
    didWork = delegate->DoWork();
    if (m_quit) return;
  }
}

// A result of 1 does not mean that the filter's event was handled: a wake-up, or an event held
// back for another handler, returns 1 too.
int CMessagePumpIO::WaitForIOCompletion(unsigned int timeoutMs, IOHandler* filter) {
  Record r;
  if (!TakeHeldBack(filter, &r)) {
    // Anything above 2147483647 becomes -1, which epoll_wait takes as no time limit.
    int t = timeoutMs > 2147483647u ? -1 : static_cast<int>(timeoutMs);
    GetResult g = GetEvent(t, &r);
    if (g == kNone) return 0;
    if (g == kWakeUp) return 1;
  }
  if (filter && r.handler != filter) {
    m_heldBack.push_back(r);
  } else {
    Dispatch(r);
  }
  return 1;
}

}  // namespace Kore
