// Fixtures of the login program's tests without a display: the layouts of
// czlogin/res/xtml mounted as "platformxtml:", the package's theme as
// "platformtheme:", a recording renderer, and the UI loop on the test's
// thread where a test needs one.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "gantry/gantry_element.h"
#include "gantry/gantry_testing.h"
#include "mainstay/OVFile.h"
#include "win/utf.h"

namespace czlogin_testing {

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
