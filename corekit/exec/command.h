// The command classes: a command carries out one user-level operation as a
// queue of atomic executables, run one at a time by its concrete subclass,
// through a state machine, and forwards pause, resume, cancel and speed-up
// requests to the atomic that runs.
//
// One line of inheritance: CCommand (abstract) -> CCancelableCommand ->
// CAddSpeedCommand -> CPauseableCommand. Thread: a command, its atomics,
// every request and every notification belong to one loop thread.
#pragma once

#include <cstdint>
#include <list>

#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>

#include "corekit/corekit_export.h"
#include "corekit/exec/atomic_interfaces.h"
#include "corekit/exec/disk_executable.h"

namespace Kore {

enum CommandState {
  CMD_STATE_READY = 0,
  CMD_STATE_RUNNING = 1,
  CMD_STATE_PAUSING = 2,
  CMD_STATE_PAUSED = 3,
  CMD_STATE_COMPLETE = 4,
  CMD_STATE_ERROR = 5,
  CMD_STATE_CANCELING = 6,
  CMD_STATE_CANCELED = 7,
  CMD_STATE_EXCEPTION = 8,
  CMD_STATE_ADDSPEEDING = 9,
};

class COREKIT_API CCommand : public CDiskExecutable {
 public:
  struct State {
    int nResult = 0;                                 // 0 or 200: success
    int nCmdState = CMD_STATE_READY;
    boost::shared_ptr<CDiskExecutable> spAtomic;     // the atomic being run
  };

  // Emits the progress signal of a command that still exists and has not
  // been muted.
  class COREKIT_API DelayedNotify : public CTask {
   public:
    explicit DelayedNotify(const boost::weak_ptr<CDiskExecutable>& cmd) : m_cmd(cmd) {}
    void Run() override;

   private:
    boost::weak_ptr<CDiskExecutable> m_cmd;
  };

  CCommand();
  explicit CCommand(const COVStringW& name);
  ~CCommand() override;

  void Execute() override;
  void ResetExecutableResult(int code) override;
  virtual void OnUserAction(int, int);
  virtual void SetOwner(uint64_t owner) { m_nOwner = owner; }
  uint64_t GetOwner() const { return m_nOwner; }
  void EnableReport(int report) { m_bReport = report; }
  int IsReport() const { return m_bReport; }
  void MuteDelayedNotify() { m_bDelayedNotify = 0; }

  const State& GetState() const { return m_state; }
  void SetState(const State& state) { m_state = state; }
  int GetCmdState() const { return m_state.nCmdState; }
  COVStringW GetCommandStateDescprition() const;
  static COVStringW GetCommandStateDescprition(int state);

  boost::signals2::connection SubscribeOnReady(const SlotType& slot);
  boost::signals2::connection SubscribeOnProgress(const SlotType& slot);

  // The concrete command's step of work.
  virtual void RunNextStep() = 0;

 protected:
  // 0 lets the command run; any other value completes it with that code.
  virtual int DoStrategy() { return 0; }
  // Called when the command completes.
  virtual void UndoStrategy() {}

  void PushBack(const boost::shared_ptr<CDiskExecutable>& atomic);
  void PushFront(const boost::shared_ptr<CDiskExecutable>& atomic);
  int HasWork() const { return m_queue.empty() ? 0 : 1; }
  // The first queued atomic, now the current one (result code 0), or empty.
  boost::shared_ptr<CDiskExecutable> GetNextAtomic();

  void OnReady() { m_sigReady(this); }
  void OnProgress() { m_sigProgress(this); }
  // Completes the command with the state's result code.
  void OnComplete();

  int m_bReport = 1;
  int m_bDelayedNotify = 1;
  std::list<boost::shared_ptr<CDiskExecutable>> m_queue;
  State m_state;
  uint64_t m_nOwner = 0;
  ExecutableSignal m_sigProgress;
  ExecutableSignal m_sigReady;

 private:
  void ResetState(CDiskExecutable*);
};

class COREKIT_API CCancelableCommand : public CCommand, public CCancelableAtomic {
 public:
  CCancelableCommand() = default;
  explicit CCancelableCommand(const COVStringW& name) : CCommand(name) {}

  void Cancel() override;
  int IsCmdStateCancelling() const { return m_state.nCmdState == CMD_STATE_CANCELING ? 1 : 0; }

 protected:
  // 1 when the cancel is complete at once.
  virtual int CancelInternal();
  void OnCancelComplete();
};

class COREKIT_API CAddSpeedCommand : public CCancelableCommand, public CAddSpeedAtomic {
 public:
  CAddSpeedCommand() = default;
  explicit CAddSpeedCommand(const COVStringW& name) : CCancelableCommand(name) {}

  int AddSpeed(int value) override;
  int IsHighSpeed() override;
  void SetHighSpeed(int value) override;
  int IsCmdStateAddSpeeding() const { return m_state.nCmdState == CMD_STATE_ADDSPEEDING ? 1 : 0; }

 protected:
  virtual int AddSpeedInternal(int value);
  void OnAddSpeedComplete() {}
};

class COREKIT_API CPauseableCommand : public CAddSpeedCommand, public CPausableAtomic {
 public:
  CPauseableCommand() = default;
  explicit CPauseableCommand(const COVStringW& name) : CAddSpeedCommand(name) {}
  ~CPauseableCommand() override;

  void Pause() override;
  void Resume() override;
  int IsCmdStatePausing() const { return m_state.nCmdState == CMD_STATE_PAUSING ? 1 : 0; }
  int IsPaused() const { return m_state.nCmdState == CMD_STATE_PAUSED ? 1 : 0; }
  // Milliseconds spent in CMD_STATE_RUNNING.
  int64_t GetElapsedTime() override;

 protected:
  virtual int PauseInternal();
  virtual int ResumeInternal();
  void OnPauseComplete(CDiskExecutable* atomic);

  boost::signals2::connection m_pauseConn;
};

}  // namespace Kore
