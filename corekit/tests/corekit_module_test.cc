// The library as an in-process COM module: loaded and released through
// Kore::CreateObjectFromFile / Kore::FreeComLibrary, registered through its
// own exports, and the registration read back by another process (the
// registry stand-in's helper program).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "corekit/init/corekit_module.h"
#include "corekit/service/object_creation.h"
#include "temp_folder.h"
#include "win/com.h"
#include "win/utf.h"

namespace {

const std::u16string kCorekit = Utf8ToUtf16(COREKIT_LIB);
const std::string kLibIdKey = "Software\\Classes\\TypeLib\\{72044C2E-1F84-4EB8-8BC0-E11E34F09228}";

// A value as another process of the user reads it ("missing" when absent).
std::string ReadElsewhere(const std::string& key, const std::string& name) {
  const std::string cmd = std::string(WIN_TEST_HELPER) + " get '" + key + "' '" + name + "'";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string Folder(const std::string& path) { return path.substr(0, path.rfind('/')); }

class CorekitModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = cirrola_testing::MakeTempFolder("corekit-module-");
    const char* old = getenv("XDG_CONFIG_HOME");
    hadConfig_ = old != nullptr;
    if (old) oldConfig_ = old;
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    if (hadConfig_) setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    std::system(("rm -rf '" + root_ + "'").c_str());
  }
  std::string root_, oldConfig_;
  bool hadConfig_ = false;
};

}  // namespace

TEST_F(CorekitModuleTest, RegistrationWritesTheTypeLibraryOnlyAndIsUndone) {
  struct Value {
    std::string key, name, want;
  };
  const std::string version = kLibIdKey + "\\1.0";
  const Value values[] = {
      {version, "", "CorekitLib"},
      {version + "\\FLAGS", "", "0"},
      {version + "\\HELPDIR", "", Folder(COREKIT_LIB)},
      {version + "\\0\\linux64", "", COREKIT_LIB},
  };
  // What regsvr32 does: load the library and call its DllRegisterServer.
  ASSERT_EQ(RegisterServerLibrary(kCorekit.c_str()), S_OK);
  for (const Value& v : values) EXPECT_EQ(ReadElsewhere(v.key, v.name), v.want) << v.key;

  // Another version of the library registered by someone else stays.
  ASSERT_EQ(std::system((std::string(WIN_TEST_HELPER) + " set-string '" + kLibIdKey + "\\2.0' '' Other").c_str()), 0);
  ASSERT_EQ(UnregisterServerLibrary(kCorekit.c_str()), S_OK);
  for (const Value& v : values) EXPECT_EQ(ReadElsewhere(v.key, v.name), "missing") << v.key;
  EXPECT_EQ(ReadElsewhere(kLibIdKey + "\\2.0", ""), "Other");

  // DllInstall registers and unregisters the same way ("user" changes
  // nothing: the store's classes are the user's).
  for (LPCWSTR cmdLine : {static_cast<LPCWSTR>(nullptr), static_cast<LPCWSTR>(u"user")}) {
    ASSERT_EQ(DllInstall(TRUE, cmdLine), S_OK);
    EXPECT_EQ(ReadElsewhere(version + "\\0\\linux64", ""), COREKIT_LIB);
    ASSERT_EQ(DllInstall(FALSE, cmdLine), S_OK);
    EXPECT_EQ(ReadElsewhere(version, ""), "missing");
  }
  // Unregistering what is not registered is no failure.
  EXPECT_EQ(DllUnregisterServer(), S_OK);
}

TEST_F(CorekitModuleTest, LoadersSeeAModuleWithoutClassesThatMayUnloadWhenUnlocked) {
  const GUID anyClass = CCorekitModule::kLibId;
  void* object = reinterpret_cast<void*>(1);
  // The module offers no class: no factory comes back.
  EXPECT_EQ(Kore::CreateObjectFromFile(kCorekit.c_str(), anyClass, IID_IUnknown, &object), E_FAIL);
  EXPECT_EQ(object, nullptr);
  void* factory = reinterpret_cast<void*>(1);
  EXPECT_EQ(DllGetClassObject(anyClass, IID_IClassFactory, &factory), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(factory, nullptr);
  EXPECT_EQ(DllGetClassObject(anyClass, IID_IClassFactory, nullptr), E_POINTER);

  // A loader's own reference; FreeComLibrary gives it back only when the
  // module allows it.
  HMODULE lib = CoLoadLibrary(kCorekit.c_str(), TRUE);
  ASSERT_NE(lib, nullptr);
  struct Case {
    int locks;
    HRESULT canUnload, free;
  } cases[] = {{1, S_FALSE, S_FALSE}, {2, S_FALSE, S_FALSE}, {0, S_OK, S_OK}};
  CCorekitModule& module = CCorekitModule::Get();
  for (const Case& c : cases) {
    while (module.GetLockCount() < c.locks) module.Lock();
    while (module.GetLockCount() > c.locks) module.Unlock();
    EXPECT_EQ(DllCanUnloadNow(), c.canUnload) << c.locks;
    EXPECT_EQ(Kore::FreeComLibrary(kCorekit.c_str()), c.free) << c.locks;
  }
  // The program links the library, so it stays loaded after the loader's
  // reference is gone.
  EXPECT_NE(GetModuleHandleW(kCorekit.c_str()), nullptr);
}
