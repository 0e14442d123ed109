// CServiceMgr: the process-wide table of service objects by GUID, loaded on
// first lookup from the library files of the host's service list. One per
// process (Kore::Singleton<CServiceMgr>); every member holds the manager's
// lock for its whole run, so members may be called from any thread, and a
// service is loaded (library load, Initialize) under that lock.
#pragma once

#include <map>

#include "corekit/corekit_export.h"
#include "corekit/service/service.h"
#include "corekit/thread/lock.h"
#include "corekit/thread/singleton.h"
#include "mainstay/OVData.h"
#include "mainstay/OVString.h"

// Result for a service that is not in the table (or failed to load).
constexpr HRESULT SERVICE_E_NOTFOUND = static_cast<HRESULT>(0x80070490u);

class COREKIT_API CServiceMgr : public Kore::Singleton<CServiceMgr> {
 public:
  CServiceMgr();
  // Releases every service object (without Uninitialize).
  ~CServiceMgr() override;
  CServiceMgr(const CServiceMgr&) = delete;
  CServiceMgr& operator=(const CServiceMgr&) = delete;

  // Adds an entry whose object is the IService of obj (null when obj is null
  // or lacks it); an existing entry of the GUID stays as it was. S_OK.
  HRESULT RegisterService(REFGUID serviceId, IUnknown* obj);
  // Registers the services of a list: bag["services"][0]["service"] is a list
  // of bags with the strings "name", "id", "clsid" and "dllname". An item
  // with an empty "dllname" or a malformed "id" or "clsid" is skipped; a
  // listed id replaces its entry (and releases its object without
  // Uninitialize). S_OK (also without "services"), E_POINTER for a null bag,
  // E_INVALIDARG when "services" has no first bag or that has no "service"
  // list.
  HRESULT LoadService(IOVData* services);
  // The service's interface for its own GUID, loading it on first use.
  // SERVICE_E_NOTFOUND for an unknown GUID or an entry whose load failed (the
  // first failure returns the loader's result, or E_FAIL when Initialize
  // failed); E_POINTER for a null out.
  HRESULT GetService(REFGUID serviceId, void** ppv);
  // Calls Uninitialize on every loaded service (table order), releases it and
  // empties the table. S_OK.
  HRESULT UnloadService();

 private:
  struct Entry {
    int failed = 0;
    CLSID clsid = GUID_NULL;
    COVStringW library;
    COVStringW name;
    IService* object = nullptr;
  };
  // The GUID's first 32-bit word as an unsigned number, then its 16 bytes.
  struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const;
  };

  std::map<GUID, Entry, GuidLess> m_services;
  CLock m_lock;
};
