// The platform package the build stages beside the programs, and its texts.
#include <set>
#include <string>

#include "corekit/service/service_mgr.h"
#include "czlogin/base/app_module.h"
#include "czlogin/base/service_list.h"
#include "mainstay/OVConvert.h"
#include "mainstay/OVData.h"
#include "test_support.h"
#include "win/unknown.h"
#include "win/utf.h"

namespace {

class StagedPackage : public SkeletonTest {};

TEST_F(StagedPackage, LayoutBesideTheProgramsFolder) {
  for (const char* dir : {"/config", "/xtml", "/theme", "/i18n/2052"}) {
    EXPECT_TRUE(Exists(std::string(STAGED_PACKAGE) + dir)) << dir;
  }
  EXPECT_EQ(Read(std::string(STAGED_PACKAGE) + "/i18n/2052/platform.txt"),
            Read(std::string(PACKAGE_SOURCE) + "/i18n/2052/platform.txt"));
  std::string icon = Read(std::string(STAGED_PACKAGE) + "/theme/common/app_icon.png");
  ASSERT_GT(icon.size(), 8u);
  EXPECT_EQ(icon.substr(1, 3), "PNG");
}

TEST_F(StagedPackage, ServiceListIsValid) {
  CComPtr<IOVData> bag;
  Util::Data::CreateOVData(&bag);
  ASSERT_TRUE(Util::Convert::ConvertXMLToOVData(Utf8ToUtf16(STAGED_SERVICE_LIST).c_str(), bag, u"platform"));
  CServiceMgr mgr;
  EXPECT_EQ(mgr.LoadService(bag), S_OK);
  // It is the list the login program reads, beside platform.zpc.
  EXPECT_EQ(AppSteps::ServiceListPath().ToUtf8(), STAGED_SERVICE_LIST);
  EXPECT_TRUE(AppSteps::LoadServiceList(AppSteps::ServiceListPath()));
}

// Every text of the string table "platform" the GUI programs look up.
TEST_F(StagedPackage, StringTableHoldsEveryKeyTheProgramsUse) {
  OVSetTextFolder(std::string(STAGED_PACKAGE) + "/i18n/2052");
  const char* keys[] = {
      "CIRROLA_WEB_HOST", "CIRROLA_URL", "URL_RemoveLimited", "URL_RemoveLimited_TK",
      "loginMimoandTalko", "fastLoginTitle", "qcodeLoginTitle", "LoginScanText", "LoginScanOKText",
      "LoginScanFailedText",
      "ConfirmText", "CancelText", "Btn_RemoveLimited", "LoginPanel_TimeOut", "LOGIN_ERROR_FAIL_OTHER",
      "IDS_MESSAGE_BOX_TITLE", "SAFEEDIT_LOAD_FAIL", "SAFEEDIT_LOAD_FAIL_PROMOTE", "DurationUnknow",
  };
  for (const char* key : keys) EXPECT_FALSE(OVLoadString(key, "platform").IsEmpty()) << key;
  // The error text has the one placeholder its caller fills.
  EXPECT_NE(OVLoadString("LOGIN_ERROR_FAIL_OTHER", "platform").Find(u"{ERROR_NUM}"), -1);
  // Web addresses go to the product's hosts over https, and name only
  // placeholders the programs fill.
  const std::set<std::string> names = {"UIN", "KEY", "token", "openid", "ticket", "appid", "type",
                                       "LANG", "VER", "MINIVER", "MIMO", "WHERE"};
  for (const char* key : {"CIRROLA_URL", "URL_RemoveLimited", "URL_RemoveLimited_TK"}) {
    std::string url = OVLoadString(key, "platform").ToUtf8();
    EXPECT_EQ(url.rfind("https://", 0), 0u) << key;
    std::string host = url.substr(8, url.find('/', 8) - 8);
    EXPECT_TRUE(host.size() > 12 && host.compare(host.size() - 12, 12, ".cirrola.com") == 0) << url;
    for (size_t open = url.find('{'); open != std::string::npos; open = url.find('{', open + 1)) {
      std::string name = url.substr(open + 1, url.find('}', open) - open - 1);
      EXPECT_TRUE(names.count(name)) << key << ": " << name;
    }
  }
  OVSetTextFolder("");
}

}  // namespace
