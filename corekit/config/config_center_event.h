// IConfigCenterEvent: a subscriber of the configuration center, told after a
// proxy option was set through it. Kore::CConfigCenterEventMgr: the
// subscribers by id (ids from 1), guarded by its own lock; notifications run
// outside the lock, in ascending id order, on the thread that set the option.
#pragma once

#include <map>
#include <mutex>

#include "corekit/corekit_export.h"

struct IConfigCenterEvent {
  virtual void OnProxyChanged() = 0;

 protected:
  ~IConfigCenterEvent() = default;
};

namespace Kore {

class COREKIT_API CConfigCenterEventMgr {
 public:
  CConfigCenterEventMgr() = default;
  virtual ~CConfigCenterEventMgr();
  CConfigCenterEventMgr(const CConfigCenterEventMgr&) = delete;
  CConfigCenterEventMgr& operator=(const CConfigCenterEventMgr&) = delete;

  // A new id; a null event is not stored.
  unsigned long Attach(IConfigCenterEvent* event);
  void Detach(unsigned long id);
  void NotifyProxyChanged();

 private:
  std::recursive_mutex m_lock;
  std::map<unsigned long, IConfigCenterEvent*> m_events;  // not owned
  unsigned long m_lastId = 0;
};

}  // namespace Kore
