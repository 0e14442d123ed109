// Fixtures of the login program's tests without a display: the layouts of
// czlogin/res/xtml mounted as "platformxtml:", the package's theme as
// "platformtheme:", a recording renderer, and the UI loop on the test's
// thread where a test needs one.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "gantry/gantry_element.h"
#include "gantry/gantry_testing.h"
#include "mainstay/OVFile.h"
#include "win/utf.h"

namespace czlogin_testing {

// The whole test program keeps its settings, registry store and logs in a
// temporary home of its own (removed at the end).
class PrivateHome : public ::testing::Environment {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/czlogin-tests-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    const char* vars[][2] = {{"XDG_CONFIG_HOME", "/config"}, {"XDG_DATA_HOME", "/data"},
                             {"XDG_CACHE_HOME", "/cache"},   {"XDG_STATE_HOME", "/state"},
                             {"XDG_RUNTIME_DIR", "/run"},    {"HOME", "/home"}};
    for (auto& v : vars) {
      const std::string dir = root_ + v[1];
      mkdir(dir.c_str(), 0700);
      setenv(v[0], dir.c_str(), 1);
    }
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

 private:
  std::string root_;
};

inline void MountLayouts() {
  FS::MountRoot(u"platformxtml:", LOGIN_LAYOUTS);
  FS::MountRoot(u"platformtheme:", PACKAGE_THEME);
}

inline std::string U8(LPCWSTR s) { return s ? Utf16ToUtf8(s) : std::string(); }

inline std::string NameOf(IGantryElement* e) {
  BSTR n = nullptr;
  e->GetName(&n);
  std::string s = n ? Utf16ToUtf8(n) : std::string();
  SysFreeString(n);
  return s;
}

}  // namespace czlogin_testing
