// The data-report interface that Corekit exports to host processes: clicks,
// status changes, file commands, daily-active logins, installs, monitor
// samples (batched by CStatMgr into statistics messages) and one record per
// finished transfer (posted by CStatMgrNew as JSON over HTTP).
//
// InitDataReport starts both reporters and UninitDataReport ends them; in
// between any thread may report. A report function does nothing while its
// reporter does not exist. InitDataReport and UninitDataReport belong to
// the host's start-up and shutdown, not concurrent with reports.
#pragma once

#include "corekit/corekit_export.h"
#include "mainstay/OVString.h"

enum STAT_VIEW_TYPE : int {
  STAT_VIEW_NONE = 0,
};

enum INSTALL_TYPE : int {
  INSTALL_TYPE_INSTALL = 0,
  INSTALL_TYPE_UPGRADE = 1,
  INSTALL_TYPE_UNINSTALL = 2,
};

// threadId 0: ordinary batching. Otherwise the id of a thread of this
// process running a Kore::CMessageLoop: each item is reported at once and
// each completed report makes that loop quit.
COREKIT_API void InitDataReport(unsigned long threadId);
COREKIT_API void UninitDataReport();

COREKIT_API void DataReportClick(long long action, long long subAction);
COREKIT_API void DataReportStatus(long long first, long long second);
COREKIT_API void DataReportDAU(int bIsOvernight);
COREKIT_API void DataReportInstallInfo(INSTALL_TYPE nType, long long nLastProviderId);
COREKIT_API void DataReportCommand(long long moduleId, long long action, long long subAction,
                                   long long thirdAction, long long resultFlag, long long opTime,
                                   long long fileSize, long long fileSpeed, const COVStringW& fileName,
                                   const COVStringW& fileId, int secondUpload, long long thirdpartyResult,
                                   const COVStringW& fileInfo, const COVStringW& batchId,
                                   const COVStringW& packageId, long long intExt13, long long intExt14,
                                   long long intExt15, long long intExt16, const COVStringW& stringExt7);
COREKIT_API void DataReportCommand(long long moduleId, long long action, long long subAction,
                                   long long thirdAction, long long resultFlag, long long opTime,
                                   long long fileSize, long long fileSpeed, const COVStringW& fileName,
                                   const COVStringW& fileId, int secondUpload, long long thirdpartyResult,
                                   const COVStringW& fileInfo, const COVStringW& batchId,
                                   const COVStringW& packageId);
COREKIT_API void DataReportCommand(long long moduleId, long long action, long long subAction,
                                   long long thirdAction, long long resultFlag, long long opTime);
COREKIT_API void DataReportMonitorInfo(long long commandId, long long resultCode, long long fileSpeed,
                                       long long fileSize, long long elapsed, long long reqSize,
                                       long long rspSize, const COVStringW& detail, long long uin);
COREKIT_API void DataReportSetCurrentView(STAT_VIEW_TYPE view);
COREKIT_API STAT_VIEW_TYPE DataReportGetCurrentView();

// One finished upload. md5 (16 bytes), sha (20 bytes) and the 16-byte id
// may be null; fileIdText holds 36 bytes of UTF-8 (or is null).
COREKIT_API void NewDataReportCommand(long long errCode, const COVStringW& errMsg, long long speed,
                                      long long fileSize, long long totalDelay, const COVStringW& fileName,
                                      const COVStringW& filePath, const unsigned char* id16,
                                      const unsigned char* fileIdText, const COVStringW& url,
                                      const COVStringW& serverIp, int serverPort, const unsigned char* md5,
                                      const unsigned char* sha, int action, int flashUpload, int reserved);
// One finished download (action 1).
COREKIT_API void NewDataReportDownloadCommand(long long errCode, const COVStringW& errMsg, long long speed,
                                              long long fileSize, long long totalDelay,
                                              const COVStringW& fileName, const COVStringW& filePath,
                                              const unsigned char* id16, const unsigned char* fileIdText,
                                              const COVStringW& url, const COVStringW& serverIp, int serverPort,
                                              const unsigned char* md5, const unsigned char* sha, int flag,
                                              int connNum);
