// Kore::CMessagePumpIO: the pump of an I/O loop (type 2), over epoll.
//
// Handlers register file descriptors with the events they wait for; when a
// descriptor is ready the pump calls its handler on the loop's thread
// (readiness, where Windows reports completed operations: the handler then
// reads or writes without blocking). Posted tasks wake the pump through an
// eventfd; at most one wake-up is outstanding. Without delayed tasks and
// posts the pump still wakes every 100 ms.
//
// Thread: the loop's thread, except NotifyWork.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>

#include "corekit/thread/message_pump.h"

namespace Kore {

class COREKIT_API CMessagePumpIO : public CMessagePump {
 public:
  class COREKIT_API IOHandler {
   public:
    virtual ~IOHandler();
    // fd is ready; events are the epoll events that occurred (EPOLLIN,
    // EPOLLOUT, EPOLLERR, EPOLLHUP...).
    virtual void HandleIOEvent(int fd, uint32_t events) = 0;
  };

  CMessagePumpIO();
  ~CMessagePumpIO() override;

  void Run(Delegate* delegate) override;
  void Quit() override;
  void NotifyWork() override;
  void SetDelayedWorkTime(const Time& delayedWorkTime) override;

  // Watches fd for events (EPOLLIN by default) and calls handler when it is
  // ready; a second registration of fd replaces the first. 1, or 0 when
  // epoll refuses the descriptor.
  int RegisterIOHandler(int fd, IOHandler* handler, uint32_t events);
  // Stops watching fd and drops its held-back events; call before closing it.
  void UnregisterIOHandler(int fd);
  // Waits at most timeoutMs for one ready descriptor (or a wake-up); with a
  // filter, events of other handlers are held back, in arrival order, for
  // the next unfiltered wait or Run step. 1 when an event or a wake-up was
  // handled, 0 when none came in time.
  int WaitForIOCompletion(unsigned int timeoutMs, IOHandler* filter);

 private:
  struct Record {
    int fd;
    IOHandler* handler;
    uint32_t events;
  };
  enum GetResult { kNone, kWakeUp, kRecord };
  GetResult GetEvent(int timeoutMs, Record* out);
  bool TakeHeldBack(IOHandler* filter, Record* out);
  void Dispatch(const Record& r);
  int WaitTimeout() const;

  std::atomic<int> m_quit{0};
  std::atomic<int> m_haveWork{0};
  Time m_delayedWorkTime;
  int m_epoll = -1;
  int m_wakeFd = -1;
  struct Registration {
    IOHandler* handler;
    uint32_t events;
  };
  void Rearm(int fd);
  // Descriptors are watched one-shot and re-armed after their handler ran,
  // so a descriptor whose event is held back is not reported again.
  std::map<int, Registration> m_handlers;
  std::deque<Record> m_heldBack;
};

}  // namespace Kore
