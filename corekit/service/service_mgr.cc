/*
 * Keeps a locked map from GUID to service entry and turns entries into live objects when they are
 * first looked up. RegisterService and LoadService fill the map, GetService creates and then
 * reuses the object, and UnloadService shuts the loaded ones down. The map holds one reference to
 * each object it stores; callers get their own through QueryInterface.
 */
#include "corekit/service/service_mgr.h"

#include <cstring>

#include "corekit/service/object_creation.h"

bool CServiceMgr::GuidLess::operator()(const GUID& a, const GUID& b) const {
  // Compared as a number because memcmp would follow byte order: on a little-endian machine it
  // would put 0x100 before 1. This order is also the order in which UnloadService visits the
  // services.
  if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
  return std::memcmp(&a, &b, sizeof(GUID)) < 0;
}

CServiceMgr::CServiceMgr() = default;

CServiceMgr::~CServiceMgr() {
  CAutoLock lock(m_lock);
  for (auto& kv : m_services) {
    if (kv.second.object) kv.second.object->Release();
  }
  m_services.clear();
}

HRESULT CServiceMgr::RegisterService(REFGUID serviceId, IUnknown* obj) {
  CAutoLock lock(m_lock);
  if (m_services.count(serviceId)) return S_OK;
  Entry e;
  if (obj) obj->QueryInterface(IID_IService, reinterpret_cast<void**>(&e.object));
  m_services.emplace(serviceId, e);
  return S_OK;
}

HRESULT CServiceMgr::LoadService(IOVData* services) {
  if (!services) return E_POINTER;
  CAutoLock lock(m_lock);
  CComPtr<IOVArray> list;
  if (FAILED(services->GetResultSet("services", &list)) || !list) return S_OK;
  CComPtr<IOVData> first;
  if (FAILED(list->GetAt(0, &first)) || !first) return E_INVALIDARG;
  CComPtr<IOVArray> items;
  if (FAILED(first->GetResultSet("service", &items)) || !items) return E_INVALIDARG;
  for (UINT i = 0; i < items->GetCount(); ++i) {
    CComPtr<IOVData> item;
    if (FAILED(items->GetAt(i, &item)) || !item) continue;
    COVBSTR name, id, clsid, dll;
    item->GetString("name", &name);
    item->GetString("id", &id);
    item->GetString("clsid", &clsid);
    item->GetString("dllname", &dll);
    GUID serviceId, classId;
    if (dll.IsEmpty() || FAILED(CLSIDFromString(id, &serviceId)) || FAILED(CLSIDFromString(clsid, &classId))) {
      continue;
    }
    Entry& e = m_services[serviceId];
    if (e.object) e.object->Release();
    // Clearing the mark gives a replaced entry a fresh load attempt at its next lookup.
    e.failed = 0;
    e.clsid = classId;
    e.library = COVStringW(dll);
    e.name = COVStringW(name);
    e.object = nullptr;
  }
  return S_OK;
}

HRESULT CServiceMgr::GetService(REFGUID serviceId, void** ppv) {
  if (!ppv) return E_POINTER;
  CAutoLock lock(m_lock);
  *ppv = nullptr;
  auto it = m_services.find(serviceId);
  if (it == m_services.end()) return SERVICE_E_NOTFOUND;
  Entry& e = it->second;
  // The service GUID doubles as the interface id, so a service must answer QueryInterface for its
  // own GUID.
  if (e.object) return e.object->QueryInterface(serviceId, ppv);
  if (e.failed) return SERVICE_E_NOTFOUND;
  IService* service = nullptr;
  HRESULT hr = Kore::CreateObjectFromFile(e.library, e.clsid, IID_IService, reinterpret_cast<void**>(&service));
  if (FAILED(hr) || !service) {
    // The mark stays set, so later lookups do not retry the load until LoadService replaces the
    // entry or UnloadService empties the table.
    e.failed = 1;
    return FAILED(hr) ? hr : E_FAIL;
  }
  if (FAILED(service->Initialize())) {
    service->Release();
    e.failed = 1;
    return E_FAIL;
  }
  e.object = service;
  return e.object->QueryInterface(serviceId, ppv);
}

HRESULT CServiceMgr::UnloadService() {
  CAutoLock lock(m_lock);
  for (auto& kv : m_services) {
    if (IService* s = kv.second.object) {
      // Uninitialize has to come before Release, which may destroy the object.
      s->Uninitialize();
      s->Release();
      kv.second.object = nullptr;
    }
  }
  m_services.clear();
  return S_OK;
}
