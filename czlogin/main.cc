// The login program czlogin: started by the desktop client with a start
// command ("install", "reinstall", "uninstall", "switch") and a parameter;
// --help says what it is and what it reads. The exit status is the low eight
// bits of CAppModule::Main's result (0 after a normal run, also when SIGTERM,
// SIGINT or SIGHUP ended it; 5 for E_FAIL when the platform bootstrap failed, as
// without a display).
#include "czlogin/app/login_app_hooks.h"
#include "czlogin/app/login_program.h"

int main(int argc, char** argv) {
  CLoginAppHooks hooks;
  return RunLoginProgram(argc, argv, &hooks);
}
