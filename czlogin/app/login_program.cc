/*
 * Answers a help request by itself; otherwise it builds the module on the caller's hooks and runs
 * it to its end. The order counts: the boot calls are installed before the module exists, and the
 * hooks are given the module before Main, whose steps call back into them.
 */
#include "czlogin/app/login_program.h"

#include <errno.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "czlogin/base/gantry_boot/gantry_boot_calls.h"
#include "mainstay/OVLog.h"
#include "win/shell_folders.h"

namespace {

void PrintHelp() {
  const std::string config = SpecialFolderPath(CSIDL_APPDATA);
  std::printf(
      "czlogin is the login window of the Cirrola desktop client. The desktop client starts it with a start "
      "command and a parameter (\"install\", \"reinstall\" and \"uninstall\" set the start-up mode without a "
      "window, \"switch\" signs in with the remembered account, any other word starts as without one) and talks "
      "to it over a private channel, handing over its token in CIRROLA_DUCT_TOKEN and the connection in "
      "CIRROLA_DUCT_FD; started by hand it has no channel and waits until it is ended (Ctrl-C). It reads DISPLAY "
      "(the X display of its window), Env_UpLoad_FilePath (the parameter when none is given; emptied once "
      "read), XDG_CONFIG_HOME (its settings, accounts and log; ~/.config when unset), XDG_RUNTIME_DIR (the "
      "channel's folder), CIRROLA_PLATFORM_PACKAGE and CIRROLA_TEXTS_DIR (its layouts and texts; by default "
      "beside the program). Its log goes to %s (level and size in %s/Orvane/CirrolaDisk/log.ini).\n",
      OVLog::GetLogFile().c_str(), config.c_str());
}

}  // namespace

int RunLoginProgram(int argc, char** argv, CLoginAppHooks* hooks) {
  // Only the first argument is looked at here: "czlogin switch --help" starts normally, with
  // "switch" as the start command and "--help" as its parameter.
  if (argc >= 2 && argv[1]) {
    const char* first = argv[1];
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0) {
      PrintHelp();
      return 0;
    }
    // Any start command is taken (one without an effect starts as without
    // one); an option is a mistake of whoever typed it.
    if (first[0] == '-')
      std::fprintf(stderr, "%s: unknown option \"%s\": starting without a start command (see %s --help)\n",
                   program_invocation_short_name, first, program_invocation_short_name);
  }
  GantryBoot::InstallGantryBootCalls();
  // The module is a local, so the pointer the hooks receive on the next line is valid only until
  // this function returns.
  CAppModule module(hooks);
  hooks->SetModule(&module);
  return module.Main(argc, argv);
}
