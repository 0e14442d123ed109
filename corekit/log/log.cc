/*
 * Moves log lines from the calling threads to the logger's thread, which writes them to the sink
 * and gathers the flagged ones for the network manager. OutputDebugLog posts a LogTask, whose Run
 * calls WriteLine and then Collect. Collect starts the TimerTask chain and posts a ReportTask once
 * the list is long enough; both end in Report. Tasks find the logger through its singleton pointer
 * and do nothing when it is null. Init loads the limits before it starts the thread, so the tasks
 * see them.
 */
#include "corekit/log/log.h"

#include <time.h>

#include <cstdarg>
#include <mutex>

#include <boost/bind/bind.hpp>

#include "corekit/log/log_files.h"
#include "corekit/log/net_mgr.h"
#include "corekit/service/host_slots.h"
#include "corekit/util/folders.h"
#include "mainstay/OVLog.h"
#include "win/handle.h"
#include "win/module.h"
#include "win/utf.h"

namespace {

// Guards both strings below. The folder is wanted by Init on the owner's thread and by WriteLine
// on the logger's.
std::mutex g_pathLock;
std::string g_iniPath;    // built once per process
std::string g_logFolder;  // determined once; an empty result is tried again

std::string IniPath() {
  std::lock_guard<std::mutex> hold(g_pathLock);
  if (g_iniPath.empty()) g_iniPath = Kore::GetAppdataDir().ToUtf8() + "log.ini";
  return g_iniPath;
}

std::string ProgramName() {
  WCHAR buf[1024];
  DWORD n = GetModuleFileNameW(nullptr, buf, 1024);
  // On truncation GetModuleFileNameW returns the buffer size, so 1024 means a cut path; 0 means
  // the call failed.
  if (n == 0 || n >= 1024) return "czlogin";
  return Kore::internal::LogProgramName(Utf16ToUtf8(std::u16string(buf, n)));
}

}  // namespace

// The record handed to the sink, as filled on the caller's thread.
struct LogRecord {
  int level = 0;
  int line = 0;
  DWORD threadId = 0;
  DWORD tick = 0;
  int64_t time = 0;
};

class CLog::LogTask : public Kore::CTask {
 public:
  LogTask(const LogRecord& rec, LPCWSTR file, LPCWSTR function, LPCWSTR module, COVStringW text, int report)
      : rec_(rec), file_(file), function_(function), module_(module), text_(std::move(text)), report_(report) {}
  void Run() override;

  LogRecord rec_;
  COVStringW file_;
  COVStringW function_;
  COVStringW module_;
  COVStringW text_;
  int report_;
};

// Re-arms itself on every run, which makes a periodic report out of one-shot delayed tasks.
class CLog::TimerTask : public Kore::CTask {
 public:
  void Run() override;
};

class CLog::ReportTask : public Kore::CTask {
 public:
  void Run() override {
    if (CLog* log = CLog::GetSingletonPtr()) log->Report();
  }
};

void CLog::LogTask::Run() {
  CLog* log = CLog::GetSingletonPtr();
  if (!log) return;
  log->WriteLine(this);
  // Collect does not look at the level. With m_logLevel 1, a flagged line of level 3 is left out
  // of the file but still reaches the report.
  if (report_) log->Collect(this);
}

void CLog::TimerTask::Run() {
  CLog* log = CLog::GetSingletonPtr();
  if (!log) return;
  if (Kore::CMessageLoop* loop = log->GetMsgLoop()) {
    TimerTask* next = new TimerTask();
    // A task whose post fails stays with the poster, which must delete it; the same holds for the
    // other posts here.
    if (!loop->PostTask(next, kReportDelayMs)) delete next;
  }
  log->Report();
}

CLog::CLog() : Kore::CThreadDefault("CLog") {}

CLog::~CLog() {
  // Stop the thread while the members still exist; then no task runs and
  // the logger is no longer handed out (the thread base's destructor, which
  // runs after the members are gone, must not reach this object).
  Kore::CThreadDefault::StopThread();
  if (ms_singleton == this) ms_singleton = nullptr;
}

void CLog::Init() {
  const std::string ini = IniPath();
  m_logLevel = Kore::internal::ReadProfileInt(ini, "LogConfig", "LogLevel", 1);
  // A negative setting turns into a huge bound: -1 becomes 4294967295, which no 32-bit size
  // exceeds, so the file is not rotated.
  m_maxFileSize = static_cast<unsigned int>(Kore::internal::ReadProfileInt(ini, "LogConfig", "LogFileSize", 26214400));
  m_fileNum = Kore::internal::ReadProfileInt(ini, "LogConfig", "LogFileNum", 3);
  const std::string file = GetLogFilePath();
  if (!file.empty()) OVLog::SetLogFile(file);
  // Lines that reach the sink without the logger (the channel's, the
  // bootstrap's) are held to the same bound.
  OVLog::SetLogLimits(m_maxFileSize, m_fileNum);
  StartThread();
}

std::string CLog::GetLogFilePath() {
  std::string folder;
  {
    std::lock_guard<std::mutex> hold(g_pathLock);
    if (g_logFolder.empty()) g_logFolder = Kore::internal::LogFolder();
    folder = g_logFolder;
  }
  if (folder.empty()) return std::string();
  return folder + "/" + ProgramName() + ".zlg";
}

void CLog::OutputDebugLog(int report, LPCWSTR file, int line, LPCWSTR function, int level, LPCWSTR module,
                          LPCWSTR format, ...) {
  // Higher numbers are less important: at m_logLevel 1 a line of level 2 is dropped here, before
  // any formatting cost, unless it is flagged for the report.
  if (level > m_logLevel && report == 0) return;
  LogRecord rec;
  rec.level = level;
  rec.line = line;
  rec.threadId = GetCurrentThreadId();
  rec.tick = GetTickCount();
  rec.time = static_cast<int64_t>(::time(nullptr));
  COVStringW text;
  va_list args;
  va_start(args, format);
  // Formatting has to happen before the return, because the variable arguments are gone once the
  // caller continues.
  text.FormatV(format ? format : u"", args);
  va_end(args);
  if (text.GetLength() > kLogTextMax) text = text.Left(kLogTextMax);
  LogTask* task = new LogTask(rec, file ? file : u"", function ? function : u"", module ? module : u"",
                              std::move(text), report);
  // Through the thread base: the logger's thread may be ending meanwhile.
  if (!PostToLoop(task, 0)) delete task;
}

void CLog::FlushLog() { OVLog::FlushLog(); }

void CLog::Uninit() {
  OVLog::FlushLog();
  ReportTask* task = new ReportTask();
  if (!PostToLoop(task, 0)) delete task;
  StopThread();
  // Covers what the logger's thread wrote after the first flush.
  OVLog::FlushLog();
}

void CLog::WriteLine(LogTask* task) {
  // Flushed before the size check, which looks at the file on disk. Rotation comes before the
  // write, so the new line starts the fresh file.
  OVLog::FlushLog();
  const std::string file = GetLogFilePath();
  if (!file.empty() && Kore::internal::LogFileTooLarge(file, m_maxFileSize)) {
    Kore::internal::RotateLogFile(file, m_fileNum);
  }
  if (task->rec_.level > m_logLevel) return;
  OVLogRecord rec;
  rec.file = task->file_.GetString();
  rec.function = task->function_.GetString();
  rec.line = task->rec_.line;
  rec.level = task->rec_.level;
  // The text goes in as an argument, not as the format, so a percent sign in it is not read as a
  // conversion.
  OVLog_DoOVLogW(&rec, task->module_.GetString(), u"%s", task->text_.GetString());
}

void CLog::Collect(LogTask* task) {
  LOG_ITEM item;
  item.time = static_cast<int64_t>(::time(nullptr));
  item.level = task->rec_.level;
  item.line = task->rec_.line;
  item.file = task->file_;
  item.function = task->function_;
  item.module = task->module_;
  item.text = task->text_;
  // Makes room for one more: at 3000 items it erases 3000 - 3000 + 1 = 1, and the push brings the
  // list back to 3000.
  if (m_items.size() >= kMaxItems) m_items.erase(m_items.begin(), m_items.begin() + (m_items.size() - kMaxItems + 1));
  m_items.push_back(std::move(item));
  Kore::CMessageLoop* loop = GetMsgLoop();
  if (!loop) return;
  // Cleared by the first collected line, so one timer chain is started and not one per line.
  if (m_firstItem) {
    m_firstItem = 0;
    TimerTask* timer = new TimerTask();
    if (!loop->PostTask(timer, kReportDelayMs)) delete timer;
  }
  if (m_items.size() >= kReportBatch) {
    ReportTask* now = new ReportTask();
    if (!loop->PostTask(now, 0)) delete now;
  }
}

void CLog::Report() {
  if (m_items.empty()) return;
  INetMgr* mgr = CZUtil::GetNetMgr();
  // Without a manager the items stay in the list for a later report.
  if (!mgr) return;
  // Binding this, a trackable object, ties the slot to the logger's lifetime: the completion is
  // disconnected when the logger is destroyed.
  INetMgr::ReportSlot slot(boost::bind(&CLog::OnReportComplete, this, boost::placeholders::_1));
  mgr->ReportLogItems(slot, m_items);
  // Emptied after the call, which takes the list by reference. The swap also frees the storage,
  // which clear() need not do.
  std::vector<LOG_ITEM>().swap(m_items);
}

void CLog::OnReportComplete(CProtocol* /*protocol*/) {}
