// INetMgr: the host program's network manager, registered with
// CZUtil::SetNetMgr (service/host_slots.h). The library calls only the
// operations declared here; what the manager sends is the host's business.
// Thread: called on the logger's thread; the completion may come from any
// thread.
#pragma once

#include <vector>

#include <boost/signals2/slot.hpp>

#include "corekit/log/log_item.h"

class CProtocol;  // the host's request object, handed back to a completion

class INetMgr {
 public:
  typedef boost::signals2::slot<void(CProtocol*)> ReportSlot;
  // Hands over the collected log lines; the manager copies what it sends
  // during the call and calls the completion (when still connected) later.
  virtual void ReportLogItems(const ReportSlot& onComplete, std::vector<LOG_ITEM>& items) = 0;

 protected:
  ~INetMgr() = default;
};
