/*
 * Turns each report call into a newly allocated item or record and hands it to one of two
 * singleton reporters. Clicks, statuses, logins, installs, commands and monitor samples become
 * report items that go through Queue to CStatMgr, while finished transfers become a
 * NewReportRecord that goes straight to CStatMgrNew. Calls made before InitDataReport or after
 * UninitDataReport return without building anything. The current view stands apart: it is a single
 * atomic value that can be set and read without either reporter.
 */
#include "corekit/stats/data_report.h"

#include <atomic>
#include <cstring>

#include "corekit/log/log.h"
#include "corekit/stats/report_item.h"
#include "corekit/stats/stat_mgr.h"
#include "corekit/stats/stat_mgr_new.h"
#include "corekit/util/format.h"

namespace {

std::atomic<int> g_currentView{STAT_VIEW_NONE};

// Takes the item over: it goes to the manager or is deleted here, so a caller must not touch it
// afterwards. The callers have already tested for the manager to avoid building an item in vain;
// the second lookup here covers a manager that has gone since, which would otherwise leak the
// item.
void Queue(ReportItem* item) {
  if (CStatMgr* mgr = CStatMgr::GetSingletonPtr())
    mgr->AddItem(item);
  else
    delete item;
}

// Fills the six fields that all DataReportCommand overloads share. The caller owns the returned
// item until it passes it to Queue; fields not set here keep the defaults of CommonItem.
CommonItem* MakeCommand(long long moduleId, long long action, long long subAction, long long thirdAction,
                        long long resultFlag, long long opTime) {
  auto* item = new CommonItem;
  item->m_moduleId = moduleId;
  item->m_action = action;
  item->m_subAction = subAction;
  item->m_thirdAction = thirdAction;
  item->m_resultFlag = resultFlag;
  item->m_opTime = opTime;
  return item;
}

// Fills the nine fields shared by the two longer DataReportCommand overloads, so a change to this
// group is made once for both.
void FillMiddle(CommonItem* item, long long fileSize, long long fileSpeed, const COVStringW& fileName,
                const COVStringW& fileId, int secondUpload, long long thirdpartyResult, const COVStringW& fileInfo,
                const COVStringW& batchId, const COVStringW& packageId) {
  item->m_fileSize = fileSize;
  item->m_fileSpeed = fileSpeed;
  item->m_fileName = fileName;
  item->m_fileId = fileId;
  // Any nonzero value is stored as 1, so 7 becomes 1.
  item->m_secondUpload = secondUpload != 0 ? 1 : 0;
  item->m_thirdpartyResult = thirdpartyResult;
  item->m_fileInfo = fileInfo;
  item->m_batchId = batchId;
  item->m_packageId = packageId;
}

// "/" + the 16-byte id as hex + "/" + 36 bytes of UTF-8.
COVStringW FileIdText(const unsigned char* id16, const unsigned char* text36) {
  COVStringW out(u"/");
  out += Kore::ByteToString(id16, 16);
  out += u"/";
  // With a null text36 the result simply ends in the second slash.
  if (text36) {
    // Counting stops at the first zero byte or after 36 bytes, so a full 36-byte text needs no
    // terminator. The bytes "abc" followed by zero give a len of 3.
    int len = 0;
    while (len < 36 && text36[len] != 0) ++len;
    out += COVStringW(UTF8, reinterpret_cast<const char*>(text36), len);
  }
  return out;
}

// Builds the part of a record that uploads and downloads have in common. The caller adds the
// action and its own extra fields, then passes the record to AddReport.
NewReportRecord* MakeTransfer(long long errCode, const COVStringW& errMsg, long long speed, long long fileSize,
                              long long totalDelay, const COVStringW& fileName, const COVStringW& filePath,
                              const unsigned char* id16, const unsigned char* fileIdText, const COVStringW& url,
                              const COVStringW& serverIp, int serverPort, const unsigned char* md5,
                              const unsigned char* sha) {
  auto* r = new NewReportRecord;
  // Going through the unsigned types keeps just the low 32 bits, so an error code that arrives as
  // the positive number 2147500037 (0x80004005) is stored as -2147467259, the usual signed form of
  // that code.
  r->errCode = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(errCode)));
  r->errMsg = errMsg;
  r->speed = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(speed)));
  r->fileSize = fileSize;
  r->totalDelay = totalDelay;
  r->fileName = fileName;
  r->filePath = filePath;
  r->fileId = FileIdText(id16, fileIdText);
  r->url = url;
  r->serverIp = serverIp;
  r->serverPort = serverPort;
  r->md5 = Kore::ByteToString(md5, 16);
  r->sha = Kore::ByteToString(sha, 20);
  return r;
}

}  // namespace

// Each reporter is tested on its own, so a repeated call creates only what is missing. A reporter
// that already exists is not initialized again and keeps the threadId it was started with. The new
// objects are not stored here; the other functions reach them through GetSingletonPtr.
void InitDataReport(unsigned long threadId) {
  if (!CStatMgr::GetSingletonPtr()) {
    auto* mgr = new CStatMgr;
    mgr->Init(threadId);
  }
  if (!CStatMgrNew::GetSingletonPtr()) {
    auto* mgr = new CStatMgrNew;
    mgr->Init(threadId);
  }
}

void UninitDataReport() {
  if (CStatMgr* mgr = CStatMgr::GetSingletonPtr()) {
    // Uninit needs the live object, so it must run before Release gives the singleton up.
    mgr->Uninit();
    CStatMgr::Release();
  }
  if (CStatMgrNew* mgr = CStatMgrNew::GetSingletonPtr()) {
    mgr->Uninit();
    CStatMgrNew::Release();
  }
}

void DataReportClick(long long action, long long subAction) {
  if (!CStatMgr::GetSingletonPtr()) return;
  auto* item = new ClickItem;
  item->m_action = action;
  item->m_subAction = subAction;
  Queue(item);
}

void DataReportStatus(long long first, long long second) {
  if (!CStatMgr::GetSingletonPtr()) return;
  auto* item = new ClickItem;
  // A status travels as a click item under the fixed action 6000, which shifts the arguments down
  // one level: DataReportStatus(3, 7) gives action 6000, sub-action 3 and third action 7.
  item->m_action = 6000;
  item->m_subAction = first;
  item->m_thirdAction = second;
  Queue(item);
}

void DataReportDAU(int bIsOvernight) {
  if (!CStatMgr::GetSingletonPtr()) return;
  if (CLog* log = CLog::GetSingletonPtr())
    log->OutputDebugLog(1, u"data_report", __LINE__, u"DataReportDAU", 2, u"DataReport",
                        u"DataReportDAU: bIsOvernight = %d", bIsOvernight);
  auto* item = new LoginItem;
  // The item carries only 0 or 1, while the log line above shows the value as passed.
  item->m_overnight = bIsOvernight != 0 ? 1 : 0;
  Queue(item);
}

void DataReportInstallInfo(INSTALL_TYPE nType, long long nLastProviderId) {
  if (!CStatMgr::GetSingletonPtr()) return;
  if (CLog* log = CLog::GetSingletonPtr())
    log->OutputDebugLog(0, u"data_report", __LINE__, u"DataReportInstallInfo", 1, u"DataReport",
                        u"DataReportInstallInfo: nType = %d, nLastProviderId = %I64d", static_cast<int>(nType),
                        nLastProviderId);
  auto* item = new CommonItem;
  // Type 0 gives 5000/50001 and type 1 gives 5000/50005. Every other value, INSTALL_TYPE_UNINSTALL
  // included, gives action 5010 with the sub-action left at its default.
  if (nType == 0) {
    item->m_action = 5000;
    item->m_subAction = 50001;
  } else if (nType == 1) {
    item->m_action = 5000;
    item->m_subAction = 50005;
    // Only an upgrade reports the previous provider; for the other types nLastProviderId appears
    // in the log alone.
    item->m_intExt1 = nLastProviderId;
  } else {
    item->m_action = 5010;
  }
  Queue(item);
}

void DataReportCommand(long long moduleId, long long action, long long subAction, long long thirdAction,
                       long long resultFlag, long long opTime, long long fileSize, long long fileSpeed,
                       const COVStringW& fileName, const COVStringW& fileId, int secondUpload,
                       long long thirdpartyResult, const COVStringW& fileInfo, const COVStringW& batchId,
                       const COVStringW& packageId, long long intExt13, long long intExt14, long long intExt15,
                       long long intExt16, const COVStringW& stringExt7) {
  if (!CStatMgr::GetSingletonPtr()) return;
  // The item is built in three layers: the six common fields, the nine middle ones, then the five
  // extension fields that only this overload sets.
  CommonItem* item = MakeCommand(moduleId, action, subAction, thirdAction, resultFlag, opTime);
  FillMiddle(item, fileSize, fileSpeed, fileName, fileId, secondUpload, thirdpartyResult, fileInfo, batchId,
             packageId);
  item->m_intExt13 = intExt13;
  item->m_intExt14 = intExt14;
  item->m_intExt15 = intExt15;
  item->m_intExt16 = intExt16;
  item->m_stringExt7 = stringExt7;
  Queue(item);
}

void DataReportCommand(long long moduleId, long long action, long long subAction, long long thirdAction,
                       long long resultFlag, long long opTime, long long fileSize, long long fileSpeed,
                       const COVStringW& fileName, const COVStringW& fileId, int secondUpload,
                       long long thirdpartyResult, const COVStringW& fileInfo, const COVStringW& batchId,
                       const COVStringW& packageId) {
  if (!CStatMgr::GetSingletonPtr()) return;
  CommonItem* item = MakeCommand(moduleId, action, subAction, thirdAction, resultFlag, opTime);
  // The extension fields are left at their defaults, which is the sole difference from the longest
  // overload.
  FillMiddle(item, fileSize, fileSpeed, fileName, fileId, secondUpload, thirdpartyResult, fileInfo, batchId,
             packageId);
  Queue(item);
}

void DataReportCommand(long long moduleId, long long action, long long subAction, long long thirdAction,
                       long long resultFlag, long long opTime) {
  if (!CStatMgr::GetSingletonPtr()) return;
  Queue(MakeCommand(moduleId, action, subAction, thirdAction, resultFlag, opTime));
}

void DataReportMonitorInfo(long long commandId, long long resultCode, long long fileSpeed, long long fileSize,
                           long long elapsed, long long reqSize, long long rspSize, const COVStringW& detail,
                           long long uin) {
  // Tested before the allocation, so a sample taken while no reporter runs costs only this lookup.
  if (!CStatMgr::GetSingletonPtr()) return;
  auto* item = new MonitorItem;
  item->m_commandId = commandId;
  item->m_resultCode = resultCode;
  item->m_fileSpeed = fileSpeed;
  item->m_fileSize = fileSize;
  item->m_elapsed = elapsed;
  item->m_reqSize = reqSize;
  item->m_rspSize = rspSize;
  item->m_detail = detail;
  item->m_uin = uin;
  Queue(item);
}

// Relaxed order is enough because the view stands alone and publishes no other data. A reader on
// another thread gets a whole value, though perhaps not yet the newest one.
void DataReportSetCurrentView(STAT_VIEW_TYPE view) { g_currentView.store(view, std::memory_order_relaxed); }

STAT_VIEW_TYPE DataReportGetCurrentView() {
  return static_cast<STAT_VIEW_TYPE>(g_currentView.load(std::memory_order_relaxed));
}

void NewDataReportCommand(long long errCode, const COVStringW& errMsg, long long speed, long long fileSize,
                          long long totalDelay, const COVStringW& fileName, const COVStringW& filePath,
                          const unsigned char* id16, const unsigned char* fileIdText, const COVStringW& url,
                          const COVStringW& serverIp, int serverPort, const unsigned char* md5,
                          const unsigned char* sha, int action, int flashUpload, int /*reserved*/) {
  CStatMgrNew* mgr = CStatMgrNew::GetSingletonPtr();
  // Returning before MakeTransfer means a record is built only when there is a manager to take it,
  // so no delete path like the one in Queue is needed.
  if (!mgr) return;
  NewReportRecord* r = MakeTransfer(errCode, errMsg, speed, fileSize, totalDelay, fileName, filePath, id16,
                                    fileIdText, url, serverIp, serverPort, md5, sha);
  r->action = action;
  // Stored as passed, unlike secondUpload in FillMiddle, which is reduced to 0 or 1. The download
  // fields flag and connNum keep their defaults in an upload record.
  r->flashUpload = flashUpload;
  mgr->AddReport(r);
}

void NewDataReportDownloadCommand(long long errCode, const COVStringW& errMsg, long long speed,
                                  long long fileSize, long long totalDelay, const COVStringW& fileName,
                                  const COVStringW& filePath, const unsigned char* id16,
                                  const unsigned char* fileIdText, const COVStringW& url,
                                  const COVStringW& serverIp, int serverPort, const unsigned char* md5,
                                  const unsigned char* sha, int flag, int connNum) {
  CStatMgrNew* mgr = CStatMgrNew::GetSingletonPtr();
  if (!mgr) return;
  NewReportRecord* r = MakeTransfer(errCode, errMsg, speed, fileSize, totalDelay, fileName, filePath, id16,
                                    fileIdText, url, serverIp, serverPort, md5, sha);
  // Downloads have no action parameter. An upload reported with action 1 would carry the same
  // action value, so callers of NewDataReportCommand need a different one to keep the two apart by
  // this field.
  r->action = 1;
  r->flag = flag;
  r->connNum = connNum;
  mgr->AddReport(r);
}
