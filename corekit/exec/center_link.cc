/*
 * Looks up the configuration center singleton on each call and copies values out of it, so callers
 * need neither its class nor a pointer to it.
 */
#include "corekit/exec/center_link.h"

#include "corekit/config/config_center.h"

namespace Kore {
namespace internal {

int CenterNotifyDelay(int* delayMs) {
  CConfigCenter* center = CConfigCenter::GetSingletonPtr();
  // The caller's value is left untouched, so a default set before the call survives.
  if (!center) return 0;
  *delayMs = center->m_notifyDelayMs;
  return 1;
}

int CenterErrCodeInfo(int code, COVStringW& text) {
  CConfigCenter* center = CConfigCenter::GetSingletonPtr();
  if (!center) return 0;
  return center->GetErrCodeInfo(code, text);
}

int CenterGetLimits(CenterLimits* limits) {
  CConfigCenter* center = CConfigCenter::GetSingletonPtr();
  if (!center) return 0;
  limits->countLimit = center->m_limit1028;
  limits->sizeLimit = center->m_sizeLimit1029;
  limits->nameLimit = center->m_limit1083;
  limits->otherLimit = center->m_limit510026;
  return 1;
}

}  // namespace internal
}  // namespace Kore
