// Kore::CDiskExecutable: the base of a unit of client work that runs on a
// message loop (an atomic operation, or a whole command made of them).
//
// Thread: an executable belongs to the thread whose loop runs it; Execute,
// OnComplete, Retry, ScheduleExecute and the signals run there, and every
// task it posts goes to that thread's loop. It is always owned through a
// boost::shared_ptr; delayed steps hold a weak reference, so destroying the
// executable cancels them. Only the index counter is shared between threads.
#pragma once

#include <cstdint>
#include <functional>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/signals2/trackable.hpp>
#include <boost/weak_ptr.hpp>

#include "corekit/corekit_export.h"
#include "corekit/thread/lock.h"
#include "corekit/thread/task.h"
#include "corekit/thread/time.h"
#include "mainstay/OVData.h"
#include "mainstay/OVString.h"

namespace Kore {

class COREKIT_API CDiskExecutable : public boost::signals2::trackable,
                                    public boost::enable_shared_from_this<CDiskExecutable> {
 public:
  typedef boost::signals2::signal<void(CDiskExecutable*), boost::signals2::optional_last_value<void>,
                                  int, std::less<int>>
      ExecutableSignal;
  typedef ExecutableSignal::slot_type SlotType;

  // Delivers the end signal of an executable that still exists.
  class COREKIT_API CCompleteTask : public CTask {
   public:
    explicit CCompleteTask(const boost::weak_ptr<CDiskExecutable>& exe) : m_exe(exe) {}
    void Run() override;

   private:
    boost::weak_ptr<CDiskExecutable> m_exe;
  };

  // The bag is copied into one of the executable's own; null: none.
  explicit CDiskExecutable(const COVStringW& name, IOVData* userData = nullptr);
  virtual ~CDiskExecutable();
  CDiskExecutable(const CDiskExecutable&) = delete;
  CDiskExecutable& operator=(const CDiskExecutable&) = delete;

  // Starts one run: clears the completed flag, sets the start time, emits
  // the begin signal. Subclasses do their work after calling it.
  virtual void Execute();
  // Sets the result code and empties the error message.
  virtual void ResetExecutableResult(int code);
  // Milliseconds spent running, never negative.
  virtual int64_t GetElapsedTime();

  // delayMs <= 0: Execute at once; else on the current loop after the delay.
  void ScheduleExecute(int delayMs);
  void ResetStartTime();

  int GetCode() const { return m_nCode; }
  int GetExecutableResult() const { return m_nCode; }
  void SetCode(int code) { m_nCode = code; }
  const COVStringW& GetExecutableName() const { return m_strName; }
  const COVStringW& GetExecutableErrMsg() const { return m_strErrMsg; }
  uint64_t GetIndex() const { return m_nIndex; }
  static uint64_t GetUniqueID();
  uint64_t GetGroup() const { return m_nGroup; }
  void SetGroup(uint64_t group) { m_nGroup = group; }
  int GetRetryCount() const { return m_nRetryCount; }
  IOVData* GetUserData() const { return m_pUserData; }
  int IsCompleted() const { return m_bCompleted; }
  int GetRetryReason() const { return m_nRetryReason; }
  int IsRetryPending() const { return m_bRetryPending; }

  boost::signals2::connection SubscribeOnBegin(const SlotType& slot);
  boost::signals2::connection SubscribeOnEnd(const SlotType& slot);
  boost::signals2::connection SubscribeOnEnd(int group, const SlotType& slot);

  // The process-wide index counter (0 when the library loads).
  static uint64_t ms_cmdIndex;

 protected:
  // 1 when a retry was scheduled (see the retry rules in the .cc).
  int Retry();
  // Reports the end of the run; the end signal follows from a later task.
  void OnComplete(int code);
  // The retried run ended with code: no retry pending any more.
  void OnRetryComplete(int code);
  // Adds the time since the start time to the elapsed time.
  void AddRunningTime();

  COVStringW m_strName;
  COVStringW m_strErrMsg;
  int m_nCode = 0;
  ExecutableSignal m_sigBegin;
  ExecutableSignal m_sigEnd;
  int m_nRetryReason = 0;
  int m_nRetryCount = 3;
  int m_nBackoffMs = 3000;
  int m_bRetryPending = 0;
  int64_t m_llElapsed = 0;
  int m_bCompleted = 0;
  Time m_tmStart;
  IOVData* m_pUserData = nullptr;
  uint64_t m_nIndex = 0;
  uint64_t m_nGroup = 0;
};

// Runs Execute of an executable that still exists.
class COREKIT_API CRetryTask : public CTask {
 public:
  explicit CRetryTask(const boost::weak_ptr<CDiskExecutable>& exe) : m_exe(exe) {}
  void Run() override;

 private:
  boost::weak_ptr<CDiskExecutable> m_exe;
};

// Codes worth retrying, and codes worth retrying soon.
COREKIT_API int IsErrorNeedRetry(int code);
COREKIT_API int IsNeedRetrySoon(int code);

}  // namespace Kore
