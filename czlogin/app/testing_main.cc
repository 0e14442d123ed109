// czlogin_testing: the login program with its test commands
// (test_commands.h, CZLOGIN_TEST_COMMANDS) and the GUI framework's test hook
// (GANTRY_TEST_HOOK), for the tests only. Everything else is czlogin.
#include "czlogin/app/login_app_hooks.h"
#include "czlogin/app/login_program.h"
#include "czlogin/app/test_commands.h"

namespace {

class CTestingLoginHooks : public CLoginAppHooks {
 public:
  void BeforeLoopRuns() override {
    CLoginAppHooks::BeforeLoopRuns();
    TestCommands::StartIfEnabled();
  }
  void AfterLoop() override {
    TestCommands::Stop();
    CLoginAppHooks::AfterLoop();
  }
};

}  // namespace

int main(int argc, char** argv) {
  CTestingLoginHooks hooks;
  return RunLoginProgram(argc, argv, &hooks);
}
