// CStatMgr: the batching reporter behind the statistics functions of the
// data-report interface. Its thread collects the items and hands them to the
// host's network manager (IStatNetMgr) as one batch when 64 are pending, and
// otherwise every 50000 ms once the first item has arrived. The identity
// values that every item copies into its entry (device id, channel, boost
// source, network flag) are loaded once, at the first report that finds
// items. With a thread id (installer mode) each item goes out at once and
// each completed report makes that thread's loop quit.
//
// While no network manager is registered the items wait, at most
// kMaxPending of them; beyond that the oldest are dropped.
//
// Thread: Init, Uninit and destruction on the host's thread; AddItem on any
// thread; the pending list, flags and identity on the reporter's thread (the
// identity is written before the first hand-over and only read after it).
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include <boost/signals2/trackable.hpp>

#include "corekit/corekit_export.h"
#include "corekit/stats/report_item.h"
#include "corekit/thread/singleton.h"
#include "corekit/thread/task.h"
#include "corekit/thread/thread_base.h"

class CProtocol;

class COREKIT_API CStatMgr : public Kore::Singleton<CStatMgr>,
                             public Kore::CThreadDefault,
                             public boost::signals2::trackable {
 public:
  static const int kBatchSize = 64;
  static const int kTimerMs = 50000;
  static const size_t kMaxPending = 4096;

  class AddTask : public Kore::CTask {
   public:
    explicit AddTask(ReportItem* item) : m_item(item) {}
    ~AddTask() override;
    void Run() override;

   private:
    ReportItem* m_item;  // owned until Run hands it on
  };
  class ReportTask : public Kore::CTask {
   public:
    void Run() override;
  };
  class TimerTask : public Kore::CTask {
   public:
    void Run() override;
  };

  CStatMgr();
  ~CStatMgr() override;

  void Init(unsigned long threadId);
  // Takes the item over: 1 when queued, 0 (item deleted) when the thread
  // does not run.
  int AddItem(ReportItem* item);
  // A last report of the pending items, then the thread stops.
  void Uninit();
  void OnReportComplete(CProtocol* protocol);

  // Identity, read by the items while the network manager fills a request.
  int GetNetFlag() const { return m_netFlag; }
  const std::string& GetPlatformText() const { return m_platform; }
  const std::string& GetDeviceId() const { return m_deviceId; }
  const std::string& GetVersionText() const { return m_version; }
  unsigned int GetChannel() const { return m_channel; }
  int GetBoostSource() const { return m_boostSource; }

 private:
  void OnAddItem(ReportItem* item);
  void Report(int rearm);
  void LoadIdentity();
  static void CompleteTrampoline(uint64_t generation, CProtocol* protocol);

  std::list<ReportItem*> m_pending;
  int m_netFlag = 0;
  std::string m_platform;
  std::string m_deviceId;
  std::string m_version;
  unsigned int m_channel = 0;
  int m_boostSource = 0;
  int m_timerNotArmed = 1;
  unsigned int m_threadId = 0;
  int m_identityLoaded = 0;
  uint64_t m_generation;
};
