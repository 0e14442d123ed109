// Application commands through a registered object manager, the system
// name, and hexadecimal text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corekit/service/host_slots.h"
#include "corekit/util/app_helpers.h"
#include "mainstay/OVAppService.h"
#include "win/guid.h"

namespace {

// Checks the helpers from the caller's side: a command sent by InitApp or ActiveApp goes through
// the registered object manager to the application service, which calls the listener, and the
// listener's record is then compared. The manager has to be registered while it is alive and is
// cleared again before it goes out of scope. The version and hexadecimal helpers are called
// without that setup.
struct Command {
  DWORD command;
  std::u16string appName;
};

class Listener : public IOVEventListener {
 public:
  void OnEvent(DWORD eventId, IOVData* params) override {
    COVBSTR name;
    params->GetString("bstrAppName", &name);
    commands.push_back({eventId, name.GetString()});
  }
  std::vector<Command> commands;
};

// The host's object manager, handing out the platform's application service.
class ObjectMgr : public IObjectMgr {
 public:
  ObjectMgr() { Util::Core::CreateAppService(&service); }
  ~ObjectMgr() { service->Release(); }
  // The caller receives a counted reference and must release it; the manager keeps its own until
  // its destructor. Another id gives null and E_FAIL.
  HRESULT GetService(REFGUID id, void** ppv) override {
    *ppv = nullptr;
    if (!(id == SID_OVAppService)) return E_FAIL;
    service->AddRef();
    *ppv = service;
    return S_OK;
  }
  IOVAppService* service = nullptr;
};

TEST(AppHelpers, CommandsReachTheApplicationService) {
  EXPECT_EQ(CZUtil::App::InitApp(u"Disk"), 1);  // no object manager yet
  ObjectMgr mgr;
  Listener listener;
  mgr.service->AddListener(16777219, &listener);
  mgr.service->AddListener(16777218, &listener);
  Kore::SetObjectMgr(&mgr);
  // The result is 1 with or without a manager, so only the listener's record shows that a command
  // arrived.
  EXPECT_EQ(CZUtil::App::InitApp(u"Disk"), 1);
  EXPECT_EQ(CZUtil::App::ActiveApp(u"Player"), 1);
  Kore::SetObjectMgr(nullptr);
  ASSERT_EQ(listener.commands.size(), 2u);
  EXPECT_EQ(listener.commands[0].command, 16777219u);
  EXPECT_EQ(listener.commands[0].appName, u"Disk");
  EXPECT_EQ(listener.commands[1].command, 16777218u);
  EXPECT_EQ(listener.commands[1].appName, u"Player");
  mgr.service->RemoveListener(16777219, &listener);
  mgr.service->RemoveListener(16777218, &listener);
}

TEST(AppHelpers, NoWindowsVersionHere) {
  EXPECT_TRUE(CZUtil::OS::GetOSVersion().IsEmpty());
  EXPECT_TRUE(CZUtil::OS::GetOSVersionA().IsEmpty());
}

TEST(AppHelpers, Bin2Hex) {
  // The length is passed because a C string would end at the leading zero byte; three bytes give
  // six upper-case digits.
  EXPECT_EQ(CZUtil::HEXS::bin2hex(std::string("\x00\xAB\x7F", 3)), "00AB7F");
  EXPECT_EQ(CZUtil::HEXS::bin2hex("\n"), "0A");
  EXPECT_EQ(CZUtil::HEXS::bin2hex(""), "");
  CZUtil::HEXS::LogToFile(u"a line for the log");
}

}  // namespace
