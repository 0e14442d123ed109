#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <thread>
#include <vector>

#include "run_helper.h"
#include "test_env.h"
#include "win/registry.h"
#include "win/utf.h"

namespace {

class Registry : public TempXdg {};

LONG SetDword(HKEY root, const char16_t* path, const char16_t* name, DWORD v) {
  HKEY k;
  LONG rc = RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr);
  if (rc) return rc;
  rc = RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
  RegCloseKey(k);
  return rc;
}

LONG SetString(HKEY root, const char16_t* path, const char16_t* name, const std::u16string& v) {
  HKEY k;
  LONG rc = RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr);
  if (rc) return rc;
  rc = RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                      static_cast<DWORD>((v.size() + 1) * 2));
  RegCloseKey(k);
  return rc;
}

bool GetDword(HKEY root, const char16_t* path, const char16_t* name, DWORD* out) {
  HKEY k;
  if (RegOpenKeyExW(root, path, 0, KEY_READ, &k)) return false;
  DWORD type = 0, size = 4;
  LONG rc = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &size);
  RegCloseKey(k);
  return rc == ERROR_SUCCESS && type == REG_DWORD && size == 4;
}

std::u16string GetString(HKEY root, const char16_t* path, const char16_t* name) {
  HKEY k;
  if (RegOpenKeyExW(root, path, 0, KEY_READ, &k)) return u"<no key>";
  char16_t buf[512] = {};
  DWORD size = sizeof buf - 2, type = 0;
  LONG rc = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(k);
  return rc == ERROR_SUCCESS ? std::u16string(buf) : u"<no value>";
}

TEST_F(Registry, CreateWriteReadAndCaseInsensitiveNames) {
  ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane\\CirrolaDisk", u"Provider", 7), 0);
  DWORD v = 0;
  EXPECT_TRUE(GetDword(HKEY_CURRENT_USER, u"software\\orvane\\cirroladisk", u"PROVIDER", &v));
  EXPECT_EQ(v, 7u);
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane", u"Text", u"中文 ✓ 𝄞"), 0);
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane", u"text"), u"中文 ✓ 𝄞");
  // The default value (null name) is a value of its own.
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane", nullptr, u"default"), 0);
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane", nullptr), u"default");
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane", u"Text"), u"中文 ✓ 𝄞");
}

TEST_F(Registry, MissingKeysAndValuesAndShortBuffers) {
  HKEY k;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Nope", 0, KEY_READ, &k), (LONG)ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(k, nullptr);
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, u"A", u"s", u"0123456789"), 0);
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"A", 0, KEY_READ, &k), 0);
  DWORD type, size = 0;
  EXPECT_EQ(RegQueryValueExW(k, u"missing", nullptr, &type, nullptr, &size), (LONG)ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExW(k, u"s", nullptr, &type, nullptr, &size), 0);
  EXPECT_EQ(size, 22u);
  BYTE small[4];
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExW(k, u"s", nullptr, &type, small, &size), (LONG)ERROR_MORE_DATA);
  EXPECT_EQ(size, 22u);
  RegCloseKey(k);
}

TEST_F(Registry, EnumerationDeletionAndDeletedHandles) {
  ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"R\\b", u"x", 1), 0);
  ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"R\\a\\deep", u"y", 2), 0);
  ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"R", u"second", 2), 0);
  ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"R", u"first", 1), 0);
  HKEY r;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"R", 0, KEY_READ, &r), 0);
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    char16_t name[256];
    DWORD cch = 256;
    if (RegEnumKeyExW(r, i, name, &cch, nullptr, nullptr, nullptr, nullptr)) break;
    names.push_back(Utf16ToUtf8(name));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  names.clear();
  for (DWORD i = 0;; ++i) {
    char16_t name[256];
    DWORD cch = 256;
    if (RegEnumValueW(r, i, name, &cch, nullptr, nullptr, nullptr, nullptr)) break;
    names.push_back(Utf16ToUtf8(name));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"second", "first"}));
  DWORD subkeys = 0, values = 0;
  EXPECT_EQ(RegQueryInfoKeyW(r, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                             nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(subkeys, 2u);
  EXPECT_EQ(values, 2u);

  // A key with subkeys is not deleted alone; the tree is.
  EXPECT_EQ(RegDeleteKeyW(r, u"a"), (LONG)ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueW(r, u"first"), 0);
  EXPECT_EQ(RegDeleteValueW(r, u"first"), (LONG)ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u"R"), 0);
  DWORD v = 1;
  EXPECT_EQ(RegSetValueExW(r, u"z", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), (LONG)ERROR_KEY_DELETED);
  RegCloseKey(r);
  HKEY k;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"R\\a\\deep", 0, KEY_READ, &k), (LONG)ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, ClassesRootIsUnderTheUsersClasses) {
  ASSERT_EQ(SetString(HKEY_CLASSES_ROOT, u"CLSID\\{X}", nullptr, u"desc"), 0);
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Software\\Classes\\CLSID\\{X}", nullptr), u"desc");
  // HKEY_LOCAL_MACHINE is a store of its own.
  ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Orvane", u"Provider", 3), 0);
  DWORD v;
  EXPECT_FALSE(GetDword(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane", u"Provider", &v));
  EXPECT_TRUE(GetDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Orvane", u"Provider", &v));
  EXPECT_EQ(v, 3u);
}

TEST_F(Registry, ValuesSurviveTheProcessAndAreSeenByOthers) {
  int rc;
  RunHelper("set-dword 'SOFTWARE\\Orvane\\CirrolaDisk' Provider 42", &rc);
  ASSERT_EQ(rc, 0);
  RunHelper("set-string 'SOFTWARE\\Orvane\\CirrolaDisk' Name 'text with spaces %and [brackets]'", &rc);
  ASSERT_EQ(rc, 0);
  DWORD v = 0;
  EXPECT_TRUE(GetDword(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane\\CirrolaDisk", u"Provider", &v));
  EXPECT_EQ(v, 42u);
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane\\CirrolaDisk", u"Name"),
            u"text with spaces %and [brackets]");
  // This process writes; a new process reads.
  ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane\\CirrolaDisk", u"Provider", 43), 0);
  EXPECT_EQ(RunHelper("get 'SOFTWARE\\Orvane\\CirrolaDisk' Provider"), "43");
  // Another process changes a value this process has cached.
  RunHelper("set-dword 'SOFTWARE\\Orvane\\CirrolaDisk' Provider 44", &rc);
  EXPECT_TRUE(GetDword(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane\\CirrolaDisk", u"Provider", &v));
  EXPECT_EQ(v, 44u);
}

TEST_F(Registry, ConcurrentWritersFromSeveralProcessesLoseNothing) {
  std::vector<std::thread> threads;
  for (int p = 0; p < 4; ++p) {
    threads.emplace_back([p] {
      for (int i = 0; i < 5; ++i) {
        RunHelper("set-dword Conc v" + std::to_string(p) + "_" + std::to_string(i) + " " +
                  std::to_string(p * 100 + i));
      }
    });
  }
  for (int i = 0; i < 20; ++i) SetDword(HKEY_CURRENT_USER, u"Conc", (u"self" + Utf8ToUtf16(std::to_string(i))).c_str(), i);
  for (auto& t : threads) t.join();
  HKEY k;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Conc", 0, KEY_READ, &k), 0);
  DWORD values = 0;
  RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                   nullptr, nullptr, nullptr);
  RegCloseKey(k);
  EXPECT_EQ(values, 40u);
  DWORD v;
  EXPECT_TRUE(GetDword(HKEY_CURRENT_USER, u"Conc", u"v3_4", &v));
  EXPECT_EQ(v, 304u);
}

TEST_F(Registry, VolatileKeysLiveInTheRuntimeFolder) {
  ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane\\CirrolaDisk", u"Provider", 1), 0);
  int rc;
  RunHelper("create-volatile 'SOFTWARE\\Orvane\\CirrolaDisk\\RunFirstly'", &rc);
  ASSERT_EQ(rc, 0);
  HKEY k;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane\\CirrolaDisk\\RunFirstly", 0,
                          KEY_READ, &k), 0);
  // A persistent child under a volatile key is refused.
  HKEY child;
  EXPECT_EQ(RegCreateKeyExW(k, u"child", 0, nullptr, 0, KEY_WRITE, nullptr, &child, nullptr),
            (LONG)ERROR_CHILD_MUST_BE_VOLATILE);
  RegCloseKey(k);
  // The session ends: the runtime folder is emptied.
  std::string cmd = "rm -rf '" + root_ + "/run'/*";
  ASSERT_EQ(system(cmd.c_str()), 0);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane\\CirrolaDisk\\RunFirstly", 0,
                          KEY_READ, &k), (LONG)ERROR_FILE_NOT_FOUND);
  // Its persistent parents stay.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane\\CirrolaDisk", 0, KEY_READ, &k), 0);
  RegCloseKey(k);
}

TEST_F(Registry, UnwritableStoreReportsAccessDenied) {
  std::string cfg = root_ + "/config";
  ASSERT_EQ(system(("mkdir -p '" + cfg + "' && touch '" + cfg + "/cirrola'").c_str()), 0);
  HKEY k;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"X", 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
            (LONG)ERROR_ACCESS_DENIED);
}

}  // namespace
