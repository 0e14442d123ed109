#include "corekit/thread/message_loop.h"

#include <pthread.h>

#include <map>
#include <mutex>

#include "corekit/thread/message_pump_default.h"
#include "corekit/thread/message_pump_io.h"
#include "corekit/thread/message_pump_ui.h"
#include "win/handle.h"

namespace Kore {

CTask::~CTask() = default;

CMessageLoop* CMessageLoop::g_UILoop = nullptr;

namespace {

// The calling thread's loop.
thread_local CMessageLoop* t_currentLoop = nullptr;

// Thread id -> loop; an entry is nulled, not removed, when its loop dies.
struct ThreadRegistry {
  std::recursive_mutex mutex;
  std::map<DWORD, CMessageLoop*> loops;
};
ThreadRegistry& Threads() {
  static auto* r = new ThreadRegistry();  // lives until the process ends
  return *r;
}

}  // namespace

namespace {

// Holds a loop's guard for a scope (when there is one).
class GuardHold {
 public:
  explicit GuardHold(std::shared_ptr<CLock> g) : g_(std::move(g)) {
    if (g_) g_->Lock();
  }
  ~GuardHold() {
    if (g_) g_->Unlock();
  }

 private:
  std::shared_ptr<CLock> g_;
};

}  // namespace

bool CMessageLoop::PendingTask::operator<(const PendingTask& other) const {
  if (delayed_run_time < other.delayed_run_time) return false;
  if (delayed_run_time > other.delayed_run_time) return true;
  // Wrapping difference, so the order holds when the counter wraps.
  int32_t diff = static_cast<int32_t>(static_cast<uint32_t>(sequence_num) -
                                      static_cast<uint32_t>(other.sequence_num));
  return diff > 0;
}

CMessageLoop::CMessageLoop(Type type)
    : m_accepting(nullptr),
      m_type(type),
      m_nextSequenceNum(0),
      m_destroySignal(new DestroySignal),
      m_quit(0) {
  t_currentLoop = this;
  {
    ThreadRegistry& r = Threads();
    std::lock_guard<std::recursive_mutex> l(r.mutex);
    r.loops[GetCurrentThreadId()] = this;
  }
  m_guard = std::make_shared<CLock>();
  m_accepting.store(this, std::memory_order_release);
  switch (type) {
    case TYPE_DEFAULT: m_pump = std::make_shared<CMessagePumpDefault>(); break;
    case TYPE_UI: m_pump = std::make_shared<CMessagePumpUI>(); break;
    case TYPE_IO: m_pump = std::make_shared<CMessagePumpIO>(); break;
  }
}

CMessageLoop::~CMessageLoop() {
  (*m_destroySignal)();
  // Tasks deleted here may post new tasks from their destructors; those are
  // deleted too, within 100 rounds.
  for (int i = 0; i < 100; ++i) {
    DeletePendingTasks();
    ReloadWorkQueue();
    if (!DeletePendingTasks()) break;
  }
  StopAccepting();
  // Nothing can arrive any more: whatever posters appended meanwhile is
  // deleted too, so no task outlives the loop.
  ReloadWorkQueue();
  DeletePendingTasks();
  if (t_currentLoop == this) t_currentLoop = nullptr;
  {
    ThreadRegistry& r = Threads();
    std::lock_guard<std::recursive_mutex> l(r.mutex);
    auto it = r.loops.find(GetCurrentThreadId());
    if (it != r.loops.end() && it->second == this) it->second = nullptr;
  }
  if (g_UILoop == this) g_UILoop = nullptr;
}

void CMessageLoop::StopAccepting() {
  GuardHold hold(m_guard);
  m_accepting.store(nullptr, std::memory_order_release);
}

int CMessageLoop::PostTask(CTask* task, int delayMs) {
  if (IsQuit()) return 0;
  std::shared_ptr<CLock> guard;
  if (m_accepting.load(std::memory_order_acquire)) guard = m_guard;
  GuardHold hold(guard);
  if (!m_accepting.load(std::memory_order_acquire)) return 0;

  Time due;
  if (delayMs > 0) due = Time::SteadyNow() + delayMs;
  std::shared_ptr<CMessagePump> pump;
  {
    CAutoLock lock(m_incomingLock);
    m_incomingQueue.emplace_back(task, due);
    pump = m_pump;
  }
  if (pump) pump->NotifyWork();
  return 1;
}

void CMessageLoop::Run() {
  if (IsQuit()) return;
  if (m_pump) m_pump->Run(this);
  StopAccepting();
}

void CMessageLoop::Quit() {
  if (g_UILoop == this) g_UILoop = nullptr;
  m_quit.store(1, std::memory_order_release);
  if (m_pump) m_pump->Quit();
}

CMessageLoop* CMessageLoop::Current() { return t_currentLoop; }

CMessageLoop* CMessageLoop::Self(DWORD threadId) {
  ThreadRegistry& r = Threads();
  std::lock_guard<std::recursive_mutex> l(r.mutex);
  auto it = r.loops.find(threadId);
  return it == r.loops.end() ? nullptr : it->second;
}

CMessageLoop* CMessageLoop::Self() {
  CMessageLoop* loop = Self(GetCurrentThreadId());
  return loop ? loop : Current();
}

void CMessageLoop::SetThreadName(const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  CAutoLock lock(m_incomingLock);
  m_threadName = name;
}

std::string CMessageLoop::GetThreadName() const {
  CAutoLock lock(m_incomingLock);
  return m_threadName;
}

boost::signals2::connection CMessageLoop::SubscribeOnDestroy(const DestroySignal::slot_type& slot) {
  return m_destroySignal->connect(slot, boost::signals2::at_back);
}

void CMessageLoop::ReloadWorkQueue() {
  if (!m_workQueue.empty()) return;
  CAutoLock lock(m_incomingLock);
  if (!m_incomingQueue.empty()) m_workQueue.swap(m_incomingQueue);
}

void CMessageLoop::AddToDelayedWorkQueue(PendingTask pending) {
  pending.sequence_num = m_nextSequenceNum++;
  m_delayedWorkQueue.push(pending);
}

void CMessageLoop::RunTask(CTask* task) {
  if (!task) return;
  task->Run();
  delete task;
}

bool CMessageLoop::HasMoreWork() {
  if (!m_workQueue.empty()) return true;
  CAutoLock lock(m_incomingLock);
  return !m_incomingQueue.empty();
}

int CMessageLoop::DoWork() {
  // The incoming queue is looked at again once the work queue is used up:
  // a task posted while the work queue still held delayed tasks behind the
  // one that ran had its wake-up consumed by that run, and left in the
  // incoming queue it would wait for the next wake-up (a quit posted with a
  // delay then waited for an unrelated later task).
  for (;;) {
    ReloadWorkQueue();
    if (m_workQueue.empty()) return 0;
    while (!m_workQueue.empty()) {
      PendingTask pending = m_workQueue.front();
      m_workQueue.pop_front();
      if (pending.delayed_run_time.IsNull()) {
        // Off the queue before it runs: a nested loop inside the task goes on
        // with the next one. Those taken with it are announced first: the
        // pump learns that more work waits only when the task returns, and a
        // task that opens a modal loop returns when the loop ends (a notice
        // kept the client's exit, taken with it, waiting until it was
        // answered).
        // So are those posted meanwhile: a post that found a wake-up owed
        // for this take wakes nothing, and this run consumed that wake-up.
        if (m_pump && HasMoreWork()) m_pump->NotifyWork();
        RunTask(pending.task);
        return 1;
      }
      AddToDelayedWorkQueue(pending);
      const PendingTask& top = m_delayedWorkQueue.top();
      if (top.task == pending.task && top.sequence_num == m_nextSequenceNum - 1 && m_pump) {
        m_pump->SetDelayedWorkTime(pending.delayed_run_time);
      }
    }
  }
}

int CMessageLoop::DoDelayedWork(Time* nextDelayedWorkTime) {
  if (m_delayedWorkQueue.empty()) {
    *nextDelayedWorkTime = Time();
    return 0;
  }
  Time now = Time::SteadyNow();
  if (m_delayedWorkQueue.top().delayed_run_time > now) {
    *nextDelayedWorkTime = m_delayedWorkQueue.top().delayed_run_time;
    return 0;
  }
  PendingTask pending = m_delayedWorkQueue.top();
  m_delayedWorkQueue.pop();
  RunTask(pending.task);
  // The next one is looked up after the run: a modal loop inside the task
  // may have queued delayed tasks of its own.
  *nextDelayedWorkTime = m_delayedWorkQueue.empty() ? Time() : m_delayedWorkQueue.top().delayed_run_time;
  return 1;
}

int CMessageLoop::DeletePendingTasks() {
  int found = m_workQueue.empty() ? 0 : 1;
  while (!m_workQueue.empty()) {
    PendingTask pending = m_workQueue.front();
    m_workQueue.pop_front();
    if (pending.delayed_run_time.IsNull()) delete pending.task;
    else AddToDelayedWorkQueue(pending);
  }
  if (!m_delayedWorkQueue.empty()) found = 1;
  while (!m_delayedWorkQueue.empty()) {
    CTask* task = m_delayedWorkQueue.top().task;
    m_delayedWorkQueue.pop();
    delete task;
  }
  return found;
}

CMessageLoopUI::CMessageLoopUI() : CMessageLoop(TYPE_UI) {}
CMessageLoopUI::~CMessageLoopUI() = default;

CMessageLoopUI* CMessageLoopUI::Current() {
  CMessageLoop* loop = CMessageLoop::Current();
  return loop && loop->GetType() == TYPE_UI ? static_cast<CMessageLoopUI*>(loop) : nullptr;
}

CMessagePumpUI* CMessageLoopUI::GetPumpUI() const { return static_cast<CMessagePumpUI*>(GetPump()); }

CMessageLoopIO::CMessageLoopIO() : CMessageLoop(TYPE_IO) {}
CMessageLoopIO::~CMessageLoopIO() = default;

CMessageLoopIO* CMessageLoopIO::Current() {
  CMessageLoop* loop = CMessageLoop::Current();
  return loop && loop->GetType() == TYPE_IO ? static_cast<CMessageLoopIO*>(loop) : nullptr;
}

int CMessageLoopIO::RegisterIOHandler(int fd, CMessagePumpIO::IOHandler* handler, uint32_t events) {
  return static_cast<CMessagePumpIO*>(GetPump())->RegisterIOHandler(fd, handler, events);
}

void CMessageLoopIO::UnregisterIOHandler(int fd) {
  static_cast<CMessagePumpIO*>(GetPump())->UnregisterIOHandler(fd);
}

int CMessageLoopIO::WaitForIOCompletion(unsigned int timeoutMs, CMessagePumpIO::IOHandler* filter) {
  return static_cast<CMessagePumpIO*>(GetPump())->WaitForIOCompletion(timeoutMs, filter);
}

}  // namespace Kore
