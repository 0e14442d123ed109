// The library registers itself as a COM module with no classes.
#include <dlfcn.h>

#include <string>

#include "tablestore/tests/test_env.h"
#include "win/com.h"
#include "win/registry.h"

namespace {
// Tests the module's registry entries and its exported COM functions. Registration is driven once
// through the server library helpers and once through DllInstall, and KeyExists then looks under
// HKEY_CLASSES_ROOT for the keys that should have appeared or gone. It closes the key it opens,
// and reports any failure to open as absent.
bool KeyExists(const char16_t* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}
}  // namespace

class ModuleTest : public TablestoreTest {};

TEST_F(ModuleTest, RegistersAndUnregistersItself) {
  std::u16string lib = COVStringW(UTF8, TABLESTORE_LIBRARY).str();
  ASSERT_EQ(RegisterServerLibrary(lib.c_str()), S_OK);
  EXPECT_TRUE(KeyExists(u"AppID\\{5AE75C56-41F2-482C-AD0A-4DD604AE0FA3}"));
  EXPECT_TRUE(KeyExists(u"TypeLib\\TablestoreLib\\1.0\\0\\linux64"));
  // Each test removes what it registered, so no keys are left for the next one.
  ASSERT_EQ(UnregisterServerLibrary(lib.c_str()), S_OK);
  EXPECT_FALSE(KeyExists(u"TypeLib\\TablestoreLib"));
  EXPECT_FALSE(KeyExists(u"AppID\\{5AE75C56-41F2-482C-AD0A-4DD604AE0FA3}"));
}

TEST_F(ModuleTest, NoClassIsAvailable) {
  void* handle = dlopen(TABLESTORE_LIBRARY, RTLD_NOW);
  ASSERT_NE(handle, nullptr);
  auto get = reinterpret_cast<PFN_DllGetClassObject>(dlsym(handle, "DllGetClassObject"));
  auto unload = reinterpret_cast<PFN_DllCanUnloadNow>(dlsym(handle, "DllCanUnloadNow"));
  auto install = reinterpret_cast<HRESULT (*)(BOOL, LPCWSTR)>(dlsym(handle, "DllInstall"));
  ASSERT_TRUE(get && unload && install);
  // Starts as a non-null value so that the check below can tell whether the failed call reset it
  // to null.
  void* obj = reinterpret_cast<void*>(1);
  CLSID any = {};
  EXPECT_EQ(get(any, IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(get(any, IID_IUnknown, &obj), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(unload(), S_OK);
  EXPECT_EQ(install(TRUE, u"USER"), S_OK);
  EXPECT_TRUE(KeyExists(u"TypeLib\\TablestoreLib"));
  // The argument is accepted in either case: "USER" installed and "user" removes.
  EXPECT_EQ(install(FALSE, u"user"), S_OK);
  EXPECT_FALSE(KeyExists(u"TypeLib\\TablestoreLib"));
  dlclose(handle);
}
