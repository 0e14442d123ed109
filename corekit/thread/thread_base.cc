#include "corekit/thread/thread_base.h"

#include "corekit/log/log.h"

namespace Kore {

CThreadBase::CThreadBase(const std::string& name)
    : m_startedEvent(0, 0), m_name(name) {}

CThreadBase::~CThreadBase() {
  CThreadBase::StopThread();
  // A thread whose loop quit by itself may still be ending: wait for it, so
  // it never touches a destroyed object.
  if (GetCurrentThreadId() != m_dwThreadId) m_exitedEvent.Wait();
  delete m_pMsgLoop.exchange(nullptr);
}

int CThreadBase::StartThread() {
  if (m_hThread.load()) return 1;
  DWORD id = 0;
  m_exitedEvent.Wait();  // an earlier thread of this object has fully ended
  m_exitedEvent.Reset();
  HANDLE h = CreateThread(nullptr, 0, &CThreadBase::ThreadProc, this, 0, &id);
  if (!h) {
    m_exitedEvent.Signal();
    return 0;
  }
  m_dwThreadId = id;
  m_hThread.store(h);
  m_startedEvent.Wait();
  return m_hThread.load() ? 1 : 0;
}

DWORD CThreadBase::ThreadProc(LPVOID param) {
  return static_cast<CThreadBase*>(param)->Run();
}

unsigned int CThreadBase::RunLoop(CMessageLoop* (*create)()) {
  CMessageLoop* loop = create();
  CMessageLoop* old;
  {
    std::lock_guard<std::mutex> hold(m_loopLock);
    old = m_pMsgLoop.exchange(loop);
  }
  delete old;
  if (!m_name.empty()) loop->SetThreadName(m_name);
  m_startedEvent.Signal();
  loop->Run();
  // Out of the other threads' reach first: a poster or StopThread that read
  // the loop has finished with it once the lock is ours.
  {
    std::lock_guard<std::mutex> hold(m_loopLock);
    loop = m_pMsgLoop.exchange(nullptr);
  }
  delete loop;
  // The handle may still be in StartThread's hands for a moment: it is
  // stored there before the started event is awaited, so it is set here.
  if (HANDLE h = m_hThread.exchange(nullptr)) CloseHandle(h);
  m_exitedEvent.Signal();  // last touch of this object
  return 0;
}

void CThreadBase::StopThread() { StopThreadImpl(true); }

void CThreadBase::StopThreadImpl(bool log) {
  CMessageLoop* loop = GetMsgLoop();
  if (log) {
    if (CLog* logger = CLog::GetSingletonPtr()) {
      logger->OutputDebugLog(0, u"thread_base", __LINE__, u"Kore::CThreadBase::StopThread", 1, u"CorekitLog",
                             u"StopThread(%p)", static_cast<void*>(loop));
    }
  }
  auto* quit = new CMessageLoop::QuitTask();
  if (!PostToLoop(quit, 0)) delete quit;  // no loop, or it has quit already
  // A loop that quit by itself may still be on its way out: its thread's end
  // is waited for all the same, so a StartThread that follows starts anew.
  if (GetCurrentThreadId() != m_dwThreadId) m_exitedEvent.Wait();
}

int CThreadBase::PostToLoop(CTask* task, int delayMs) {
  std::lock_guard<std::mutex> hold(m_loopLock);
  CMessageLoop* loop = GetMsgLoop();
  if (!loop || loop->IsQuit()) return 0;
  return loop->PostTask(task, delayMs);
}

namespace {
CMessageLoop* NewDefaultLoop() { return new CMessageLoop(CMessageLoop::TYPE_DEFAULT); }
CMessageLoop* NewIOLoop() { return new CMessageLoopIO(); }
CMessageLoop* NewUILoop() { return new CMessageLoopUI(); }
}  // namespace

CThreadDefault::CThreadDefault() : CThreadBase(std::string()) {}
CThreadDefault::CThreadDefault(const std::string& name) : CThreadBase(name) {}
CThreadDefault::~CThreadDefault() = default;
unsigned int CThreadDefault::Run() { return RunLoop(&NewDefaultLoop); }

CThreadIO::CThreadIO() : CThreadBase(std::string()) {}
CThreadIO::CThreadIO(const std::string& name) : CThreadBase(name) {}
CThreadIO::~CThreadIO() = default;
unsigned int CThreadIO::Run() { return RunLoop(&NewIOLoop); }

CThreadUI::CThreadUI() : CThreadBase(std::string()) {}
CThreadUI::CThreadUI(const std::string& name) : CThreadBase(name) {}
CThreadUI::~CThreadUI() = default;
unsigned int CThreadUI::Run() { return RunLoop(&NewUILoop); }

void CThreadUI::StopThread() { StopThreadImpl(false); }

}  // namespace Kore
