// Kore::CThreadBase: a named thread that owns one message loop of its kind
// (CThreadDefault, CThreadIO, CThreadUI).
//
// StartThread starts the thread and returns once its loop accepts tasks;
// StopThread quits the loop and waits for the thread's end (or, called from
// one of the thread's own tasks, returns at once and the thread ends after
// that task). A thread whose loop quit for any reason ends by itself and may
// be started again. Thread: the owner's thread calls StartThread and
// StopThread; GetMsgLoop is read by any thread.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "corekit/corekit_export.h"
#include "corekit/thread/message_loop.h"
#include "corekit/thread/waitable_event.h"
#include "win/handle.h"

namespace Kore {

class COREKIT_API CThreadBase {
 public:
  virtual void StopThread();
  virtual ~CThreadBase();
  CThreadBase(const CThreadBase&) = delete;
  CThreadBase& operator=(const CThreadBase&) = delete;

  // 1 when the thread runs (or already ran), 0 when it could not be created.
  int StartThread();
  // The thread's loop; null before the start and after the end.
  CMessageLoop* GetMsgLoop() const { return m_pMsgLoop.load(std::memory_order_acquire); }
  HANDLE GetThreadHandle() const { return m_hThread.load(std::memory_order_acquire); }
  DWORD GetThreadId() const { return m_dwThreadId; }
  const std::string& GetName() const { return m_name; }

 protected:
  explicit CThreadBase(const std::string& name);
  static DWORD ThreadProc(LPVOID param);
  // The thread body of each kind.
  virtual unsigned int Run() = 0;
  // Run's steps for a loop of the given kind: create it on this thread,
  // name the thread, signal the start, run, delete the loop, close the
  // handle, signal the end.
  unsigned int RunLoop(CMessageLoop* (*create)());
  // Quits the loop and, unless called on the thread itself, waits for the
  // thread's end (also when the loop had quit by itself).
  void StopThreadImpl(bool log);
  // Any thread: posts to the thread's loop while the thread cannot delete
  // it. 1 when the loop took the task; 0 when there is no loop or it refused
  // the task (the caller keeps it).
  int PostToLoop(CTask* task, int delayMs);

  std::atomic<HANDLE> m_hThread{nullptr};
  DWORD m_dwThreadId = 0;
  CWaitableEvent m_startedEvent;
  std::atomic<CMessageLoop*> m_pMsgLoop{nullptr};
  // Held while a loop read from m_pMsgLoop is used by another thread, and by
  // the thread while it takes its loop out before deleting it.
  std::mutex m_loopLock;
  std::string m_name;
  // Manual reset; signalled while no thread of this object runs. The thread's
  // last touch of the object is signalling it, so a stop or the destructor
  // can wait for a thread whose loop quit by itself without racing its end.
  CWaitableEvent m_exitedEvent{1, 1};
};

class COREKIT_API CThreadDefault : public CThreadBase {
 public:
  CThreadDefault();
  explicit CThreadDefault(const std::string& name);
  ~CThreadDefault() override;

 protected:
  unsigned int Run() override;
};

class COREKIT_API CThreadIO : public CThreadBase {
 public:
  CThreadIO();
  explicit CThreadIO(const std::string& name);
  ~CThreadIO() override;
  CMessageLoopIO* GetMsgLoop() const { return static_cast<CMessageLoopIO*>(CThreadBase::GetMsgLoop()); }

 protected:
  unsigned int Run() override;
};

class COREKIT_API CThreadUI : public CThreadBase {
 public:
  CThreadUI();
  explicit CThreadUI(const std::string& name);
  ~CThreadUI() override;
  void StopThread() override;
  CMessageLoopUI* GetMsgLoop() const { return static_cast<CMessageLoopUI*>(CThreadBase::GetMsgLoop()); }

 protected:
  unsigned int Run() override;
};

}  // namespace Kore
