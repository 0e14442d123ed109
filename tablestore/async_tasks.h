// The tasks that carry the table managers' asynchronous requests and their
// results to message loops (Kore::CMessageLoop::PostTask; the loop runs a
// task once on its own thread and deletes it).
//
// - Kore::CSingletonTask<T>: a kind of request of which only the newest one
//   still waiting runs: constructing a task cancels the kind's pending task,
//   Run does nothing for a cancelled task. A task that has started is never
//   cancelled. Each kind keeps its pending pointer under a lock of its own;
//   the work itself runs without it. Only requests whose older answers are
//   worthless may be of such a kind: mutations, and requests whose caller
//   waits for its own answer, are posted as Kore::AsyncExecuteTask.
// - Kore::AsyncSingleExecuteTask<Tag>: a bound call of a kind per tag.
// - Kore::AsyncExecuteTask: a bound call of no kind, never dropped.
// - Kore::CAsyncNotifyListTask: one list delivered to one caller's slot; the
//   task owns the list and frees it when it is destroyed. Every delivery is
//   a task of its own, so a caller always hears its own answer.
//
// Thread: constructed on the posting thread, run and destroyed on the loop's.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "corekit/records/file_entry.h"
#include "corekit/thread/task.h"

namespace Kore {

template <class T>
class CSingletonTask : public CTask {
 public:
  CSingletonTask() {
    std::lock_guard<std::mutex> hold(KindLock());
    if (CSingletonTask* old = Pending()) old->m_cancelled = 1;
    Pending() = this;
  }
  ~CSingletonTask() override {
    std::lock_guard<std::mutex> hold(KindLock());
    if (Pending() == this) {
      m_cancelled = 1;
      Pending() = nullptr;
    }
  }
  CSingletonTask(const CSingletonTask&) = delete;
  CSingletonTask& operator=(const CSingletonTask&) = delete;

  void Run() override {
    {
      std::lock_guard<std::mutex> hold(KindLock());
      if (m_cancelled) return;
      if (Pending() == this) Pending() = nullptr;
    }
    DoWork();
  }
  int IsCancelled() const {
    std::lock_guard<std::mutex> hold(KindLock());
    return m_cancelled;
  }

 protected:
  virtual void DoWork() = 0;

 private:
  static std::mutex& KindLock() {
    static std::mutex lock;
    return lock;
  }
  static CSingletonTask*& Pending() {
    static CSingletonTask* pending = nullptr;
    return pending;
  }

  int m_cancelled = 0;  // guarded by KindLock()
};

template <class Tag>
class AsyncSingleExecuteTask : public CSingletonTask<AsyncSingleExecuteTask<Tag>> {
 public:
  // call: the manager's member bound with the manager and copies of the
  // request's arguments; its result is discarded.
  template <class F>
  explicit AsyncSingleExecuteTask(F call) {
    m_signal.connect([call]() mutable { (void)call(); });
  }

 protected:
  void DoWork() override { m_signal(); }

 private:
  boost::signals2::signal<void()> m_signal;
};

class AsyncExecuteTask : public CTask {
 public:
  template <class F>
  explicit AsyncExecuteTask(F call) {
    m_signal.connect([call]() mutable { (void)call(); });
  }
  void Run() override { m_signal(); }

 private:
  boost::signals2::signal<void()> m_signal;
};

class CAsyncNotifyListTask : public CTask {
 public:
  using Slot = boost::signals2::signal<void(std::vector<_FileEntry>&)>::slot_type;

  // Takes the list (may be null: nothing is delivered).
  CAsyncNotifyListTask(std::vector<_FileEntry>* entries, const Slot& slot) : m_entries(entries) {
    m_signal.connect(slot);
  }
  void Run() override {
    if (m_entries) m_signal(*m_entries);
  }

 private:
  std::unique_ptr<std::vector<_FileEntry>> m_entries;
  boost::signals2::signal<void(std::vector<_FileEntry>&)> m_signal;
};

}  // namespace Kore
