/*
 * Tests COM activation and module loading against a real server library, whose path comes from
 * WIN_TEST_SERVER. The Com tests steer creation through the registry: first with no entry, then
 * with the entries made by registering the library, then with hand-written ones that name unusable
 * libraries. The Modules test checks handles, exports and paths by calling the loader functions
 * directly.
 */
#include <gtest/gtest.h>

#include "test_env.h"
#include "win/com.h"
#include "win/registry.h"
#include "win/utf.h"

// The test server's interface (outside the anonymous namespace: its
// implementation lives in the server library).
struct ITestCounter : IUnknown {
  // Called through the vtable across the library boundary, so its place and signature must match
  // the server's.
  virtual int Next() = 0;
};

namespace {

const CLSID CLSID_TestCounter = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
const IID IID_ITestCounter = {0xAAAAAAAA, 0xBBBB, 0xCCCC, {0xDD, 0xDD, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}};
class Com : public TempXdg {};

TEST_F(Com, UnregisteredClassIsReported) {
  // Starts non-null so that the check below proves a failed creation clears the pointer.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(p, nullptr);
}

TEST_F(Com, SelfRegistrationThenCreation) {
  std::u16string path = Utf8ToUtf16(WIN_TEST_SERVER);
  ASSERT_EQ(RegisterServerLibrary(path.c_str()), S_OK);

  // The registration is in the store, with the library's full path.
  HKEY k;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32",
                          0, KEY_READ, &k), 0);
  char16_t buf[1024] = {};
  // Holds back one zeroed character, so buf stays terminated whatever is stored.
  DWORD size = sizeof buf - 2;
  ASSERT_EQ(RegQueryValueExW(k, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size), 0);
  RegCloseKey(k);
  EXPECT_EQ(Utf16ToUtf8(buf), WIN_TEST_SERVER);

  CLSID byProgId;
  ASSERT_EQ(CLSIDFromProgID(u"Test.Counter.1", &byProgId), S_OK);
  EXPECT_EQ(byProgId, CLSID_TestCounter);

  ITestCounter* c = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter,
                             reinterpret_cast<void**>(&c)), S_OK);
  ASSERT_NE(c, nullptr);
  // Getting 1 and then 2 shows that both calls reach one object that keeps its count.
  EXPECT_EQ(c->Next(), 1);
  EXPECT_EQ(c->Next(), 2);
  c->Release();

  void* p = nullptr;
  // An id the server does not offer: the class is found, but the interface is refused.
  const IID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, other, &p), E_NOINTERFACE);

  ASSERT_EQ(UnregisterServerLibrary(path.c_str()), S_OK);
  // The same result as before registration, so the entry that creation looks up is gone.
  EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
            REGDB_E_CLASSNOTREG);
}

TEST_F(Com, MissingLibraryAndMissingExports) {
  HKEY k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32",
                            0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), 0);
  std::u16string missing = u"/nonexistent/libnothing.so";
  // The size is in bytes and includes the terminator, hence the + 1 and the factor 2.
  RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(missing.c_str()),
                 (missing.size() + 1) * 2);
  void* p;
  EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, 1, IID_IUnknown, &p), CO_E_DLLNOTFOUND);
  // A real library without DllGetClassObject.
  std::u16string libc = u"libm.so.6";
  // Overwrites the same default value, so the next creation tries this library instead.
  RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(libc.c_str()), (libc.size() + 1) * 2);
  RegCloseKey(k);
  EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, 1, IID_IUnknown, &p), CO_E_ERRORINDLL);
  EXPECT_EQ(RegisterServerLibrary(u"/nonexistent/libnothing.so"), CO_E_DLLNOTFOUND);
}

TEST(Modules, HandlesAndPaths) {
  std::u16string path = Utf8ToUtf16(WIN_TEST_SERVER);
  EXPECT_EQ(GetModuleHandleW(u"/nonexistent/libnothing.so"), nullptr);
  EXPECT_EQ(GetModuleHandleW(u""), nullptr);
  HMODULE m = LoadLibraryW(path.c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetModuleHandleW(path.c_str()), m);
  EXPECT_NE(GetProcAddress(m, "DllCanUnloadNow"), nullptr);
  EXPECT_EQ(GetProcAddress(m, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  WCHAR buf[1024];
  ASSERT_GT(GetModuleFileNameW(m, buf, 1024), 0u);
  EXPECT_EQ(Utf16ToUtf8(buf), WIN_TEST_SERVER);
  // A null module stands for the running program. Its path must contain win_tests, so renaming the
  // test binary breaks the next check.
  ASSERT_GT(GetModuleFileNameW(nullptr, buf, 1024), 0u);
  EXPECT_NE(Utf16ToUtf8(buf).find("win_tests"), std::string::npos);
  EXPECT_TRUE(FreeLibrary(m));
}

}  // namespace
