// The COM side of libnetsense: self-registration into the registry store,
// creation through the COM creation call, the class factory, QueryInterface,
// reference counting, aggregation, unloading, and every interface slot.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "netsense/net_environment_info.h"
#include "temp_folder.h"
#include "win/com.h"
#include "win/registry.h"
#include "win/utf.h"

namespace netsense_test {
namespace {

// The library's path from the build. Registration, the lookup of the loaded module and the check
// of the server key rely on the same text.
const std::u16string kLibrary = Utf8ToUtf16(NETSENSE_LIBRARY);
// Written out rather than built from the library's constant, so a changed class id shows up as a
// failure.
const char16_t kClassKey[] = u"CLSID\\{48A81830-1410-4782-B0C2-B72A660C8B6B}";

std::string Text(BSTR s) {
  // The length comes from the BSTR, not from a terminator. The string is freed here, so it may go
  // through this function once.
  std::string t = Utf16ToUtf8(s, SysStringLen(s));
  SysFreeString(s);
  return t;
}

// A string value of HKEY_CLASSES_ROOT; "<missing>" when there is none.
std::string ReadValue(const std::u16string& path, const char16_t* name = nullptr) {
  HKEY k;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "<missing>";
  char16_t buf[2048] = {};
  // Two bytes short of the zeroed buffer, so the text read ends in a zero character even when the
  // stored value has none.
  DWORD size = sizeof buf - 2, type = 0;
  LONG rc = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(k);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return "<missing>";
  return Utf16ToUtf8(buf);
}

bool KeyExists(const std::u16string& path) {
  HKEY k;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

// Calls an operation by its slot in the virtual table, as hosts do.
template <class... Args>
HRESULT CallSlot(void* object, int slot, Args... args) {
  using Fn = HRESULT (*)(void*, Args...);
  // A COM interface pointer leads to a table whose slots 0 to 2 are QueryInterface, AddRef and
  // Release, so an interface's own operations start at 3. The pointer must be the one queried for
  // that interface. The argument types are deduced, so a null output has to be passed as a typed
  // pointer.
  Fn fn = reinterpret_cast<Fn>((*reinterpret_cast<void***>(object))[slot]);
  return fn(object, args...);
}

// Gives a test its own configuration folder and the usual first calls. gtest makes a new fixture
// for each test, so a test registers the class for itself before creating it.
class NetsenseCom : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", home_.path().c_str(), 1);
  }
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

  // Registration writes its keys before the type library step, so this code, not S_OK, is the sign
  // that the keys are in place.
  void Register() { EXPECT_EQ(RegisterServerLibrary(kLibrary.c_str()), TYPE_E_CANTLOADLIBRARY); }

  template <class T>
  T* Create(const IID& iid) {
    // Stays null unless creation fills it, so callers can stop with ASSERT_NE; the ASSERT macros
    // need a void function and do not fit here. The caller owns the reference.
    T* p = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_CNetEnvironmentInfoImlp, nullptr, CLSCTX_INPROC_SERVER, iid,
                                  reinterpret_cast<void**>(&p));
    EXPECT_EQ(hr, S_OK);
    return p;
  }

  // The library's own entry points, from the copy the creation call loaded.
  template <class Fn>
  Fn Export(const char* name) {
    // Finds the library only when it is already loaded and takes no reference of its own, so
    // Create has to run first; otherwise the answer is null.
    HMODULE lib = GetModuleHandleW(kLibrary.c_str());
    return lib ? reinterpret_cast<Fn>(GetProcAddress(lib, name)) : nullptr;
  }

  cirrola_testing::TempFolder home_{"netsense-test-"};
};

// An outer object that aggregates the network environment object.
class Outer final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    // An aggregate has one identity: IUnknown is the outer object itself, while other interfaces
    // come from the inner object, which must be set by then.
    if (riid == IID_IUnknown) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return inner->QueryInterface(riid, ppv);
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }  // lives on the test's stack

  // Starts at 1 for the test itself; references to the inner object's other interfaces add to it.
  std::atomic<ULONG> refs{1};
  // The inner object's own IUnknown, with a count apart from refs. The outer side owns it and
  // releases it last.
  IUnknown* inner = nullptr;
};

// Checks the keys that WriteKeys makes, then that a second registration replaces the class key,
// then that removal takes away the class's keys and nothing above them.
TEST_F(NetsenseCom, RegistrationWritesTheClassKeysAndReportsTheMissingTypeLibrary) {
  Register();
  const std::string clsid = "{48A81830-1410-4782-B0C2-B72A660C8B6B}";
  const std::string name = "CNetEnvironmentInfoImlp Object";
  const std::u16string key = kClassKey;
  EXPECT_EQ(ReadValue(u"CNetEnvironmentInfoImlp.CNetEnvironme.1"), name);
  EXPECT_EQ(ReadValue(u"CNetEnvironmentInfoImlp.CNetEnvironme.1\\CLSID"), clsid);
  EXPECT_EQ(ReadValue(u"CNetEnvironmentInfoImlp.CNetEnvironme"), name);
  EXPECT_EQ(ReadValue(u"CNetEnvironmentInfoImlp.CNetEnvironme\\CLSID"), clsid);
  EXPECT_EQ(ReadValue(u"CNetEnvironmentInfoImlp.CNetEnvironme\\CurVer"), "CNetEnvironmentInfoImlp.CNetEnvironme.1");
  EXPECT_EQ(ReadValue(key), name);
  EXPECT_EQ(ReadValue(key, u"AppID"), "");
  EXPECT_EQ(ReadValue(key + u"\\ProgID"), "CNetEnvironmentInfoImlp.CNetEnvironme.1");
  EXPECT_EQ(ReadValue(key + u"\\VersionIndependentProgID"), "CNetEnvironmentInfoImlp.CNetEnvironme");
  EXPECT_TRUE(KeyExists(key + u"\\Programmable"));
  // WriteKeys asks the module handle for its path, so this also shows that the handle is the
  // library's and not the test program's.
  EXPECT_EQ(ReadValue(key + u"\\InprocServer32"), NETSENSE_LIBRARY);
  EXPECT_EQ(ReadValue(key + u"\\InprocServer32", u"ThreadingModel"), "free");
  EXPECT_EQ(ReadValue(key + u"\\TypeLib"), "{0777D525-2BB0-4408-8E7C-6FC89027F503}");

  CLSID byProgId;
  // Goes through the CLSID subkey of the ProgID, as a client that knows only the name does.
  ASSERT_EQ(CLSIDFromProgID(u"CNetEnvironmentInfoImlp.CNetEnvironme.1", &byProgId), S_OK);
  EXPECT_EQ(byProgId, CLSID_CNetEnvironmentInfoImlp);

  // The class key is written whole: a stray subkey does not survive.
  HKEY stray;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (key + u"\\Stray").c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                            &stray, nullptr), ERROR_SUCCESS);
  RegCloseKey(stray);
  // The DeleteTree call ahead of the class key's first value is what takes the stray subkey away.
  Register();
  EXPECT_FALSE(KeyExists(key + u"\\Stray"));

  // The keys were removed without a failure, so the code of the type library step is the answer.
  EXPECT_EQ(UnregisterServerLibrary(kLibrary.c_str()), TYPE_E_CANTLOADLIBRARY);
  EXPECT_FALSE(KeyExists(key));
  EXPECT_FALSE(KeyExists(u"CNetEnvironmentInfoImlp.CNetEnvironme.1"));
  EXPECT_FALSE(KeyExists(u"CNetEnvironmentInfoImlp.CNetEnvironme"));
  // The parent key is shared with other classes and must survive.
  EXPECT_TRUE(KeyExists(u"CLSID"));
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_CNetEnvironmentInfoImlp, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
            REGDB_E_CLASSNOTREG);
}

// COM's identity rule: asking for IUnknown through different interfaces of one object gives the
// same pointer, which clients compare to tell objects apart.
TEST_F(NetsenseCom, CreatedObjectAnswersItsInterfacesWithOneIdentity) {
  Register();
  IUnknown* unknown = Create<IUnknown>(IID_IUnknown);
  ASSERT_NE(unknown, nullptr);
  void* info = nullptr;
  void* service = nullptr;
  void* classInfo = nullptr;
  ASSERT_EQ(unknown->QueryInterface(IID_INetEnvironmentInfo, &info), S_OK);
  ASSERT_EQ(unknown->QueryInterface(IID_IKRService, &service), S_OK);
  ASSERT_EQ(unknown->QueryInterface(IID_IProvideClassInfo, &classInfo), S_OK);
  for (void* p : {info, service, classInfo}) {
    void* back = nullptr;
    ASSERT_EQ(static_cast<IUnknown*>(p)->QueryInterface(IID_IUnknown, &back), S_OK);
    EXPECT_EQ(back, unknown);
    // Given back at once, so that only the three queries before the loop count below.
    static_cast<IUnknown*>(back)->Release();
  }
  const IID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // Not null beforehand, so the check shows that a refused query clears its output.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(unknown->QueryInterface(other, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  // The class factory is a separate object, so an instance does not answer for it.
  EXPECT_EQ(unknown->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
  EXPECT_EQ(unknown->QueryInterface(IID_IKRService, nullptr), E_POINTER);

  // Reference counts: the creation's one plus the three queried above.
  EXPECT_EQ(unknown->AddRef(), 5u);
  // The interfaces share one count: releases through different pointers carry on from 4 to 3, 2
  // and 1. The refused queries above added nothing.
  EXPECT_EQ(unknown->Release(), 4u);
  EXPECT_EQ(static_cast<IUnknown*>(info)->Release(), 3u);
  EXPECT_EQ(static_cast<IUnknown*>(service)->Release(), 2u);
  EXPECT_EQ(static_cast<IUnknown*>(classInfo)->Release(), 1u);

  // No type library is available to describe the class.
  IProvideClassInfo* provide = nullptr;
  ASSERT_EQ(unknown->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(&provide)), S_OK);
  ITypeInfo* typeInfo = reinterpret_cast<ITypeInfo*>(1);
  // Slot 3 is GetClassInfo, the first operation after those of IUnknown. Its output starts
  // non-null and must come back null along with the failure.
  EXPECT_EQ(CallSlot(provide, 3, &typeInfo), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(typeInfo, nullptr);
  EXPECT_EQ(provide->GetClassInfo(nullptr), E_POINTER);
  provide->Release();
  // The query for provide raised the count from 1 to 2 and its release undid that, so this release
  // ends the object.
  EXPECT_EQ(unknown->Release(), 0u);
}

// Follows the module's lock count through DllCanUnloadNow, which answers S_OK only at zero. A live
// object, a client's reference to the factory and LockServer(TRUE) each hold it above zero.
TEST_F(NetsenseCom, ClassFactoryAndUnloading) {
  Register();
  IUnknown* first = Create<IUnknown>(IID_IUnknown);  // loads the library
  ASSERT_NE(first, nullptr);
  auto getClassObject = Export<PFN_DllGetClassObject>("DllGetClassObject");
  auto canUnload = Export<PFN_DllCanUnloadNow>("DllCanUnloadNow");
  ASSERT_NE(getClassObject, nullptr);
  ASSERT_NE(canUnload, nullptr);
  EXPECT_EQ(canUnload(), S_FALSE);  // an object lives
  first->Release();
  EXPECT_EQ(canUnload(), S_OK);

  const CLSID other = {9, 9, 9, {9, 9, 9, 9, 9, 9, 9, 9}};
  void* p = reinterpret_cast<void*>(1);
  // DllGetClassObject clears the output before it looks at the class id, so the non-null start
  // value does not survive the refusal.
  EXPECT_EQ(getClassObject(other, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(getClassObject(CLSID_CNetEnvironmentInfoImlp, IID_IClassFactory, nullptr), E_POINTER);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(getClassObject(CLSID_CNetEnvironmentInfoImlp, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
  IClassFactory* again = nullptr;
  ASSERT_EQ(getClassObject(CLSID_CNetEnvironmentInfoImlp, IID_IUnknown, reinterpret_cast<void**>(&again)), S_OK);
  EXPECT_EQ(again, factory);  // one factory for the module's life
  // Drops one of the two client references; the one in factory still holds the count up.
  again->Release();

  EXPECT_EQ(canUnload(), S_FALSE);  // held by a client
  factory->Release();
  EXPECT_EQ(canUnload(), S_OK);
  // The release above did not destroy the factory, which the module keeps, so it can be fetched
  // again.
  ASSERT_EQ(getClassObject(CLSID_CNetEnvironmentInfoImlp, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
  // The lock outlives the reference it was taken through: after the release it alone keeps the
  // answer at S_FALSE.
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory->Release();
  EXPECT_EQ(canUnload(), S_FALSE);
  ASSERT_EQ(getClassObject(CLSID_CNetEnvironmentInfoImlp, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
  // Undoes the lock through a later reference, which works because the count belongs to the module
  // and not to the pointer.
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);

  // An outer object may only ask for IUnknown.
  Outer outer;
  // The refusal must leave no reference on the outer object, whose count stays 1, and no pointer
  // in the output.
  EXPECT_EQ(factory->CreateInstance(&outer, IID_INetEnvironmentInfo, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(outer.refs, 1u);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_INetEnvironmentInfo, nullptr), E_POINTER);
  const IID unknownIid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(factory->CreateInstance(nullptr, unknownIid, &p), E_NOINTERFACE);
  EXPECT_EQ(canUnload(), S_FALSE);  // only the factory reference
  factory->Release();
  EXPECT_EQ(canUnload(), S_OK);     // the refused object is gone
}

// Traces the two counts of an aggregate: refs of the outer object, which the inner object's
// interfaces use, and the inner object's own count, reached through outer.inner.
TEST_F(NetsenseCom, AggregatedObjectCountsOnItsOuterObject) {
  Register();
  IUnknown* plain = Create<IUnknown>(IID_IUnknown);  // loads the library
  ASSERT_NE(plain, nullptr);
  auto getClassObject = Export<PFN_DllGetClassObject>("DllGetClassObject");
  IClassFactory* factory = nullptr;
  ASSERT_EQ(getClassObject(CLSID_CNetEnvironmentInfoImlp, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
  Outer outer;
  // This query answers the inner object's own IUnknown, which does not pass its calls to the outer
  // object. Without it nobody could end the inner object.
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
  factory->Release();
  ASSERT_NE(outer.inner, nullptr);

  INetEnvironmentInfo* info = nullptr;
  // The query passes through Outer to the inner object, and the reference it takes lands on refs:
  // 1 + 1 = 2.
  ASSERT_EQ(outer.QueryInterface(IID_INetEnvironmentInfo, reinterpret_cast<void**>(&info)), S_OK);
  EXPECT_EQ(outer.refs, 2u);  // the interface counts on the outer object
  void* identity = nullptr;
  // Passed on to the outer object, which answers itself and counts the reference, so refs is now
  // 3.
  ASSERT_EQ(info->QueryInterface(IID_IUnknown, &identity), S_OK);
  EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
  // Gives back the identity reference (3 to 2); the release of info then takes refs to 1.
  outer.Release();
  info->Release();
  EXPECT_EQ(outer.refs, 1u);
  EXPECT_EQ(outer.inner->Release(), 0u);  // the outer object ends its inner one
  plain->Release();
}

// Every slot of both interfaces before any Initialize in the process: the
// outputs stay as they were; S_FALSE or S_OK as each operation answers.
// Runs in the death test's own process, which ends with _exit: it removes the
// home folder its fixture made, as no destructor will.
void CheckSlotsWithoutProbe(const std::string& home) {
  // Ends the process with 10 or 11 when the setup fails, else with the number of failed checks.
  // With an error_code, remove_all reports a file error there instead of throwing, so _exit is
  // still reached.
  auto leave = [&home](int code) {
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    _exit(code);
  };
  std::u16string library = Utf8ToUtf16(NETSENSE_LIBRARY);
  if (RegisterServerLibrary(library.c_str()) != TYPE_E_CANTLOADLIBRARY) leave(10);
  INetEnvironmentInfo* info = nullptr;
  if (CoCreateInstance(CLSID_CNetEnvironmentInfoImlp, nullptr, CLSCTX_INPROC_SERVER, IID_INetEnvironmentInfo,
                       reinterpret_cast<void**>(&info)) != S_OK) {
    leave(11);
  }
  // 7 is neither 0 nor 1, so a flag written by mistake shows.
  int a = 7, b = 7;
  BSTR s[4] = {nullptr, nullptr, nullptr, nullptr};
  int failures = 0;
  auto expect = [&failures](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "without probe: %s\n", what);
      ++failures;
    }
  };
  expect(info->Refresh(&a, &b) == S_FALSE && a == 7 && b == 7, "Refresh");
  expect(info->CheckChange(&a, &b) == S_FALSE && a == 7 && b == 7, "CheckChange");
  expect(info->GetMachineName(&s[0]) == S_FALSE && !s[0], "GetMachineName");
  // This operation, the address text, the route state and the ready flag answer S_OK without
  // writing, so the result code alone does not tell a host that there is no probe.
  expect(info->GetLocalAddress(&a) == S_OK && a == 7, "GetLocalAddress");
  expect(info->GetLocalAddressText(&s[0]) == S_OK && !s[0], "GetLocalAddressText");
  expect(info->GetAdapterLink(&a, &s[0], &s[1], &s[2], &s[3]) == S_FALSE && a == 7 && !s[0] && !s[1] && !s[2] &&
             !s[3],
         "GetAdapterLink");
  expect(info->GetAdapterKind(&a, &s[0]) == S_FALSE && a == 7 && !s[0], "GetAdapterKind");
  expect(info->GetMacAddress(&s[0]) == S_FALSE && !s[0], "GetMacAddress");
  expect(info->GetRouteState(&a) == S_OK && a == 7, "GetRouteState");
  expect(info->GetReadyFlag(&a) == S_OK && a == 7, "GetReadyFlag");
  expect(info->SelectCurrentAdapter(&s[0]) == S_FALSE && !s[0], "SelectCurrentAdapter");
  IKRService* service = nullptr;
  info->QueryInterface(IID_IKRService, reinterpret_cast<void**>(&service));
  // Accepted without an earlier Initialize, and it creates no probe: the next Refresh still
  // answers S_FALSE.
  expect(service && service->Uninitialize() == S_OK, "Uninitialize");
  expect(info->Refresh(&a, &b) == S_FALSE, "Refresh after Uninitialize");
  expect(service && service->Initialize() == S_OK, "Initialize");
  // Initialize through the other interface has created the probe that info uses too. The route
  // state depends on the machine, so 0 and 1 are both accepted.
  expect(info->Refresh(nullptr, &b) == S_OK && (b == 0 || b == 1), "Refresh after Initialize");
  service->Release();
  info->Release();
  leave(failures);
}

TEST_F(NetsenseCom, WithoutProbeEveryOperationLeavesItsOutputs) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no probe yet
  // The threadsafe style starts the program again and runs this test there up to this statement.
  // The child's fixture has its own home_, and that is the folder the function removes.
  EXPECT_EXIT(CheckSlotsWithoutProbe(home_.path()), ::testing::ExitedWithCode(0), "");
}

// Calls the operations by number, which pins the order of both tables: a method inserted or moved
// in an interface would send these calls to another one.
TEST_F(NetsenseCom, EverySlotAnswersInItsPlace) {
  Register();
  IUnknown* unknown = Create<IUnknown>(IID_IUnknown);
  ASSERT_NE(unknown, nullptr);
  void* info = nullptr;
  void* service = nullptr;
  ASSERT_EQ(unknown->QueryInterface(IID_INetEnvironmentInfo, &info), S_OK);
  ASSERT_EQ(unknown->QueryInterface(IID_IKRService, &service), S_OK);

  EXPECT_EQ(CallSlot(service, 3), S_OK);  // Initialize
  EXPECT_EQ(CallSlot(service, 3), S_OK);  // a second time creates nothing new
  EXPECT_EQ(CallSlot(service, 4), S_OK);  // Uninitialize

  int changed = 7, state = 7;
  EXPECT_EQ(CallSlot(info, 3, &changed, &state), S_OK);  // Refresh
  EXPECT_TRUE(changed == 0 || changed == 1);
  EXPECT_TRUE(state == 0 || state == 1);
  // cleared is written only by a periodic probe and may keep its 7, so only result is checked.
  int cleared = 7, result = 7;
  EXPECT_EQ(CallSlot(info, 4, &cleared, &result), S_OK);  // CheckChange
  EXPECT_TRUE(result == 0 || result == 1);

  BSTR s = nullptr;
  EXPECT_EQ(CallSlot(info, 5, &s), S_OK);  // GetMachineName
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  // The expected text follows the probe's rule: the host name, or the fixed name when the system
  // gives none.
  EXPECT_EQ(Text(s), host[0] ? std::string(host) : std::string("Unknown-PC"));

  int address = 7;
  EXPECT_EQ(CallSlot(info, 6, &address), S_OK);  // GetLocalAddress
  EXPECT_EQ(CallSlot(info, 7, &s), S_OK);        // GetLocalAddressText
  in_addr a;
  a.s_addr = static_cast<uint32_t>(address);
  EXPECT_EQ(Text(s), inet_ntoa(a));

  int wireless = 7;
  BSTR wifi = nullptr, mac = nullptr, gateway = nullptr, nextHop = nullptr;
  EXPECT_EQ(CallSlot(info, 8, &wireless, &wifi, &mac, &gateway, &nextHop), S_OK);  // GetAdapterLink
  EXPECT_TRUE(wireless == 0 || wireless == 1);
  // Six pairs and five dashes make 6 * 2 + 5 = 17. Without an adapter the default is kZeroMac,
  // which has the same length.
  EXPECT_EQ(Text(mac).size(), 17u);
  EXPECT_EQ(Text(nextHop).size(), 17u);
  // Called only to free the string; its content depends on the machine.
  Text(wifi);
  Text(gateway);
  // The statistics reporters pass the flag alone.
  EXPECT_EQ(CallSlot(info, 8, &wireless, static_cast<BSTR*>(nullptr), static_cast<BSTR*>(nullptr),
                     static_cast<BSTR*>(nullptr), static_cast<BSTR*>(nullptr)),
            S_OK);

  int type = 7;
  EXPECT_EQ(CallSlot(info, 9, &type, &s), S_OK);  // GetAdapterKind
  Text(s);
  EXPECT_EQ(CallSlot(info, 10, &s), S_OK);  // GetMacAddress
  std::string machineMac = Text(s);
  EXPECT_EQ(machineMac.size(), 17u);
  // Unlike the adapter's address above, the machine's address must be non-zero even when no
  // adapter supplies one.
  EXPECT_NE(machineMac, "00-00-00-00-00-00");
  EXPECT_EQ(CallSlot(info, 11, &state), S_OK);  // GetRouteState
  EXPECT_TRUE(state == 0 || state == 1);
  int ready = 7;
  EXPECT_EQ(CallSlot(info, 12, &ready), S_OK);  // GetReadyFlag
  EXPECT_EQ(ready, 1);
  EXPECT_EQ(CallSlot(info, 13, &s), S_OK);  // SelectCurrentAdapter
  std::string selected = Text(s);
  // Conditional because the machine may or may not have a route; with state 0 no adapter may be
  // selected.
  if (state == 0) { EXPECT_EQ(selected, ""); }

  // Every output may be null.
  auto* typed = static_cast<INetEnvironmentInfo*>(info);
  EXPECT_EQ(typed->Refresh(nullptr, nullptr), S_OK);
  EXPECT_EQ(typed->CheckChange(nullptr, nullptr), S_OK);
  EXPECT_EQ(typed->GetMachineName(nullptr), S_OK);
  EXPECT_EQ(typed->GetLocalAddress(nullptr), S_OK);
  EXPECT_EQ(typed->GetLocalAddressText(nullptr), S_OK);
  EXPECT_EQ(typed->GetAdapterLink(nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(typed->GetAdapterKind(nullptr, nullptr), S_OK);
  EXPECT_EQ(typed->GetMacAddress(nullptr), S_OK);
  EXPECT_EQ(typed->GetRouteState(nullptr), S_OK);
  EXPECT_EQ(typed->GetReadyFlag(nullptr), S_OK);
  EXPECT_EQ(typed->SelectCurrentAdapter(nullptr), S_OK);

  static_cast<IUnknown*>(service)->Release();
  static_cast<IUnknown*>(info)->Release();
  unknown->Release();
}

// The probe belongs to the process, not to an object, so initialising through one object serves
// both, also when several threads call at once.
TEST_F(NetsenseCom, TwoObjectsShareOneProbeAcrossThreads) {
  Register();
  INetEnvironmentInfo* one = Create<INetEnvironmentInfo>(IID_INetEnvironmentInfo);
  INetEnvironmentInfo* two = Create<INetEnvironmentInfo>(IID_INetEnvironmentInfo);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  IKRService* service = nullptr;
  ASSERT_EQ(one->QueryInterface(IID_IKRService, reinterpret_cast<void**>(&service)), S_OK);
  EXPECT_EQ(service->Initialize(), S_OK);
  // The probe is not tied to this reference and stays after it is released.
  service->Release();

  // The second object was never initialised itself, yet answers.
  BSTR a = nullptr, b = nullptr;
  ASSERT_EQ(one->GetLocalAddressText(&a), S_OK);
  ASSERT_EQ(two->GetLocalAddressText(&b), S_OK);
  // Text frees both strings, so the variables can take new ones below.
  EXPECT_EQ(Text(a), Text(b));
  ASSERT_EQ(one->GetMacAddress(&a), S_OK);
  ASSERT_EQ(two->GetMacAddress(&b), S_OK);
  EXPECT_EQ(Text(a), Text(b));

  // Free-threaded: several threads ask at once.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while threads run. The rest is captured
    // by reference, which holds because the threads are joined before those variables go.
    threads.emplace_back([&, t] {
      // Threads 1 and 3 use one, 0 and 2 use two, so each object is shared by two threads.
      INetEnvironmentInfo* info = t % 2 ? one : two;
      // 4 threads with 50 rounds of 4 calls make 800 calls on the one probe.
      for (int i = 0; i < 50; ++i) {
        int x = 0, y = 0;
        BSTR s = nullptr;
        if (info->CheckChange(&x, &y) != S_OK) ++failures;
        if (info->Refresh(&x, &y) != S_OK) ++failures;
        if (info->SelectCurrentAdapter(&s) != S_OK) ++failures;
        // A round gets a new string, so it is freed inside the loop.
        SysFreeString(s);
        if (info->GetAdapterLink(&x, nullptr, nullptr, nullptr, nullptr) != S_OK) ++failures;
      }
    });
  }
  // The joins make the count final and end the threads' use of both objects before they are
  // released.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  one->Release();
  two->Release();
}

}  // namespace
}  // namespace netsense_test
