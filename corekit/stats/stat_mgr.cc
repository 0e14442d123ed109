/*
 * Collects report items on the reporter's own thread and hands them to the network manager in
 * batches. AddItem wraps an item in a task, OnAddItem queues it on the loop and decides whether a
 * report is due, and Report passes the list on and empties it. Tasks look the singleton up when
 * they run instead of keeping a pointer. Completions carry a generation number, so one meant for a
 * destroyed reporter is ignored.
 */
#include "corekit/stats/stat_mgr.h"

#include <sys/utsname.h>

#include <cstdio>
#include <mutex>

#include "corekit/config/config_center.h"
#include "corekit/service/host_slots.h"
#include "corekit/stats/stat_net_mgr.h"
#include "corekit/thread/message_loop.h"
#include "netsense/include/netsense/net_environment_info.h"

namespace {

// Completions may arrive on any thread, also after the reporter is gone:
// they find the live reporter (and its thread id) under this lock.
std::mutex g_completeLock;
uint64_t g_liveGeneration = 0;  // 0: no reporter
uint64_t g_nextGeneration = 0;

// The kernel's major and minor version numbers.
void OsVersion(int* major, int* minor) {
  *major = *minor = 0;
  utsname u;
  if (uname(&u) == 0) std::sscanf(u.release, "%d.%d", major, minor);
}

}  // namespace

CStatMgr::AddTask::~AddTask() { delete m_item; }

void CStatMgr::AddTask::Run() {
  // Taking the pointer out first leaves the task's destructor nothing to delete; otherwise the
  // item would be freed again after its hand-over.
  ReportItem* item = m_item;
  m_item = nullptr;
  if (CStatMgr* mgr = CStatMgr::GetSingletonPtr())
    mgr->OnAddItem(item);
  else
    delete item;
}

void CStatMgr::ReportTask::Run() {
  if (CStatMgr* mgr = CStatMgr::GetSingletonPtr()) mgr->Report(0);
}

void CStatMgr::TimerTask::Run() {
  if (CStatMgr* mgr = CStatMgr::GetSingletonPtr()) mgr->Report(1);
}

CStatMgr::CStatMgr() : Kore::CThreadDefault(std::string()) {
  std::lock_guard<std::mutex> hold(g_completeLock);
  // Counting starts at 1, so a live generation never equals the 0 that stands for no reporter.
  m_generation = ++g_nextGeneration;
  g_liveGeneration = m_generation;
}

CStatMgr::~CStatMgr() {
  {
    // Completions hold this lock while they call into the reporter, so one in progress ends first
    // and later ones find no match. It is released before the thread is stopped.
    std::lock_guard<std::mutex> hold(g_completeLock);
    if (g_liveGeneration == m_generation) g_liveGeneration = 0;
  }
  StopThread();
  for (ReportItem* item : m_pending) delete item;
  m_pending.clear();
}

void CStatMgr::Init(unsigned long threadId) {
  m_threadId = static_cast<unsigned int>(threadId);
  int major = 0, minor = 0;
  OsVersion(&major, &minor);
  char text[64];
  std::snprintf(text, sizeof text, "Microsoft_Windows_%d.%d", major, minor);
  m_platform = text;
  std::snprintf(text, sizeof text, "%d.%d.%d", 1, 0, 2040);
  m_version = text;
  // Started last, so the thread id and the texts are set before any task can read them.
  StartThread();
}

int CStatMgr::AddItem(ReportItem* item) {
  AddTask* task = new AddTask(item);
  // Through the thread base: the reporter's thread may be ending meanwhile.
  if (!PostToLoop(task, 0)) {
    delete task;  // deletes the item with it
    return 0;
  }
  return 1;
}

void CStatMgr::Uninit() {
  // Queued before the stop; once the thread has ended, the post would be refused and the pending
  // items never reported.
  ReportTask* task = new ReportTask;
  if (!PostToLoop(task, 0)) delete task;
  StopThread();
}

void CStatMgr::OnAddItem(ReportItem* item) {
  m_pending.push_back(item);
  while (m_pending.size() > kMaxPending) {
    delete m_pending.front();
    m_pending.pop_front();
  }
  Kore::CMessageLoop* loop = GetMsgLoop();
  if (!loop) return;
  // Only the first item arms the timer here; after that each TimerTask arms the next through
  // Report(1), which keeps a single chain running.
  if (m_timerNotArmed) {
    m_timerNotArmed = 0;
    TimerTask* timer = new TimerTask;
    if (!loop->PostTask(timer, kTimerMs)) delete timer;
  }
  // With ">=" a full list keeps trying: if item 64 finds no network manager, item 65 posts another
  // report.
  if (m_pending.size() >= static_cast<size_t>(kBatchSize) || m_threadId != 0) {
    ReportTask* task = new ReportTask;
    if (!loop->PostTask(task, 0)) delete task;
  }
}

void CStatMgr::LoadIdentity() {
  // Set before the lookups, so they are tried once only; a value whose source is missing keeps its
  // default.
  m_identityLoaded = 1;
  INetEnvironmentInfo* info = nullptr;
  if (SUCCEEDED(Kore::GetService(IID_INetEnvironmentInfo, reinterpret_cast<void**>(&info))) && info)
    info->GetAdapterLink(&m_netFlag, nullptr, nullptr, nullptr, nullptr);
  if (Kore::CConfigCenter* center = Kore::CConfigCenter::GetSingletonPtr()) {
    m_deviceId = center->GetDeviceID().ToUtf8();
    m_channel = static_cast<unsigned int>(center->GetProviderId());
    m_boostSource = center->GetBoostSource();
  }
  if (info) info->Release();
}

void CStatMgr::Report(int rearm) {
  // Re-arming comes before the early returns, so an empty list or a missing manager does not end
  // the timer chain.
  if (rearm) {
    if (Kore::CMessageLoop* loop = GetMsgLoop()) {
      TimerTask* timer = new TimerTask;
      if (!loop->PostTask(timer, kTimerMs)) delete timer;
    }
  }
  if (m_pending.empty()) return;
  if (!m_identityLoaded) LoadIdentity();
  // A cross-cast between two separate interfaces of one object. It gives null when there is no
  // manager or it lacks this interface, and the items then stay queued.
  IStatNetMgr* sender = dynamic_cast<IStatNetMgr*>(CZUtil::GetNetMgr());
  if (!sender) return;
  const uint64_t generation = m_generation;
  INetMgr::ReportSlot done([generation](CProtocol* p) { CompleteTrampoline(generation, p); });
  sender->ReportStatItems(done, &m_pending);
  // Drops the pointers only; the items already belong to the sender and must not be deleted here.
  m_pending.clear();
}

void CStatMgr::CompleteTrampoline(uint64_t generation, CProtocol* protocol) {
  std::lock_guard<std::mutex> hold(g_completeLock);
  if (g_liveGeneration != generation) return;
  if (CStatMgr* mgr = GetSingletonPtr()) mgr->OnReportComplete(protocol);
}

void CStatMgr::OnReportComplete(CProtocol* /*protocol*/) {
  if (m_threadId == 0) return;
  std::fputs("Report Statics Info of Install or Uninstall\r\n", stderr);
  if (Kore::CMessageLoop* loop = Kore::CMessageLoop::Self(m_threadId)) {
    Kore::CTask* quit = new Kore::CMessageLoop::QuitTask;
    if (!loop->PostTask(quit, 0)) delete quit;
  }
}
