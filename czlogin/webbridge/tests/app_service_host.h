// The host's object manager with the application service only, as the
// bridge's tests and test program register it (Kore::SetObjectMgr).
#pragma once

#include "corekit/service/host_slots.h"
#include "mainstay/OVAppService.h"

class AppServiceHost : public IObjectMgr {
 public:
  AppServiceHost() { Util::Core::CreateAppService(&app); }
  HRESULT GetService(REFGUID id, void** ppv) override {
    if (!app || id != SID_OVAppService) return E_FAIL;
    app->AddRef();
    *ppv = static_cast<IOVAppService*>(app);
    return S_OK;
  }
  CComPtr<IOVAppService> app;
};
