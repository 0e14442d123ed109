// The process-wide slots in which a host registers what the library cannot
// make itself, and Kore::GetService, which forwards a GUID lookup to the
// host's object manager. The slots are plain pointers, never owned: the host
// sets them once during start-up, before any reader runs; until then the
// getters answer null and Kore::GetService E_FAIL.
#pragma once

#include "corekit/corekit_export.h"
#include "win/unknown.h"

class INetMgr;       // the host's network manager
class IFileDataMgr;  // the host's file-data manager
namespace Kore {
class CThreadBase;
}

// The host's object manager: GetService is its first virtual method.
struct IObjectMgr {
  virtual HRESULT GetService(REFGUID serviceId, void** ppv) = 0;

 protected:
  ~IObjectMgr() = default;
};

namespace Kore {
// The registered object manager's answer; E_FAIL while none is registered.
COREKIT_API HRESULT GetService(REFGUID serviceId, void** ppv);
COREKIT_API void SetObjectMgr(IObjectMgr* mgr);
}  // namespace Kore

namespace CZUtil {
COREKIT_API void SetNetMgr(INetMgr* mgr);
COREKIT_API INetMgr* GetNetMgr();
COREKIT_API void SetFileDataMgr(IFileDataMgr* mgr);
COREKIT_API IFileDataMgr* GetFileDataMgr();
COREKIT_API void SetNetCoreThread(Kore::CThreadBase* thread);
COREKIT_API Kore::CThreadBase* GetNetCoreThread();
}  // namespace CZUtil
