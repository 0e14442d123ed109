/*
 * Carries one executable through its run: Execute stamps the start and emits the begin signal, the
 * subclass works, and OnComplete records the code and posts a task that emits the end signal.
 * Retry and ScheduleExecute post a task that calls Execute again later. Posted tasks lock a weak
 * reference when they run, so they need an owner that is still alive. Retry depends on the current
 * m_nCode, and OnRetryComplete must clear the pending flag before another retry is accepted.
 */
#include "corekit/exec/disk_executable.h"

#include <algorithm>

#include "corekit/exec/exec_log.h"
#include "corekit/thread/message_loop.h"
#include "mainstay/OVLog.h"

namespace Kore {

uint64_t CDiskExecutable::ms_cmdIndex = 0;

namespace {
// Created on first use, so executables built during static initialisation can already take the
// lock.
CLock& IndexLock() {
  static CLock* lock = new CLock();  // never destroyed: used until unload
  return *lock;
}

void ReportNoLoop(LPCWSTR function) {
  OVAssert("FALSE", __FILE__, __LINE__);
  KORE_LOG(1, u"DiskExecutable", function, 1, u"CZ_Error", u"Message Loop 为空");
}

// A loop that has quit refuses the task and leaves it with the poster.
void Post(CMessageLoop* loop, CTask* task, int delayMs) {
  if (!loop->PostTask(task, delayMs)) delete task;
}
}  // namespace

void CDiskExecutable::CCompleteTask::Run() {
  // The locked pointer keeps the executable alive through the signal, even if a slot drops the
  // last other owner.
  if (boost::shared_ptr<CDiskExecutable> exe = m_exe.lock()) exe->m_sigEnd(exe.get());
}

void CRetryTask::Run() {
  if (boost::shared_ptr<CDiskExecutable> exe = m_exe.lock()) exe->Execute();
}

CDiskExecutable::CDiskExecutable(const COVStringW& name, IOVData* userData) : m_strName(name) {
  if (userData) {
    IOVData* own = nullptr;
    if (SUCCEEDED(Util::Data::CreateOVData(&own)) && own) {
      userData->CopyTo(own);
      m_pUserData = own;
    }
  }
  CAutoLock lock(IndexLock());
  m_nIndex = ++ms_cmdIndex;
}

CDiskExecutable::~CDiskExecutable() {
  if (m_pUserData) m_pUserData->Release();
}

// Draws from the same counter as the constructor, so an id never equals the index of an
// executable.
uint64_t CDiskExecutable::GetUniqueID() {
  CAutoLock lock(IndexLock());
  return ++ms_cmdIndex;
}

void CDiskExecutable::Execute() {
  m_bCompleted = 0;
  m_tmStart = Time::Now();
  m_sigBegin(this);
}

void CDiskExecutable::ResetExecutableResult(int code) {
  m_nCode = code;
  m_strErrMsg.Empty();
}

// Does not move the start time; a caller that goes on measuring must reset it, or the same stretch
// is counted twice.
void CDiskExecutable::AddRunningTime() {
  if (m_tmStart.IsNull()) return;
  m_llElapsed += Time::Now() - m_tmStart;
}

int64_t CDiskExecutable::GetElapsedTime() {
  if (!m_bCompleted && !m_tmStart.IsNull()) {
    AddRunningTime();
    m_tmStart = Time::Now();
  }
  return std::max<int64_t>(m_llElapsed, 0);
}

void CDiskExecutable::ResetStartTime() { m_tmStart = Time::Now(); }

void CDiskExecutable::ScheduleExecute(int delayMs) {
  if (delayMs <= 0) {
    Execute();
    return;
  }
  CMessageLoop* loop = CMessageLoop::Current();
  if (!loop) {
    ReportNoLoop(u"Kore::CDiskExecutable::ScheduleExecute");
    return;
  }
  Post(loop, new CRetryTask(shared_from_this()), delayMs);
}

void CDiskExecutable::OnComplete(int code) {
  AddRunningTime();
  // One run reports one end: later calls keep the first code and post no second signal until
  // Execute clears the flag.
  if (m_bCompleted) return;
  m_bCompleted = 1;
  m_nCode = code;
  if (code == 0) {
    KORE_LOG(0, u"DiskExecutable", u"Kore::CDiskExecutable::OnComplete", 2, u"CorekitLog",
             u"cmd=%s, time(%I64dms), nCode(%d)", m_strName.GetString(), m_llElapsed, code);
  } else {
    KORE_LOG(1, u"DiskExecutable", u"Kore::CDiskExecutable::OnComplete", 1, u"CorekitLog",
             u"cmd=%s, time(%I64dms), nCode(%d), msg(%s)", m_strName.GetString(), m_llElapsed, code,
             m_strErrMsg.GetString());
  }
  CMessageLoop* loop = CMessageLoop::Current();
  if (!loop) {
    OVAssert("loop != nullptr", __FILE__, __LINE__);
    ReportNoLoop(u"Kore::CDiskExecutable::OnComplete");
    return;
  }
  // Posted rather than emitted here, so subscribers run after the code that called OnComplete has
  // returned.
  Post(loop, new CCompleteTask(shared_from_this()), 0);
}

void CDiskExecutable::OnRetryComplete(int code) {
  m_nRetryReason = code;
  m_bRetryPending = 0;
}

int CDiskExecutable::Retry() {
  // The old value decides: starting from 3, calls that see 3, 2 and 1 may retry, and the one that
  // sees 0 is refused.
  const int before = m_nRetryCount--;
  if (before <= 0 || m_bRetryPending) return 0;
  KORE_LOG(0, u"DiskExecutable", u"Kore::CDiskExecutable::Retry", 2, u"CorekitLog",
           u"Retry atomic(%s) retry(%d)", m_strName.GetString(), m_nRetryCount);
  CMessageLoop* loop = CMessageLoop::Current();
  if (!loop) {
    ReportNoLoop(u"Kore::CDiskExecutable::Retry");
    return 0;
  }
  // This code retries after 2 ms and leaves the backoff alone; other codes wait 3000, 6000, then
  // 12000 ms.
  if (m_nCode == 510005) {
    Post(loop, new CRetryTask(shared_from_this()), 2);
  } else {
    Post(loop, new CRetryTask(shared_from_this()), m_nBackoffMs);
    m_nBackoffMs *= 2;
  }
  // Saved before m_nCode is cleared, so GetRetryReason can still tell why the run is repeated.
  m_nRetryReason = m_nCode;
  m_bRetryPending = 1;
  m_nCode = 0;
  return 1;
}

boost::signals2::connection CDiskExecutable::SubscribeOnBegin(const SlotType& slot) {
  return m_sigBegin.connect(slot);
}

boost::signals2::connection CDiskExecutable::SubscribeOnEnd(const SlotType& slot) {
  return m_sigEnd.connect(slot);
}

// Groups run in ascending order, ahead of slots connected without a group.
boost::signals2::connection CDiskExecutable::SubscribeOnEnd(int group, const SlotType& slot) {
  return m_sigEnd.connect(group, slot);
}

int IsErrorNeedRetry(int code) {
  switch (code) {
    case 1013: case 190042: case 190045: case 190065: case 200006:
    case 510005: case 510008: case 516812: case 516813:
      return 1;
    default:
      return 0;
  }
}

// Not a subset of IsErrorNeedRetry: 510002 is listed only here, while 510005 and 510008 are in
// both.
int IsNeedRetrySoon(int code) {
  return (code == 510002 || code == 510005 || code == 510008) ? 1 : 0;
}

}  // namespace Kore
