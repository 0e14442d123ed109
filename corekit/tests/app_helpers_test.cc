// Application commands through a registered object manager, the system
// name, and hexadecimal text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corekit/service/host_slots.h"
#include "corekit/util/app_helpers.h"
#include "win/guid.h"

namespace {

struct Command {
  DWORD command;
  std::u16string appName;
};

class AppService : public IOVApplication {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT ExecuteCommand(DWORD command, IOVData* params) override {
    COVBSTR name;
    params->GetString("bstrAppName", &name);
    commands.push_back({command, name.GetString()});
    return E_FAIL;  // not looked at
  }
  ULONG refs = 1;
  std::vector<Command> commands;
};

class ObjectMgr : public IObjectMgr {
 public:
  HRESULT GetService(REFGUID id, void** ppv) override {
    *ppv = nullptr;
    if (!(id == SID_OVApplication)) return E_FAIL;
    service.AddRef();
    *ppv = static_cast<IOVApplication*>(&service);
    return S_OK;
  }
  AppService service;
};

TEST(AppHelpers, CommandsReachTheApplicationService) {
  EXPECT_EQ(CZUtil::App::InitApp(u"Disk"), 1);  // no object manager yet
  ObjectMgr mgr;
  Kore::SetObjectMgr(&mgr);
  EXPECT_EQ(CZUtil::App::InitApp(u"Disk"), 1);
  EXPECT_EQ(CZUtil::App::ActiveApp(u"Player"), 1);
  Kore::SetObjectMgr(nullptr);
  ASSERT_EQ(mgr.service.commands.size(), 2u);
  EXPECT_EQ(mgr.service.commands[0].command, 16777219u);
  EXPECT_EQ(mgr.service.commands[0].appName, u"Disk");
  EXPECT_EQ(mgr.service.commands[1].command, 16777218u);
  EXPECT_EQ(mgr.service.commands[1].appName, u"Player");
  EXPECT_EQ(mgr.service.refs, 1u);  // every reference given back
}

TEST(AppHelpers, NoWindowsVersionHere) {
  EXPECT_TRUE(CZUtil::OS::GetOSVersion().IsEmpty());
  EXPECT_TRUE(CZUtil::OS::GetOSVersionA().IsEmpty());
}

TEST(AppHelpers, Bin2Hex) {
  EXPECT_EQ(CZUtil::HEXS::bin2hex(std::string("\x00\xAB\x7F", 3)), "00AB7F");
  EXPECT_EQ(CZUtil::HEXS::bin2hex("\n"), "0A");
  EXPECT_EQ(CZUtil::HEXS::bin2hex(""), "");
  CZUtil::HEXS::LogToFile(u"a line for the log");
}

}  // namespace
