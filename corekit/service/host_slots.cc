/*
 * Keeps each host-registered pointer in a file-local variable behind a plain setter and getter,
 * without lock or reference count, so a registered object must outlive its last use here.
 */
#include "corekit/service/host_slots.h"

namespace {
IObjectMgr* g_objectMgr = nullptr;
INetMgr* g_netMgr = nullptr;
IFileDataMgr* g_fileDataMgr = nullptr;
Kore::CThreadBase* g_netCoreThread = nullptr;
}  // namespace

namespace Kore {
HRESULT GetService(REFGUID serviceId, void** ppv) {
  // *ppv is left untouched here, so callers must test the result first.
  if (!g_objectMgr) return E_FAIL;
  return g_objectMgr->GetService(serviceId, ppv);
}
void SetObjectMgr(IObjectMgr* mgr) { g_objectMgr = mgr; }
}  // namespace Kore

namespace CZUtil {
void SetNetMgr(INetMgr* mgr) { g_netMgr = mgr; }
INetMgr* GetNetMgr() { return g_netMgr; }
void SetFileDataMgr(IFileDataMgr* mgr) { g_fileDataMgr = mgr; }
IFileDataMgr* GetFileDataMgr() { return g_fileDataMgr; }
void SetNetCoreThread(Kore::CThreadBase* thread) { g_netCoreThread = thread; }
Kore::CThreadBase* GetNetCoreThread() { return g_netCoreThread; }
}  // namespace CZUtil
