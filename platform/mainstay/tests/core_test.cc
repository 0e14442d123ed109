/*
 * Tests the platform core, the registry store and the app service through their reference-counted
 * interfaces. The core is one shared object that hands out services by GUID; the registry is one
 * of them, and is walked from domain to key to sub key to named value. The registry tests also
 * start a helper program, so that values are checked between processes as well as inside one.
 * References obtained here are released by hand.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "mainstay/OVCore.h"
#include "mainstay/OVData.h"
#include "test_env.h"

namespace {

TEST(PlatformCore, CreatedOnceUnderContention) {
  constexpr int kThreads = 16;
  std::vector<IOVCore*> seen(kThreads, nullptr);
  std::atomic<int> ready{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < kThreads; ++i) {
    // Each thread counts itself in and then spins until all 16 have done so, which brings the
    // calls to GetPlatformCore as close together as possible. A thread writes just its own slot of
    // seen, so the vector needs no lock.
    ts.emplace_back([&, i] {
      ++ready;
      while (ready < kThreads) {
      }
      Util::Core::GetPlatformCore(&seen[i]);
    });
  }
  for (auto& t : ts) t.join();
  // Equal pointers collapse in a set: 16 slots with the same core give size 1, while one differing
  // slot makes it 2.
  std::set<IOVCore*> distinct(seen.begin(), seen.end());
  EXPECT_EQ(distinct.size(), 1u);
  // Each call gave its caller a reference, so one release per slot is due although the pointers
  // are equal.
  for (IOVCore* c : seen) c->Release();
}

TEST(PlatformCore, ServicesByGuid) {
  IOVCore* core;
  Util::Core::GetPlatformCore(&core);
  IOVRegistry* reg = nullptr;
  EXPECT_EQ(core->GetService(SID_OVRegistry, IID_IOVRegistry, reinterpret_cast<void**>(&reg)), S_OK);
  ASSERT_NE(reg, nullptr);
  reg->Release();
  const GUID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // Starts non-null so that the check below proves that a failed lookup clears the output.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(core->GetService(unknown, IID_IUnknown, &p), OV_E_NOTFOUND);
  EXPECT_EQ(p, nullptr);
  // A host adds a service of its own, then removes it.
  IOVData* bag;
  Util::Data::CreateOVData(&bag);
  EXPECT_EQ(core->RegisterService(unknown, bag), S_OK);
  IOVData* got = nullptr;
  EXPECT_EQ(core->GetService(unknown, IID_IOVData, reinterpret_cast<void**>(&got)), S_OK);
  EXPECT_EQ(got, bag);
  got->Release();
  // The service is found but lacks this interface, so the code differs from the one for an
  // unregistered id.
  EXPECT_EQ(core->GetService(unknown, IID_IOVArray, &p), E_NOINTERFACE);
  // Registering null under an id is how a service is removed.
  EXPECT_EQ(core->RegisterService(unknown, nullptr), S_OK);
  EXPECT_EQ(core->GetService(unknown, IID_IUnknown, &p), OV_E_NOTFOUND);
  bag->Release();
  core->Release();
}

class RegistryStore : public TempXdg {
 protected:
  // The caller must release the result. The core can be released first because the service pointer
  // carries its own reference.
  IOVRegistry* Registry() {
    IOVCore* core;
    Util::Core::GetPlatformCore(&core);
    IOVRegistry* reg = nullptr;
    core->GetService(SID_OVRegistry, IID_IOVRegistry, reinterpret_cast<void**>(&reg));
    core->Release();
    return reg;
  }
};

TEST_F(RegistryStore, KeysAndValues) {
  IOVRegistry* reg = Registry();
  IOVRegistryDomain* dom = nullptr;
  // With 0 as third argument a missing domain is not created. S_FALSE still passes SUCCEEDED, so
  // callers must compare with S_OK or test the pointer.
  EXPECT_EQ(reg->OpenDomain(u"ProxyOptionDomain", 0, 0, &dom), S_FALSE);
  EXPECT_EQ(dom, nullptr);
  ASSERT_EQ(reg->OpenDomain(u"ProxyOptionDomain", 0, 1, &dom), S_OK);
  IOVRegistryKey* key = nullptr;
  ASSERT_EQ(dom->OpenKey("ProxyInfoSubKey", &key), S_OK);
  IOVRegistryKey* sub = nullptr;
  EXPECT_EQ(key->OpenSubKey("CurrentProxyOption", &sub), S_FALSE);
  ASSERT_EQ(key->CreateSubKey("CurrentProxyOption", &sub), S_OK);
  DWORD v = 9;
  EXPECT_EQ(sub->GetDWORD(u"CurrentProxyOptionValue", &v), OV_E_NOTFOUND);
  EXPECT_EQ(sub->SetDWORD(u"CurrentProxyOptionValue", 1), S_OK);
  EXPECT_EQ(sub->GetDWORD(u"CurrentProxyOptionValue", &v), S_OK);
  EXPECT_EQ(v, 1u);
  COVBSTR text;
  // A stored number is not converted to text.
  EXPECT_EQ(sub->GetString(u"CurrentProxyOptionValue", &text), OV_E_TYPEMISMATCH);
  EXPECT_EQ(sub->SetString(u"ProxyOptionUrl", u"proxy.example:8080"), S_OK);
  EXPECT_EQ(sub->GetString(u"ProxyOptionUrl", &text), S_OK);
  EXPECT_EQ(COVStringW(text), COVStringW(u"proxy.example:8080"));
  // Names never climb out of their level.
  IOVRegistryKey* bad = nullptr;
  EXPECT_EQ(key->CreateSubKey("..\\escape", &bad), E_INVALIDARG);
  EXPECT_EQ(key->CreateSubKey("", &bad), E_INVALIDARG);
  // Released before dom is used again, because the failing open below overwrites it with null and
  // the reference would be lost.
  dom->Release();
  EXPECT_EQ(reg->OpenDomain(u"a\\b", 0, 1, &dom), E_INVALIDARG);
  EXPECT_EQ(dom, nullptr);
  EXPECT_EQ(reg->FlushDomain(u"ProxyOptionDomain", 1), S_OK);
  sub->Release();
  key->Release();
  reg->Release();
}

TEST_F(RegistryStore, SurvivesTheProcess) {
  std::string helper = MAINSTAY_TEST_HELPER;
  // Stores the text under ProxyOptionUrl and 7 under ProxyOptionUrlNumber. The reads below depend
  // on it, hence the ASSERT.
  ASSERT_EQ(system((helper + " set ProxyOptionDomain ProxyInfoSubKey 1 ProxyOptionUrl 'http://127.0.0.1:3128' 7").c_str()), 0);
  // Another process reads what the first wrote.
  EXPECT_EQ(Run(helper + " get ProxyOptionDomain ProxyInfoSubKey 1 ProxyOptionUrl"), "http://127.0.0.1:3128 7");
  EXPECT_EQ(Run(helper + " get ProxyOptionDomain ProxyInfoSubKey 0 ProxyOptionUrl"), "missing");
  // And so does this one.
  IOVRegistry* reg = Registry();
  IOVRegistryDomain* dom;
  ASSERT_EQ(reg->OpenDomain(u"ProxyOptionDomain", 0, 0, &dom), S_OK);
  IOVRegistryKey *key, *sub;
  dom->OpenKey("ProxyInfoSubKey", &key);
  ASSERT_EQ(key->OpenSubKey("1", &sub), S_OK);
  DWORD n = 0;
  EXPECT_EQ(sub->GetDWORD(u"ProxyOptionUrlNumber", &n), S_OK);
  EXPECT_EQ(n, 7u);
  // This process writes; a new one reads.
  sub->SetString(u"ProxyOptionUrl", u"changed");
  // There was no FlushDomain after SetString, and this process still has the key open, yet the new
  // value must be visible. The 7 is still the helper's.
  EXPECT_EQ(Run(helper + " get ProxyOptionDomain ProxyInfoSubKey 1 ProxyOptionUrl"), "changed 7");
  sub->Release();
  key->Release();
  dom->Release();
  reg->Release();
}

}  // namespace

#include "mainstay/OVAppService.h"

namespace {

struct Listener : IOVEventListener {
  void OnEvent(DWORD id, IOVData* params) override {
    ids.push_back(id);
    COVBSTR name;
    // The bag may be null. An entry is added to names all the same, so ids[n] and names[n] stay in
    // step.
    if (params) params->GetString("bstrAppName", &name);
    names.push_back(COVStringW(name).ToUtf8());
  }
  std::vector<DWORD> ids;
  std::vector<std::string> names;
};

TEST(AppService, HandsBagsToTheListenersOfAnEvent) {
  IOVAppService* app = nullptr;
  ASSERT_EQ(Util::Core::CreateAppService(&app), S_OK);
  Listener a, b;
  app->AddListener(65616, &a);
  app->AddListener(16777219, &a);
  app->AddListener(65616, &b);
  IOVData* bag;
  Util::Data::CreateOVData(&bag);
  bag->SetString("bstrAppName", u"CirrolaDisk");
  EXPECT_EQ(app->Post(16777219, bag), S_OK);
  EXPECT_EQ(app->Post(65616, bag), S_OK);
  EXPECT_EQ(app->Post(1, bag), S_FALSE);
  // Delivery follows the order of the posts, not of registration: a was added for 65616 first but
  // hears 16777219 first.
  EXPECT_EQ(a.ids, (std::vector<DWORD>{16777219, 65616}));
  EXPECT_EQ(b.ids, (std::vector<DWORD>{65616}));
  EXPECT_EQ(a.names[0], "CirrolaDisk");
  EXPECT_EQ(app->RemoveListener(65616, &b), S_OK);
  EXPECT_EQ(app->RemoveListener(65616, &b), OV_E_NOTFOUND);
  // Here a is still registered and receives the null bag; b was removed, so its count stays at 1.
  app->Post(65616, nullptr);
  EXPECT_EQ(b.ids.size(), 1u);
  // Asked for by its service id, as Kore::GetService callers do.
  void* p = nullptr;
  // Success adds a reference to the same service, which is why app is released twice below.
  EXPECT_EQ(app->QueryInterface(SID_OVAppService, &p), S_OK);
  app->Release();
  bag->Release();
  app->Release();
}

}  // namespace
