// The login program czlogin: started by the desktop client with a start
// command ("install", "reinstall", "uninstall", "switch") and a parameter.
// The exit status is the low eight bits of CAppModule::Main's result (0
// after a normal run, 5 for E_FAIL when the platform bootstrap failed).
#include "czlogin/app/login_app_hooks.h"
#include "czlogin/base/gantry_boot/gantry_boot_calls.h"

int main(int argc, char** argv) {
  GantryBoot::InstallGantryBootCalls();
  CLoginAppHooks hooks;
  CAppModule module(&hooks);
  hooks.SetModule(&module);
  return module.Main(argc, argv);
}
