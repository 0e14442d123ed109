#include "czlogin/app/login_program.h"

#include "czlogin/base/gantry_boot/gantry_boot_calls.h"

int RunLoginProgram(int argc, char** argv, CLoginAppHooks* hooks) {
  GantryBoot::InstallGantryBootCalls();
  CAppModule module(hooks);
  hooks->SetModule(&module);
  return module.Main(argc, argv);
}
