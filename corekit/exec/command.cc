/*
 * Runs a command as a state machine over a queue of atomics and routes user requests to the one in
 * m_state.spAtomic. Execute marks the command running, lets DoStrategy refuse it, and otherwise
 * calls RunNextStep, which a subclass supplies; GetNextAtomic turns the head of the queue into the
 * current atomic. Cancel, Pause and Resume check the state first, then an Internal partner looks
 * for the matching interface on that atomic and returns whether the request is settled or still
 * depends on it. OnComplete derives the final state from m_state.nResult, so the result must be
 * stored before it is called.
 */
#include "corekit/exec/command.h"

#include <algorithm>

#include <boost/bind/bind.hpp>
#include <boost/pointer_cast.hpp>

#include "corekit/exec/center_link.h"
#include "corekit/exec/exec_log.h"
#include "corekit/thread/message_loop.h"

using namespace boost::placeholders;

namespace Kore {

namespace {
// One line of the command protocol naming an executable by index and name.
#define CMD_LOG(func, fmt, exe) \
  KORE_LOG(0, u"command\\Command", func, 2, u"KernelLog", fmt, (exe)->GetIndex(), \
           (exe)->GetExecutableName().GetString())

// Indexed by CommandState, so the order must follow the enum from 0 to CMD_STATE_EXCEPTION (8).
// CMD_STATE_ADDSPEEDING (9) has no entry and is caught by the bound check in
// GetCommandStateDescprition.
const char16_t* const kStateNames[] = {
    u"CMD_STATE_READY",     u"CMD_STATE_RUNNING",  u"CMD_STATE_PAUSING",
    u"CMD_STATE_PAUSED",    u"CMD_STATE_COMPLETE", u"CMD_STATE_ERROR",
    u"CMD_STATE_CANCELING", u"CMD_STATE_CANCELED", u"CMD_STATE_EXCEPTION"};
}  // namespace

void CCommand::DelayedNotify::Run() {
  boost::shared_ptr<CDiskExecutable> exe = m_cmd.lock();
  if (!exe) return;
  CCommand* cmd = static_cast<CCommand*>(exe.get());
  // Tested at delivery too, so MuteDelayedNotify also silences a notification that is already
  // queued.
  if (cmd->m_bDelayedNotify) cmd->m_sigProgress(cmd);
}

CCommand::CCommand() : CDiskExecutable(COVStringW()) {}
CCommand::CCommand(const COVStringW& name) : CDiskExecutable(name) {}
CCommand::~CCommand() = default;

void CCommand::Execute() {
  m_state.nCmdState = CMD_STATE_RUNNING;
  CDiskExecutable::Execute();
  const int code = DoStrategy();
  // A refusal skips both the delayed notification and the first step. The code goes into
  // m_state.nResult because OnComplete reads it there: 200 would end in CMD_STATE_COMPLETE, 5 in
  // CMD_STATE_ERROR.
  if (code != 0) {
    m_state.nResult = code;
    OnComplete();
    return;
  }
  CMessageLoop* loop = CMessageLoop::Current();
  int delay = 0;
  if (loop && m_bDelayedNotify && internal::CenterNotifyDelay(&delay)) {
    auto* notify = new DelayedNotify(shared_from_this());
    if (!loop->PostTask(notify, delay)) delete notify;
  }
  RunNextStep();
}

// Keeps m_state.nResult equal to the base's m_nCode; otherwise a later OnComplete would report the
// old result.
void CCommand::ResetExecutableResult(int code) {
  CDiskExecutable::ResetExecutableResult(code);
  m_state.nResult = code;
}

void CCommand::OnUserAction(int, int) { RunNextStep(); }

COVStringW CCommand::GetCommandStateDescprition() const {
  return GetCommandStateDescprition(m_state.nCmdState);
}

COVStringW CCommand::GetCommandStateDescprition(int state) {
  // A negative state wraps to a huge unsigned value, so one comparison rejects both ends of the
  // range.
  const unsigned index = static_cast<unsigned>(state);
  if (index > CMD_STATE_EXCEPTION) return COVStringW(u"Unknwon Command State");
  return COVStringW(kStateNames[index]);
}

boost::signals2::connection CCommand::SubscribeOnReady(const SlotType& slot) {
  return m_sigReady.connect(slot);
}

boost::signals2::connection CCommand::SubscribeOnProgress(const SlotType& slot) {
  return m_sigProgress.connect(slot);
}

void CCommand::PushBack(const boost::shared_ptr<CDiskExecutable>& atomic) { m_queue.push_back(atomic); }
void CCommand::PushFront(const boost::shared_ptr<CDiskExecutable>& atomic) { m_queue.push_front(atomic); }

boost::shared_ptr<CDiskExecutable> CCommand::GetNextAtomic() {
  boost::shared_ptr<CDiskExecutable> next;
  if (!m_queue.empty()) {
    next = m_queue.front();
    m_queue.pop_front();
  }
  // With an empty queue this clears the current atomic, so a later Pause or Cancel finds nothing
  // running and finishes at once.
  m_state.spAtomic = next;
  m_state.nResult = 0;
  return next;
}

void CCommand::ResetState(CDiskExecutable*) { m_state.spAtomic.reset(); }

void CCommand::OnComplete() {
  if (m_state.nCmdState != CMD_STATE_CANCELED && m_state.nCmdState != CMD_STATE_EXCEPTION) {
    m_state.nCmdState =
        (m_state.nResult != 0 && m_state.nResult != 200) ? CMD_STATE_ERROR : CMD_STATE_COMPLETE;
  }
  UndoStrategy();
  // Tracked by this command (a trackable): gone with it.
  m_sigEnd.connect(boost::bind(&CCommand::ResetState, this, _1));
  // The end signal comes from a later task, and ResetState was connected behind the existing
  // slots, so those still see spAtomic when they run.
  CDiskExecutable::OnComplete(m_state.nResult);
}

// ---- cancel ----

void CCancelableCommand::Cancel() {
  if (m_state.nCmdState == CMD_STATE_CANCELING || m_bCompleted) return;
  CMD_LOG(u"Kore::CCancelableCommand::Cancel", u"Cancel command(%I64u) %s", this);
  if (m_state.nCmdState == CMD_STATE_COMPLETE || m_state.nCmdState == CMD_STATE_ERROR ||
      m_state.nCmdState == CMD_STATE_CANCELED) {
    OnCancelComplete();
    return;
  }
  // Emptied before the atomic is told, so nothing queued is left to start if it ends during the
  // call.
  m_queue.clear();
  m_state.nCmdState = CMD_STATE_CANCELING;
  if (CancelInternal() == 1) OnCancelComplete();
}

// A running atomic gives 0 even if it lacks CCancelableAtomic; the command then stays in
// CMD_STATE_CANCELING until OnCancelComplete is called.
int CCancelableCommand::CancelInternal() {
  CDiskExecutable* atomic = m_state.spAtomic.get();
  if (!atomic || atomic->IsCompleted()) return 1;
  CCancelableAtomic* cancelable = dynamic_cast<CCancelableAtomic*>(atomic);
  if (!cancelable) return 0;
  CMD_LOG(u"Kore::CCancelableCommand::CancelInternal", u"Cancel atomic(%I64u) %s", atomic);
  cancelable->Cancel();
  return 0;
}

void CCancelableCommand::OnCancelComplete() {
  CMD_LOG(u"Kore::CCancelableCommand::OnCancelComplete", u"Cancel complete(%I64u) %s", this);
  // Set first because OnComplete keeps this state whatever the result. The end code is still
  // m_state.nResult, so a cancel shows in the state, not in the code.
  m_state.nCmdState = CMD_STATE_CANCELED;
  OnComplete();
}

// ---- speed-up ----

int CAddSpeedCommand::AddSpeed(int value) {
  if (m_state.nCmdState == CMD_STATE_CANCELING || m_bCompleted) return 0;
  CMD_LOG(u"Kore::CAddSpeedCommand::AddSpeed", u"AddSpeed command(%I64u) %s", this);
  if (m_state.nCmdState == CMD_STATE_COMPLETE || m_state.nCmdState == CMD_STATE_ERROR) return 0;
  return AddSpeedInternal(value);
}

int CAddSpeedCommand::AddSpeedInternal(int value) {
  CDiskExecutable* atomic = m_state.spAtomic.get();
  if (!atomic || atomic->IsCompleted()) return 0;
  CAddSpeedAtomic* speed = dynamic_cast<CAddSpeedAtomic*>(atomic);
  if (!speed) return 0;
  CMD_LOG(u"Kore::CAddSpeedCommand::AddSpeedInternal", u"AddSpeed atomic(%I64u) %s", atomic);
  return speed->AddSpeed(value);
}

int CAddSpeedCommand::IsHighSpeed() {
  CDiskExecutable* atomic = m_state.spAtomic.get();
  if (!atomic || atomic->IsCompleted()) return 0;
  CAddSpeedAtomic* speed = dynamic_cast<CAddSpeedAtomic*>(atomic);
  // A running atomic without speed-up support counts as high speed, whereas having no running
  // atomic gives 0.
  if (!speed) return 1;
  return speed->IsHighSpeed();
}

void CAddSpeedCommand::SetHighSpeed(int value) {
  CDiskExecutable* atomic = m_state.spAtomic.get();
  if (!atomic || atomic->IsCompleted()) return;
  if (CAddSpeedAtomic* speed = dynamic_cast<CAddSpeedAtomic*>(atomic)) speed->SetHighSpeed(value);
}

// ---- pause ----

CPauseableCommand::~CPauseableCommand() { m_pauseConn.disconnect(); }

// A command already paused only repeats its notification. A call during CMD_STATE_PAUSING does
// nothing, as the first request is still under way.
void CPauseableCommand::Pause() {
  const int state = m_state.nCmdState;
  if (state == CMD_STATE_READY || state == CMD_STATE_RUNNING) {
    CMD_LOG(u"Kore::CPauseableCommand::Pause", u"Pause command(%I64u) %s", this);
    m_state.nCmdState = CMD_STATE_PAUSING;
    if (PauseInternal() == 1) OnPauseComplete(nullptr);
  } else if (state == CMD_STATE_PAUSED) {
    OnPauseComplete(nullptr);
  }
}

int CPauseableCommand::PauseInternal() {
  CDiskExecutable* atomic = m_state.spAtomic.get();
  if (!atomic) return 1;
  if (atomic->IsCompleted()) return 0;
  CPausableAtomic* pausable = dynamic_cast<CPausableAtomic*>(atomic);
  if (!pausable) return 0;
  CMD_LOG(u"Kore::CPauseableCommand::PauseInternal", u"Pause atomic(%I64u) %s", atomic);
  if (m_pauseConn.connected()) m_pauseConn.disconnect();
  // Subscribed before Pause() so that an atomic reporting its pause within that call is still
  // heard.
  m_pauseConn = pausable->SubscribeOnPaused(boost::bind(&CPauseableCommand::OnPauseComplete, this, _1));
  pausable->Pause();
  return 0;
}

void CPauseableCommand::OnPauseComplete(CDiskExecutable*) {
  CMD_LOG(u"Kore::CPauseableCommand::OnPauseComplete", u"Pause complete(%I64u) %s", this);
  if (m_pauseConn.connected()) m_pauseConn.disconnect();
  // A repeated notification of a paused command adds no paused time.
  if (m_state.nCmdState != CMD_STATE_PAUSED) AddRunningTime();
  // AddRunningTime leaves the start time where it was; moving it keeps the stretch just counted
  // from being added again.
  m_tmStart = Time::Now();
  m_state.nCmdState = CMD_STATE_PAUSED;
  m_sigPaused(this);
}

// Also restarts a command that ended in CMD_STATE_ERROR: with m_bCompleted cleared,
// CDiskExecutable::OnComplete can report an end again instead of returning early.
void CPauseableCommand::Resume() {
  const int state = m_state.nCmdState;
  if (state != CMD_STATE_READY && state != CMD_STATE_PAUSED && state != CMD_STATE_ERROR) return;
  CMD_LOG(u"Kore::CPauseableCommand::Resume", u"Resume command(%I64u) %s", this);
  m_tmStart = Time::Now();
  m_state.nCmdState = CMD_STATE_RUNNING;
  // Cleared before the step runs, not after: a step that completes at once
  // keeps its result and its completion.
  m_nCode = 0;
  m_state.nResult = 0;
  m_bCompleted = 0;
  // 1 means the paused atomic itself carries on; 0 means there was none to continue, so the
  // command takes its next step.
  if (ResumeInternal() == 0) RunNextStep();
}

int CPauseableCommand::ResumeInternal() {
  CDiskExecutable* atomic = m_state.spAtomic.get();
  if (!atomic || atomic->IsCompleted()) return 0;
  CPausableAtomic* pausable = dynamic_cast<CPausableAtomic*>(atomic);
  if (!pausable) return 0;
  CMD_LOG(u"Kore::CPauseableCommand::ResumeInternal", u"Resume atomic(%I64u) %s", atomic);
  pausable->Resume();
  return 1;
}

// Counts up to the present only while running. With 2000 ms gathered, a start at 1000 and now at
// 1500, it returns 2500 and moves the start to 1500, so a call at 1700 gives 2700.
int64_t CPauseableCommand::GetElapsedTime() {
  if (!m_bCompleted && !m_tmStart.IsNull() && m_state.nCmdState == CMD_STATE_RUNNING) {
    AddRunningTime();
    m_tmStart = Time::Now();
  }
  return std::max<int64_t>(m_llElapsed, 0);
}

}  // namespace Kore
