// The statistics items of the data-report interface. Each is made on the
// reporting thread, queued by CStatMgr and handed with its batch to the
// host's network manager, which calls FillRequest while it builds the
// statistics request and then deletes the item.
#pragma once

#include <cstdint>

#include "corekit/corekit_export.h"
#include "mainstay/OVString.h"

namespace cirrola {
class QuillProxyClientReq;
}

class COREKIT_API ReportItem {
 public:
  virtual ~ReportItem();
  // Adds this item's entry to its table of the request: 1, or 0 when the
  // request is null or no CStatMgr exists (nothing added).
  virtual int FillRequest(cirrola::QuillProxyClientReq* req) = 0;
};

// Table 40: a click or a status change.
class COREKIT_API ClickItem : public ReportItem {
 public:
  int FillRequest(cirrola::QuillProxyClientReq* req) override;

  int64_t m_moduleId = 0;  // not sent in table 40
  int64_t m_action = 0;
  int64_t m_subAction = 0;
  int64_t m_thirdAction = 0;
};

// Table 41: a command on a file, an install or an uninstall.
class COREKIT_API CommonItem : public ClickItem {
 public:
  int FillRequest(cirrola::QuillProxyClientReq* req) override;

  int64_t m_resultFlag = 0;
  int64_t m_secondUpload = 0;  // 0 or 1
  COVStringW m_batchId;
  COVStringW m_packageId;
  COVStringW m_fileName;
  int64_t m_fileSize = 0;
  COVStringW m_fileId;
  int64_t m_fileSpeed = 0;
  int64_t m_opTime = 0;
  COVStringW m_fileInfo;
  int64_t m_thirdpartyResult = 0;
  int64_t m_intExt1 = 0;
  int64_t m_intExt13 = 0;
  int64_t m_intExt14 = 0;
  int64_t m_intExt15 = 0;
  int64_t m_intExt16 = 0;
  COVStringW m_stringExt7;
};

// Table 39: a daily-active login.
class COREKIT_API LoginItem : public ReportItem {
 public:
  int FillRequest(cirrola::QuillProxyClientReq* req) override;

  int64_t m_overnight = 0;  // 0 or 1
};

// The monitor list: one protocol command's outcome.
class COREKIT_API MonitorItem : public ReportItem {
 public:
  int FillRequest(cirrola::QuillProxyClientReq* req) override;

  int64_t m_uin = 0;  // 0: the signed-in account, read at fill time
  int64_t m_commandId = 0;
  int64_t m_resultCode = 0;
  int64_t m_fileSpeed = 0;
  int64_t m_fileSize = 0;
  int64_t m_elapsed = 0;
  int64_t m_reqSize = 0;
  int64_t m_rspSize = 0;
  COVStringW m_detail;
};
