// IStatNetMgr: the statistics operation of the host's network manager. The
// host's manager object, registered with CZUtil::SetNetMgr, offers it beside
// INetMgr (CStatMgr finds it on the registered manager).
//
// ReportStatItems takes over every item of the list (the caller empties the
// list right after the call), builds one cirrola::QuillProxyClientReq in
// which each item adds its entry through ReportItem::FillRequest, sends it
// (the request body of command 15012), deletes the items and calls the
// completion once when the exchange has ended, on any thread.
#pragma once

#include <list>

#include "corekit/log/net_mgr.h"
#include "corekit/stats/report_item.h"

typedef std::list<ReportItem*> ReportItemList;

class IStatNetMgr {
 public:
  virtual void ReportStatItems(const INetMgr::ReportSlot& onComplete, ReportItemList* items) = 0;

 protected:
  virtual ~IStatNetMgr() = default;
};
