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
#include "temp_folder.h"

namespace czlogin_testing {

// The whole test program keeps its settings, registry store and logs in a
// temporary home of its own (removed at the end).
class PrivateHome : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = cirrola_testing::MakeTempFolder("czlogin-tests-");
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

// A string an element hands out, as UTF-8 (the string is freed).
inline std::string TakeU8(BSTR b) {
  std::string s = b ? Utf16ToUtf8(b) : std::string();
  SysFreeString(b);
  return s;
}

// An element's name, text, state and attribute as UTF-8.
inline std::string NameOf(IGantryElement* e) {
  BSTR b = nullptr;
  e->GetName(&b);
  return TakeU8(b);
}
inline std::string Text(IGantryElement* e) {
  BSTR b = nullptr;
  e->GetText(&b);
  return TakeU8(b);
}
inline std::string State(IGantryElement* e) {
  BSTR b = nullptr;
  e->GetState(&b);
  return TakeU8(b);
}
inline std::string Attr(IGantryElement* e, LPCWSTR name) {
  BSTR b = nullptr;
  e->GetAttribute(name, &b);
  return TakeU8(b);
}

}  // namespace czlogin_testing
