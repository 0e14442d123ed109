/*
 * Checks how services are listed, created on first lookup, shared and unloaded, and how objects
 * are created straight from a library file. ServiceList builds the nested bag that LoadService
 * reads; GetService then creates the object from the test library, whose exported counters show
 * how often services were initialised and torn down. The first test compares those counters with
 * absolute numbers, so no earlier test in the process may have initialised a service in a library
 * that is still loaded. The host slots are process-wide raw pointers, so the test that fills them
 * also clears them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <string>

#include "corekit/service/host_slots.h"
#include "corekit/service/object_creation.h"
#include "corekit/service/service_mgr.h"
#include "win/utf.h"

namespace {

const std::u16string kLib = Utf8ToUtf16(TEST_SERVICE_LIB);
const char* kGood = "{C0000001-0000-0000-0000-000000000001}";
const char* kBadInit = "{C0000002-0000-0000-0000-000000000002}";
const char* kSvcA = "{5E00000A-1111-2222-3333-444444444444}";
const char* kSvcB = "{5E00000B-1111-2222-3333-444444444444}";
const char* kSvcC = "{5E00000C-1111-2222-3333-444444444444}";

// Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value.
GUID G(const char* s) {
  GUID g;
  EXPECT_TRUE(GuidFromString(s, &g)) << s;
  return g;
}

std::atomic<int>& Counter(const char* name) {
  // RTLD_NOLOAD yields a handle only if the library is already loaded, so the counter belongs to
  // the copy the manager uses. The handle is closed again before returning; the reference
  // therefore stays valid only while someone else keeps the library loaded.
  void* lib = dlopen(TEST_SERVICE_LIB, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(lib, nullptr);
  auto* c = static_cast<std::atomic<int>*>(dlsym(lib, name));
  dlclose(lib);
  return *c;
}

// Builds bag["services"][0]["service"] = [items...].
struct Item {
  // A null name, id or clsid leaves that entry out of the bag, whereas dll is written even when
  // empty.
  const char* name;
  const char* id;
  const char* clsid;
  std::string dll;
};
// The local references are released once the parent containers hold the objects. The caller gets
// the root with one reference and must release it.
IOVData* ServiceList(const std::vector<Item>& items) {
  IOVData *root, *first;
  IOVArray *services, *list;
  Util::Data::CreateOVData(&root);
  Util::Data::CreateOVData(&first);
  Util::Data::CreateOVArray(&services);
  Util::Data::CreateOVArray(&list);
  for (const Item& it : items) {
    IOVData* bag;
    Util::Data::CreateOVData(&bag);
    if (it.name) bag->SetString("name", Utf8ToUtf16(it.name).c_str());
    if (it.id) bag->SetString("id", Utf8ToUtf16(it.id).c_str());
    if (it.clsid) bag->SetString("clsid", Utf8ToUtf16(it.clsid).c_str());
    bag->SetString("dllname", Utf8ToUtf16(it.dll).c_str());
    list->Append(bag);
    bag->Release();
  }
  first->SetResultSet("service", list);
  services->Append(first);
  root->SetResultSet("services", services);
  list->Release();
  first->Release();
  services->Release();
  return root;
}

TEST(ServiceMgr, LooksServicesUpByGuidAndLoadsThemOnce) {
  auto* mgr = new CServiceMgr();
  EXPECT_EQ(CServiceMgr::GetSingletonPtr(), mgr);
  // Only the first item is fully usable, yet loading the list succeeds. The second and third are
  // skipped while loading; the fourth is well formed and fails only when it is first asked for.
  IOVData* list = ServiceList({{"a", kSvcA, kGood, TEST_SERVICE_LIB},
                               {"no dll", kSvcB, kGood, ""},
                               {"bad id", "{not-a-guid}", kGood, TEST_SERVICE_LIB},
                               {"bad init", kSvcC, kBadInit, TEST_SERVICE_LIB}});
  ASSERT_EQ(mgr->LoadService(list), S_OK);
  list->Release();

  void* p = nullptr;
  ASSERT_EQ(mgr->GetService(G(kSvcA), &p), S_OK);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Counter("g_testServiceInits"), 1);
  // The caller owns the reference it was given. The manager keeps one of its own, which is why the
  // next lookup finds the same object alive.
  static_cast<IUnknown*>(p)->Release();
  ASSERT_EQ(mgr->GetService(G(kSvcA), &p), S_OK);  // the same object, not loaded again
  EXPECT_EQ(Counter("g_testServiceInits"), 1);
  static_cast<IUnknown*>(p)->Release();

  // Skipped items are not in the table.
  EXPECT_EQ(mgr->GetService(G(kSvcB), &p), SERVICE_E_NOTFOUND);
  EXPECT_EQ(p, nullptr);
  // Initialize fails: E_FAIL once, then not found without another attempt.
  EXPECT_EQ(mgr->GetService(G(kSvcC), &p), E_FAIL);
  EXPECT_EQ(mgr->GetService(G(kSvcC), &p), SERVICE_E_NOTFOUND);
  // One attempt for kSvcA and one failed attempt for kSvcC; the repeated lookup of kSvcC added
  // none.
  EXPECT_EQ(Counter("g_testServiceInits"), 2);
  EXPECT_EQ(mgr->GetService(G(kSvcA), nullptr), E_POINTER);

  EXPECT_EQ(mgr->UnloadService(), S_OK);
  // Only kSvcA was initialised successfully, so only it is uninitialised. An object count of 0
  // shows that the failed kSvcC object was freed as well.
  EXPECT_EQ(Counter("g_testServiceUninits"), 1);
  EXPECT_EQ(Counter("g_testServiceObjects"), 0);
  EXPECT_EQ(mgr->GetService(G(kSvcA), &p), SERVICE_E_NOTFOUND);
  CServiceMgr::Release();
  EXPECT_EQ(CServiceMgr::GetSingletonPtr(), nullptr);
}

TEST(ServiceMgr, MissingLibraryFailsOnceThenIsNotFound) {
  CServiceMgr mgr;
  IOVData* list = ServiceList({{"gone", kSvcA, kGood, "/nonexistent/libgone.so"}});
  mgr.LoadService(list);
  list->Release();
  void* p;
  EXPECT_EQ(mgr.GetService(G(kSvcA), &p), CO_E_DLLNOTFOUND);
  EXPECT_EQ(mgr.GetService(G(kSvcA), &p), SERVICE_E_NOTFOUND);
}

TEST(ServiceMgr, TheLaterListItemWins) {
  CServiceMgr mgr;
  // Both items share one id and the first names the class whose initialisation fails, so S_OK is
  // possible only if the second replaced it.
  IOVData* list = ServiceList({{"first", kSvcA, kBadInit, TEST_SERVICE_LIB},
                               {"second", kSvcA, kGood, TEST_SERVICE_LIB}});
  mgr.LoadService(list);
  list->Release();
  void* p;
  ASSERT_EQ(mgr.GetService(G(kSvcA), &p), S_OK);
  static_cast<IUnknown*>(p)->Release();
}

TEST(ServiceMgr, MalformedLists) {
  CServiceMgr mgr;
  EXPECT_EQ(mgr.LoadService(nullptr), E_POINTER);
  IOVData* empty;
  Util::Data::CreateOVData(&empty);
  // Having no "services" entry counts as having nothing to load. Once the array exists, its first
  // item must be there and must hold a "service" list.
  EXPECT_EQ(mgr.LoadService(empty), S_OK);  // no "services"
  IOVArray* services;
  Util::Data::CreateOVArray(&services);
  empty->SetResultSet("services", services);
  EXPECT_EQ(mgr.LoadService(empty), E_INVALIDARG);  // no first item
  IOVData* first;
  Util::Data::CreateOVData(&first);
  services->Append(first);
  EXPECT_EQ(mgr.LoadService(empty), E_INVALIDARG);  // no "service" list
  first->Release();
  services->Release();
  empty->Release();
}

TEST(ServiceMgr, RegisteredObjectsKeepTheirFirstEntry) {
  CServiceMgr mgr;
  void* obj = nullptr;
  ASSERT_EQ(Kore::CreateObjectFromFile(kLib.c_str(), G(kGood), IID_IUnknown, &obj), S_OK);
  auto* unk = static_cast<IUnknown*>(obj);
  EXPECT_EQ(mgr.RegisterService(G(kSvcB), unk), S_OK);
  // Registering an id again reports success but changes nothing, so the null does not displace the
  // object and the lookup below still returns unk.
  EXPECT_EQ(mgr.RegisterService(G(kSvcB), nullptr), S_OK);  // stays as it was
  void* p;
  ASSERT_EQ(mgr.GetService(G(kSvcB), &p), S_OK);
  EXPECT_EQ(p, static_cast<void*>(unk));
  static_cast<IUnknown*>(p)->Release();
  // An entry registered without an object and without a library fails to load.
  mgr.RegisterService(G(kSvcC), nullptr);
  EXPECT_EQ(mgr.GetService(G(kSvcC), &p), CO_E_DLLNOTFOUND);
  unk->Release();
}

TEST(ObjectCreation, FromALibraryFile) {
  // Starts as a non-null dummy, so the check after the failed call shows that the output is
  // cleared on failure.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(Kore::CreateObjectFromFile(kLib.c_str(), G(kGood), IID_IService, nullptr), E_POINTER);
  EXPECT_EQ(Kore::CreateObjectFromFile(u"/nonexistent/lib.so", G(kGood), IID_IService, &p), CO_E_DLLNOTFOUND);
  EXPECT_EQ(p, nullptr);
  // The math library loads but is not a component library, which gives a different error from a
  // file that cannot be found.
  EXPECT_EQ(Kore::CreateObjectFromFile(u"libm.so.6", G(kGood), IID_IService, &p), STG_E_INVALIDFUNCTION);
  const CLSID unknown = {0xC0000009, 0, 0, {0}};
  EXPECT_EQ(Kore::CreateObjectFromFile(kLib.c_str(), unknown, IID_IService, &p), E_FAIL);
  const IID other = {1, 2, 3, {4}};
  EXPECT_EQ(Kore::CreateObjectFromFile(kLib.c_str(), G(kGood), other, &p), E_NOINTERFACE);

  ASSERT_EQ(Kore::CreateObjectFromFile(kLib.c_str(), G(kGood), IID_IService, &p), S_OK);
  // In use: the library stays.
  EXPECT_EQ(Kore::FreeComLibrary(kLib.c_str()), S_FALSE);
  static_cast<IService*>(p)->Release();
  EXPECT_EQ(Kore::FreeComLibrary(nullptr), E_INVALIDARG);
  EXPECT_EQ(Kore::FreeComLibrary(u"/nonexistent/lib.so"), CO_E_DLLNOTFOUND);
}

TEST(ObjectCreation, FreeUnloadsAnUnusedLibrary) {
  void* p;
  ASSERT_EQ(Kore::CreateObjectFromFile(kLib.c_str(), G(kGood), IID_IService, &p), S_OK);
  static_cast<IService*>(p)->Release();
  // S_OK needs the library to have no live objects; one left over from an earlier test would turn
  // this into S_FALSE. The second call fails because only a loaded library can be freed.
  EXPECT_EQ(Kore::FreeComLibrary(kLib.c_str()), S_OK);
  EXPECT_EQ(GetModuleHandleW(kLib.c_str()), nullptr);
  EXPECT_EQ(Kore::FreeComLibrary(kLib.c_str()), CO_E_DLLNOTFOUND);
}

class FakeObjectMgr : public IObjectMgr {
 public:
  // Records the id and returns its own address without counting references, so the test can verify
  // that both pass through the slot unchanged.
  HRESULT GetService(REFGUID id, void** ppv) override {
    last = id;
    *ppv = this;
    return S_OK;
  }
  GUID last = GUID_NULL;
};

TEST(HostSlots, GetServiceForwardsToTheObjectManager) {
  void* p = nullptr;
  EXPECT_EQ(Kore::GetService(G(kSvcA), &p), E_FAIL);
  FakeObjectMgr om;
  Kore::SetObjectMgr(&om);
  EXPECT_EQ(Kore::GetService(G(kSvcA), &p), S_OK);
  EXPECT_EQ(om.last, G(kSvcA));
  EXPECT_EQ(p, &om);
  // The manager lives on this test's stack, so the slot must be emptied before the function
  // returns.
  Kore::SetObjectMgr(nullptr);
  EXPECT_EQ(Kore::GetService(G(kSvcA), &p), E_FAIL);
  EXPECT_EQ(CZUtil::GetNetMgr(), nullptr);
  EXPECT_EQ(CZUtil::GetFileDataMgr(), nullptr);
  EXPECT_EQ(CZUtil::GetNetCoreThread(), nullptr);
  int anything;
  // The slot only stores the pointer and hands it back here; the address of an int will do because
  // nothing dereferences it.
  CZUtil::SetNetCoreThread(reinterpret_cast<Kore::CThreadBase*>(&anything));
  EXPECT_EQ(CZUtil::GetNetCoreThread(), reinterpret_cast<Kore::CThreadBase*>(&anything));
  CZUtil::SetNetCoreThread(nullptr);
}

}  // namespace
