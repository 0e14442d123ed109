/*
 * Keeps raw subscriber pointers under rising ids and calls them back when a proxy option changes.
 */
#include "corekit/config/config_center_event.h"

namespace Kore {

CConfigCenterEventMgr::~CConfigCenterEventMgr() = default;

unsigned long CConfigCenterEventMgr::Attach(IConfigCenterEvent* event) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  unsigned long id = ++m_lastId;
  if (event) m_events.emplace(id, event);
  return id;
}

void CConfigCenterEventMgr::Detach(unsigned long id) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_events.erase(id);
}

void CConfigCenterEventMgr::NotifyProxyChanged() {
  std::map<unsigned long, IConfigCenterEvent*> copy;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Iterating a copy lets a callback attach or detach without invalidating the loop; such
    // changes take effect from the next notification.
    copy = m_events;
  }
  for (auto& e : copy) e.second->OnProxyChanged();
}

}  // namespace Kore
