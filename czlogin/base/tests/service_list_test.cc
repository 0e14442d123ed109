// The service list: kernel.xml, or its compiled form, into the service
// manager.
#include <string>

#include "corekit/service/service_mgr.h"
#include "czlogin/base/service_list.h"
#include "mainstay/OVConvert.h"
#include "mainstay/OVData.h"
#include "mainstay/OVFile.h"
#include "mainstay/OVLog.h"
#include "test_support.h"
#include "win/unknown.h"
#include "win/utf.h"

namespace {

// corekit's test service: class {C0000001-...-000000000001}; any service id
// whose first word starts with 0x5E.
const char kList[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<kernel>
  <services>
    <service name="one" id="{5E000001-0000-0000-0000-000000000001}" clsid="{C0000001-0000-0000-0000-000000000001}"
             dllname="$(ProgramDir)testlib/corekit_test_service.so"/>
  </services>
</kernel>)";

// Fixture for loading a service list from files under root_ and then asking a service manager what
// arrived. Failed assertions are collected in asserts_ rather than left to the default handler, so
// a test can tell a quiet success ("") from a refused list ("FALSE").
class ServiceList : public SkeletonTest {
 protected:
  void SetUp() override {
    SkeletonTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so a missing test library shows
    // up here and not as a puzzling GetService error.
    ASSERT_TRUE(Exists(TEST_SERVICE_LIB));
    OVSetAssertHandler([this](const char* e, const char*, int) {
      asserts_ += e;
      return 0;
    });
  }
  void TearDown() override {
    // The handler captures this, so it has to go before the fixture does.
    OVSetAssertHandler(nullptr);
    SkeletonTest::TearDown();
  }
  // Gives back the reference at once and keeps only the HRESULT, so no test still holds a service
  // when it calls UnloadService.
  static HRESULT Get(CServiceMgr* mgr, const char16_t* id) {
    GUID g;
    CLSIDFromString(id, &g);
    IUnknown* s = nullptr;
    HRESULT hr = mgr->GetService(g, reinterpret_cast<void**>(&s));
    if (s) s->Release();
    return hr;
  }
  // The compiled form of an XML list.
  void Compile(const std::string& xml, const std::string& ovd) {
    // The converter takes a path, not text, hence the scratch file.
    Write(root_ + "/tmp.xml", xml);
    CComPtr<IOVData> bag;
    Util::Data::CreateOVData(&bag);
    ASSERT_TRUE(Util::Convert::ConvertXMLToOVData(Utf8ToUtf16(root_ + "/tmp.xml").c_str(), bag, nullptr));
    CComPtr<IOVBuffer> buf;
    Util::Data::CreateOVBuffer(&buf);
    ASSERT_EQ(Util::Data::SaveToBuffer(bag, buf), S_OK);
    // The size is passed explicitly because the compiled form is binary and may hold zero bytes.
    Write(ovd, std::string(reinterpret_cast<const char*>(buf->GetData()), buf->GetSize()));
  }
  std::string asserts_;
};

TEST_F(ServiceList, XmlListWithLabelsReachesTheServiceManager) {
  // LoadServiceList is handed no manager. It depends on one existing, which this local object
  // provides; WithoutServiceManagerNothingIsLoaded covers the opposite case.
  CServiceMgr mgr;
  std::string xml = root_ + "/kernel.xml";
  Write(xml, kList);
  EXPECT_TRUE(AppSteps::LoadServiceList(Utf8ToUtf16(xml)));
  EXPECT_EQ(Get(&mgr, u"{5E000001-0000-0000-0000-000000000001}"), S_OK);
  EXPECT_EQ(asserts_, "");
  // The log names the compiled path, with .ovd added, even though only the XML exists here. A
  // plain file path also gets the OSRoot: prefix.
  EXPECT_NE(Log().find("[CAppModule] app_module.cc(0) CAppModule::LoadService: "
                       "==============================>>kernel.xmlOSRoot:" + xml + ".ovd\n"),
            std::string::npos)
      << Log();
  mgr.UnloadService();
}

TEST_F(ServiceList, CompiledListIsTakenFirst) {
  CServiceMgr mgr;
  std::string xml = root_ + "/kernel.xml";
  std::string other = kList;
  // Only the service id changes, the class stays the same. The id that answers later therefore
  // tells which of the two files was loaded.
  other.replace(other.find("5E000001"), 8, "5E000002");
  Compile(other, xml + ".ovd");
  Write(xml, "<kernel><broken");  // never read
  EXPECT_TRUE(AppSteps::LoadServiceList(Utf8ToUtf16(xml)));
  EXPECT_EQ(Get(&mgr, u"{5E000002-0000-0000-0000-000000000001}"), S_OK);  // labels resolved after restoring
  EXPECT_EQ(Get(&mgr, u"{5E000001-0000-0000-0000-000000000001}"), SERVICE_E_NOTFOUND);
  EXPECT_EQ(asserts_, "");
  mgr.UnloadService();
}

TEST_F(ServiceList, UnreadableListsLoadNothing) {
  CServiceMgr mgr;
  std::string xml = root_ + "/kernel.xml";
  struct Case {
    const char* xmlText;  // null: no file
    const char* ovdText;  // null: no file
  } cases[] = {
      {nullptr, nullptr},
      {"<kernel><unclosed>", nullptr},
      {kList, "OVD1\x01"},   // a damaged compiled list; the good XML is not read
      {kList, ""},           // an empty compiled list
  };
  // One manager serves all the cases, so a service registered by an earlier case would be noticed
  // by a later one.
  for (const auto& c : cases) {
    unlink(xml.c_str());
    unlink((xml + ".ovd").c_str());
    if (c.xmlText) Write(xml, c.xmlText);
    // An empty string is not null: it creates a file of zero bytes, which still takes precedence
    // over the good XML.
    if (c.ovdText) Write(xml + ".ovd", c.ovdText);
    asserts_.clear();
    EXPECT_FALSE(AppSteps::LoadServiceList(Utf8ToUtf16(xml)));
    EXPECT_EQ(asserts_, "FALSE");
    EXPECT_EQ(Get(&mgr, u"{5E000001-0000-0000-0000-000000000001}"), SERVICE_E_NOTFOUND);
  }
}

TEST_F(ServiceList, WithoutServiceManagerNothingIsLoaded) {
  std::string xml = root_ + "/kernel.xml";
  Write(xml, kList);
  // Tests may share a process, so this also requires that managers of earlier tests are no longer
  // registered. The list itself is good; the manager is all that is lacking.
  ASSERT_EQ(CServiceMgr::GetSingletonPtr(), nullptr);
  EXPECT_FALSE(AppSteps::LoadServiceList(Utf8ToUtf16(xml)));
  EXPECT_EQ(asserts_, "FALSE");
}

TEST_F(ServiceList, VirtualPathsNeedNoOSRoot) {
  CServiceMgr mgr;
  // With this mount ListTest:kernel.xml.ovd is the file root_/lists/kernel.xml.ovd. No XML is
  // written, so the compiled list alone must be enough.
  FS::MountRoot(u"ListTest:", root_ + "/lists");
  std::string other = kList;
  other.replace(other.find("5E000001"), 8, "5E000003");
  Compile(other, root_ + "/lists/kernel.xml.ovd");
  EXPECT_TRUE(AppSteps::LoadServiceList(u"ListTest:kernel.xml"));
  EXPECT_EQ(Get(&mgr, u"{5E000003-0000-0000-0000-000000000001}"), S_OK);
  EXPECT_NE(Log().find(">>kernel.xmlListTest:kernel.xml.ovd\n"), std::string::npos);
  mgr.UnloadService();
}

}  // namespace
