// cirrolacine: the video player the desktop client starts (no arguments) and
// drives over its channel. --help says what it is and what it reads; any
// other argument is a mistake, said in one line (exit status 2). The exit
// status of a run: 0 after a normal end (an exit request, a closed window,
// SIGTERM or SIGINT), 5 for E_FAIL when the platform bootstrap failed, as
// without a display.
#include <errno.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "mainstay/OVLog.h"
#include "player_app.h"
#include "win/shell_folders.h"

namespace {

void PrintHelp() {
  const std::string config = SpecialFolderPath(CSIDL_APPDATA);
  std::printf(
      "cirrolacine is the video player of the Cirrola desktop client. The desktop client starts it without "
      "arguments and drives it over a private channel, handing over its token in CIRROLA_DUCT_TOKEN and the "
      "connection in CIRROLA_DUCT_FD: it plays one cloud video at a time in its window, fetched through a "
      "local relay on 127.0.0.1, and remembers where each video was left; started by hand it has no channel, "
      "shows its empty window and waits until it is ended (Ctrl-C). It reads DISPLAY (the X display of its "
      "window), XDG_CONFIG_HOME (its settings, play positions and log; ~/.config when unset), XDG_RUNTIME_DIR "
      "(the channel's folder), CIRROLA_PLATFORM_PACKAGE and CIRROLA_TEXTS_DIR (its layouts and texts; by "
      "default beside the program) and SSL_CERT_FILE and SSL_CERT_DIR (the authorities the relay trusts, "
      "else the system's). Its log goes to %s (level and size in %s/Orvane/CirrolaDisk/log.ini).\n",
      OVLog::GetLogFile().c_str(), config.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2) {
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
      PrintHelp();
      return 0;
    }
    std::fprintf(stderr, "%s: unexpected argument \"%s\": the player takes none (see %s --help)\n",
                 program_invocation_short_name, argv[1], program_invocation_short_name);
    return 2;
  }
  return RunPlayer();
}
