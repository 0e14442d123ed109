// CLog: the process-wide logger. The program constructs it and calls Init
// (reads "log.ini" in the product folder, section "LogConfig", and starts
// the thread "CLog"); every other user reaches it through
// CLog::GetSingletonPtr and calls OutputDebugLog. A line is formatted on the
// caller's thread and written on the logger's thread through Mainstay's log
// sink into "<roaming application data>/Orvane/Logs/<program>.zlg", which is
// rotated into "<file>.1" .. "<file>.<LogFileNum>" (1 the newest) once it is
// larger than "LogFileSize"; Init hands the sink the same bound for the lines
// that reach it without the logger. Lines with the report flag are also
// collected and handed in batches to the host's network manager (INetMgr).
//
// Thread: construction, Init, Uninit and destruction belong to the owner's
// thread; OutputDebugLog and FlushLog to any thread; writing, rotation and
// the collected list to the logger's thread only.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include <boost/signals2/trackable.hpp>

#include "corekit/corekit_export.h"
#include "corekit/log/log_item.h"
#include "corekit/thread/singleton.h"
#include "corekit/thread/task.h"
#include "corekit/thread/thread_base.h"
#include "mainstay/OVString.h"

class CProtocol;

class COREKIT_API CLog : public Kore::Singleton<CLog>,
                         public Kore::CThreadDefault,
                         public boost::signals2::trackable {
 public:
  // The most lines kept for the report while no network manager takes them;
  // beyond it the oldest are dropped.
  static constexpr size_t kMaxItems = 3000;
  // The report timer's period and the list length that reports at once.
  static constexpr int kReportDelayMs = 30000;
  static constexpr size_t kReportBatch = 30;

  CLog();
  ~CLog() override;
  CLog(const CLog&) = delete;
  CLog& operator=(const CLog&) = delete;

  using Kore::Singleton<CLog>::GetSingletonPtr;
  using Kore::Singleton<CLog>::GetSingleton;

  // Reads "log.ini", then starts the thread.
  void Init();
  // report: 1 collects the line for the host's report, whatever its level.
  // format: wide printf format (COVStringW::Format) of the values.
  void OutputDebugLog(int report, LPCWSTR file, int line, LPCWSTR function, int level, LPCWSTR module,
                      LPCWSTR format, ...);
  void FlushLog();
  // Flushes, queues a last report behind the lines already posted, stops
  // the thread (returns once it has ended).
  void Uninit();
  int IsWritable(int level) const { return level <= m_logLevel ? 1 : 0; }

  // The settings in force (tests, diagnostics).
  int GetLogLevel() const { return m_logLevel; }
  unsigned int GetMaxFileSize() const { return m_maxFileSize; }
  int GetFileNum() const { return m_fileNum; }
  // The log file: "<log folder>/<program>.zlg"; empty when there is no
  // application-data folder.
  std::string GetLogFilePath();

  void OnReportComplete(CProtocol* protocol);

  class LogTask;
  class TimerTask;
  class ReportTask;

 private:
  // Logger's thread.
  void WriteLine(LogTask* task);
  void Collect(LogTask* task);
  void Report();

  std::vector<LOG_ITEM> m_items;
  int m_firstItem = 1;
  // Read by every logging thread, set by Init on the owner's thread.
  std::atomic<int> m_logLevel{1};
  unsigned int m_maxFileSize = 26214400;
  int m_fileNum = 3;
};

// The text of a line is cut to this many characters.
constexpr int kLogTextMax = 2047;
