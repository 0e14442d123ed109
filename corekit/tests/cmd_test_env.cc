// One set of temporary XDG folders for the whole test program, made before
// any folder is read and removed at its end, so that nothing reaches the
// user's own folders or the shared temporary folder (tests that need a
// fresh store set their own).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "temp_folder.h"

namespace {
struct ProcessXdg {
  std::string root;
  ProcessXdg() {
    // A child started by a test keeps the folders its parent gave it.
    if (getenv("COREKIT_CMD_TESTS_XDG")) return;
    root = cirrola_testing::MakeTempFolder("corekit_cmd_tests_");
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
      const std::string dir = root + "/" + v;
      mkdir(dir.c_str(), 0700);
      setenv(v, dir.c_str(), 1);
    }
    // The temporary folder too: compressed pictures land below it.
    const std::string tmp = root + "/tmp";
    mkdir(tmp.c_str(), 0700);
    setenv("TMPDIR", tmp.c_str(), 1);
    setenv("COREKIT_CMD_TESTS_XDG", root.c_str(), 1);
  }
  ~ProcessXdg() {
    if (!root.empty()) std::system(("rm -rf '" + root + "'").c_str());
  }
};
ProcessXdg g_processXdg;
}  // namespace
