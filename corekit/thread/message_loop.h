// Kore::CMessageLoop: the per-thread loop that runs tasks.
//
// A thread that does asynchronous work owns one loop, constructed, run and
// destroyed on that thread. Any thread hands it tasks with PostTask; the loop
// runs each once, on its own thread, as soon as possible or after a delay, in
// this order: immediate tasks in the order they reached the loop; delayed
// tasks by due time, equal due times in posting order. Run returns after
// Quit (normally from a QuitTask run by the loop itself); from then on the
// loop refuses tasks, and its destruction deletes whatever is still queued
// without running it.
//
// Kinds (Type): 0 default (sleeps on an event), 1 UI (GLib main loop of the
// thread, see CMessagePumpUI), 2 I/O (epoll, see CMessagePumpIO).
//
// Due times are read from Time::SteadyNow().
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "corekit/corekit_export.h"
#include "corekit/thread/lock.h"
#include "corekit/thread/message_pump.h"
#include "corekit/thread/message_pump_io.h"
#include "corekit/thread/task.h"
#include "corekit/thread/time.h"
#include "win/types.h"

namespace Kore {

class CMessagePumpUI;
class CMessagePumpIO;

class COREKIT_API CMessageLoop : public CMessagePump::Delegate {
 public:
  enum Type { TYPE_DEFAULT = 0, TYPE_UI = 1, TYPE_IO = 2 };

  // Quits the loop of the thread that runs it. Defined inline so that every
  // module that posts one carries its own copy.
  class QuitTask : public CTask {
   public:
    void Run() override {
      if (CMessageLoop* loop = CMessageLoop::Current()) loop->Quit();
    }
  };

  // The queued form of a task. due time zero: run as soon as possible.
  struct PendingTask {
    CTask* task;
    Time delayed_run_time;
    int sequence_num;
    PendingTask(CTask* t, const Time& due) : task(t), delayed_run_time(due), sequence_num(0) {}
    // Heap order: the later due time is "less"; equal due times compare by
    // the wrapping difference of the sequence numbers. The heap's top is the
    // earliest due time and, among equals, the first posted.
    bool operator<(const PendingTask& other) const;
  };

  typedef boost::signals2::signal<void()> DestroySignal;

  // Thread: the loop's own. type is 0, 1 or 2.
  explicit CMessageLoop(Type type = TYPE_DEFAULT);
  // Thread: the loop's own. Emits the destroy signal, then deletes every
  // pending task unrun.
  ~CMessageLoop() override;
  CMessageLoop(const CMessageLoop&) = delete;
  CMessageLoop& operator=(const CMessageLoop&) = delete;

  // Any thread. 1: the loop took the task (it owns it now); 0: refused (the
  // loop has quit, its Run has ended or it is being destroyed), the caller
  // keeps the task. delayMs > 0 delays the task; 0 or less runs it as soon as
  // possible. A null task is accepted and counts as work; nothing runs.
  virtual int PostTask(CTask* task, int delayMs = 0);

  // The loop's thread. Runs until Quit; returns at once after an earlier Quit.
  void Run();
  // Sets the quit flag, makes the pump leave Run, clears g_UILoop when it is
  // this loop. Normally called on the loop's thread (QuitTask).
  void Quit();
  int IsQuit() const { return m_quit.load(std::memory_order_acquire); }
  Type GetType() const { return m_type; }

  // The calling thread's loop, or null.
  static CMessageLoop* Current();
  // The loop registered for a thread id (null when none or destroyed).
  static CMessageLoop* Self(DWORD threadId);
  // The calling thread's registered loop, else Current().
  static CMessageLoop* Self();

  // The loop's thread: names the thread (as debuggers and ps show it, the
  // first 15 bytes) and keeps the name.
  void SetThreadName(const std::string& name);
  // Any thread: a copy of the kept name.
  std::string GetThreadName() const;

  // Any thread: slot called when destruction begins, before any task is
  // deleted; slots run in subscription order.
  boost::signals2::connection SubscribeOnDestroy(const DestroySignal::slot_type& slot);

  // The pump's callbacks (loop thread).
  int DoWork() override;
  int DoDelayedWork(Time* nextDelayedWorkTime) override;

  // The process's UI loop, set by the program; null until then and after that
  // loop's Quit.
  static CMessageLoop* g_UILoop;

 protected:
  void ReloadWorkQueue();
  // Tasks wait in the work or the incoming queue.
  bool HasMoreWork();
  void AddToDelayedWorkQueue(PendingTask pending);
  void RunTask(CTask* task);
  int DeletePendingTasks();
  CMessagePump* GetPump() const { return m_pump.get(); }

 private:
  void StopAccepting();

  std::atomic<CMessageLoop*> m_accepting;
  const Type m_type;
  std::deque<PendingTask> m_workQueue;      // loop thread only
  std::deque<PendingTask> m_incomingQueue;  // under m_incomingLock
  std::priority_queue<PendingTask, std::vector<PendingTask>> m_delayedWorkQueue;  // loop thread only
  std::string m_threadName;                 // under m_incomingLock
  std::shared_ptr<CMessagePump> m_pump;
  mutable CLock m_incomingLock;
  int m_nextSequenceNum;
  std::unique_ptr<DestroySignal> m_destroySignal;
  std::atomic<int> m_quit;
  // Serialises posters' check-and-append with the end of accepting; shared
  // with the posters that hold it.
  std::shared_ptr<CLock> m_guard;
};

// A loop of type 1 (UI).
class COREKIT_API CMessageLoopUI : public CMessageLoop {
 public:
  CMessageLoopUI();
  ~CMessageLoopUI() override;
  // The calling thread's loop when it is a UI loop, else null.
  static CMessageLoopUI* Current();
  CMessagePumpUI* GetPumpUI() const;
};

// A loop of type 2 (I/O).
class COREKIT_API CMessageLoopIO : public CMessageLoop {
 public:
  CMessageLoopIO();
  ~CMessageLoopIO() override;
  // The calling thread's loop when it is an I/O loop, else null.
  static CMessageLoopIO* Current();

  // The loop's thread; see CMessagePumpIO.
  int RegisterIOHandler(int fd, CMessagePumpIO::IOHandler* handler, uint32_t events = 0);
  void UnregisterIOHandler(int fd);
  int WaitForIOCompletion(unsigned int timeoutMs, CMessagePumpIO::IOHandler* filter);
};

}  // namespace Kore
