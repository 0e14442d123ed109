/*
 * Runs the start-up steps against a small package folder built under the fixture's root: choosing
 * the package, mounting its named roots, picking the language, registering the application service
 * and naming the program for crash reports. InitPlatform comes first, because the later steps work
 * on the package it has set. Package, language and core belong to the process and not to a test,
 * so the tests set what they need before checking.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "mainstay/OVAppService.h"
#include "mainstay/OVBoot.h"
#include "mainstay/OVBugReport.h"
#include "mainstay/OVCore.h"
#include "mainstay/OVFile.h"
#include "mainstay/OVI18N.h"
#include "mainstay/OVLog.h"
#include "test_env.h"
#include "win/registry.h"
#include "win/utf.h"

namespace {

class Boot : public TempXdg {
 protected:
  void SetUp() override {
    TempXdg::SetUp();
    package_ = root_ + "/build/platform.zpc";
    // Parents stand before their children in this list, since mkdir makes one level at a time.
    for (const char* d : {"/build", "/build/platform.zpc", "/build/platform.zpc/config", "/build/platform.zpc/xtml",
                          "/build/platform.zpc/theme", "/build/platform.zpc/i18n", "/build/platform.zpc/i18n/2052",
                          "/build/platform.zpc/i18n/1033"}) {
      mkdir((root_ + d).c_str(), 0755);
    }
    std::ofstream(package_ + "/i18n/2052/platform.txt") << "# texts\nLOGIN_TITLE=登录\nCIRROLA_URL=https://www.cirrola.example/x?l={LANG}\n";
    std::ofstream(package_ + "/i18n/1033/platform.txt") << "LOGIN_TITLE=Sign in\n";
    std::ofstream(package_ + "/config/PlatformConfig.xml") << "<config/>";
    // The language outlives a test, so it is put back to the default before the next one.
    OVI18N::SetLCID(OVI18N::kDefaultLCID);
  }
  // Stores the per-user language setting, which InitPlatformI18NConfig then turns into the
  // language in use. A failed ASSERT_EQ leaves this helper but not the test that called it.
  void SetLanguage(DWORD lcid) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, u"Software\\Orvane\\Mainstay\\I18N", u"LCID", REG_DWORD, &lcid,
                              sizeof lcid),
              ERROR_SUCCESS);
  }
  std::u16string Package() const { return Utf8ToUtf16(package_); }
  std::string package_;
};

TEST_F(Boot, PackageMustBeAnExistingFolder) {
  std::ofstream(root_ + "/platform.zip") << "PK";
  struct Case {
    std::u16string path;
    int want;
  } cases[] = {
      {Utf8ToUtf16(root_ + "/nowhere/platform.zpc"), 0},
      {Utf8ToUtf16(root_ + "/platform.zip"), 0},  // archives are given unpacked
      {u"build/platform.zpc", 0},
      {u"", 0},
      {Package() + u"/", 1},
      {Package(), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(Util::CoreCenter::InitPlatform(c.path.c_str()), c.want) << Utf16ToUtf8(c.path);
  // The table ends with an accepted path, so a package is set at this point; the null path that
  // follows must clear it.
  EXPECT_EQ(Util::CoreCenter::GetPlatformPath(), package_);
  EXPECT_EQ(Util::CoreCenter::InitPlatform(nullptr), 0);
  EXPECT_EQ(Util::CoreCenter::GetPlatformPath(), "");
}

TEST_F(Boot, NamedRootsAndTextsOfThePackage) {
  ASSERT_EQ(Util::CoreCenter::InitPlatform(Package().c_str()), 1);
  ASSERT_EQ(Util::Boot::InitPlatformFileSystem(), 1);
  EXPECT_TRUE(FS::IsFileExist(u"platformconfig:PlatformConfig.xml"));
  EXPECT_TRUE(FS::IsDirectoryExist(u"platformxtml:"));
  EXPECT_TRUE(FS::IsDirectoryExist(u"platformtheme:"));
  EXPECT_TRUE(FS::IsFileExist(u"platformi18n:2052/platform.txt"));
  EXPECT_TRUE(FS::IsDirectoryExist(u"platform:config"));
  std::string p;
  // Resolving does not need the file to exist: LoginWnd.xml was never created, and the root's name
  // is replaced by its folder.
  ASSERT_TRUE(FS::ResolvePath(u"platformxtml:LoginWnd.xml", &p));
  EXPECT_EQ(p, package_ + "/xtml/LoginWnd.xml");

  // No setting: 2052 and its texts.
  ASSERT_EQ(Util::Boot::InitPlatformI18NConfig(), 1);
  EXPECT_EQ(OVI18N::GetLCID(), 2052u);
  EXPECT_EQ(NLS::GetLCID(), 2052u);
  EXPECT_EQ(OVLoadString(u"LOGIN_TITLE", u"platform"), COVStringW(u"登录"));
  // The {LANG} mark comes back as it was stored; loading a text does not fill it in.
  EXPECT_EQ(OVLoadString(u"CIRROLA_URL", u"platform"), COVStringW(u"https://www.cirrola.example/x?l={LANG}"));
  // A setting the package has texts for.
  SetLanguage(1033);
  EXPECT_EQ(OVI18N::GetLCIDSetting(), 1033u);
  ASSERT_EQ(Util::Boot::InitPlatformI18NConfig(), 1);
  EXPECT_EQ(OVI18N::GetLCID(), 1033u);
  EXPECT_EQ(OVLoadString(u"LOGIN_TITLE", u"platform"), COVStringW(u"Sign in"));
  // A setting without texts falls back to 2052.
  SetLanguage(1041);
  ASSERT_EQ(Util::Boot::InitPlatformI18NConfig(), 1);
  EXPECT_EQ(OVI18N::GetLCID(), 2052u);
  EXPECT_EQ(OVLoadString(u"LOGIN_TITLE", u"platform"), COVStringW(u"登录"));
}

TEST_F(Boot, StepsFailWithoutWhatTheyNeed) {
  // A package without texts for its language.
  std::string bare = root_ + "/bare.zpc";
  mkdir(bare.c_str(), 0755);
  ASSERT_EQ(Util::CoreCenter::InitPlatform(Utf8ToUtf16(bare).c_str()), 1);
  // Mounting succeeds although bare.zpc has no config folder; the lack shows when a file is looked
  // for.
  EXPECT_EQ(Util::Boot::InitPlatformFileSystem(), 1);
  // Not even the fallback 2052 has texts here, so the step reports failure, yet 2052 is still the
  // language in use.
  EXPECT_EQ(Util::Boot::InitPlatformI18NConfig(), 0);
  EXPECT_EQ(OVI18N::GetLCID(), 2052u);
  EXPECT_FALSE(FS::IsFileExist(u"platformconfig:PlatformConfig.xml"));
  // No package at all: no step succeeds and no root stays from before.
  ASSERT_EQ(Util::CoreCenter::InitPlatform(Package().c_str()), 1);
  ASSERT_EQ(Util::Boot::InitPlatformFileSystem(), 1);
  EXPECT_TRUE(FS::IsFileExist(u"platformconfig:PlatformConfig.xml"));
  EXPECT_EQ(Util::CoreCenter::InitPlatform(Utf8ToUtf16(root_ + "/missing.zpc").c_str()), 0);
  EXPECT_EQ(Util::Boot::InitPlatformFileSystem(), 0);
  // The same file was found a moment ago, so its absence shows that the old roots are gone and not
  // merely that the steps returned 0.
  EXPECT_FALSE(FS::IsFileExist(u"platformconfig:PlatformConfig.xml"));
  EXPECT_EQ(Util::Boot::InitPlatformI18NConfig(), 0);
  EXPECT_EQ(Util::Boot::InitPlatformCoreConfig(), 0);
}

TEST_F(Boot, CoreConfigRegistersTheApplicationService) {
  ASSERT_EQ(Util::CoreCenter::InitPlatform(Package().c_str()), 1);
  IOVCore* core = nullptr;
  Util::Core::GetPlatformCore(&core);
  core->Exit();  // no host services left from earlier tests
  ASSERT_EQ(Util::Boot::InitPlatformCoreConfig(), 1);
  IOVAppService* app = nullptr;
  ASSERT_EQ(core->GetService(SID_OVAppService, IID_IOVAppService, reinterpret_cast<void**>(&app)), S_OK);
  // A second call keeps the service that is there.
  ASSERT_EQ(Util::Boot::InitPlatformCoreConfig(), 1);
  IOVAppService* again = nullptr;
  core->GetService(SID_OVAppService, IID_IOVAppService, reinterpret_cast<void**>(&again));
  EXPECT_EQ(again, app);
  // GetService gives out a reference with each call, so both pointers are released although they
  // are equal.
  again->Release();
  app->Release();
  core->Release();
}

// A file that cannot be opened gives an empty string, so a missing log shows up as a failed search
// for its lines.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(Boot, CrashReporterRecordsTheProgram) {
  std::string log = root_ + "/bug.zlg";
  OVLog::SetLogFile(log);
  // The arguments 1, 0 and 2040 become the version 1.0.2040 in the identity, and 2052 its
  // language. The callback is the pointer value -1, not a real function, so it must be accepted
  // without being called.
  EXPECT_TRUE(OVBugReport::InitBugReport(u"Czdrive", u"CirrolaDisk", u"/opt/c/bin/czlogin", u"czlogin", 1, 0, 2040, 1,
                                         1, 2052, 0, reinterpret_cast<OVBugReport::OVBugReportCallback>(-1)));
  OVBugReport::SetBugReportUin(0, 0);
  // The flush has to come before the file is read, or lines still waiting to be written could be
  // missed.
  OVLog::FlushLog();
  EXPECT_EQ(OVBugReport::GetBugReportIdentity(), "Czdrive CirrolaDisk /opt/c/bin/czlogin czlogin 1.0.2040 lcid 2052");
  EXPECT_EQ(OVBugReport::GetBugReportUin(), 0u);
  std::string text = ReadFile(log);
  EXPECT_NE(text.find("L2 [OVBugReport]"), std::string::npos) << text;
  EXPECT_NE(text.find("OVBugReport::InitBugReport: crash reports for Czdrive CirrolaDisk"), std::string::npos) << text;
  EXPECT_NE(text.find("OVBugReport::SetBugReportUin: crash reports name the account 0"), std::string::npos);
  OVLog::SetLogFile("");
}

}  // namespace
