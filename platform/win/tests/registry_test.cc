/*
 * Exercises the registry calls against a store kept in files under a temporary folder. Values
 * written by this process are read back by a helper process and the other way round, and the files
 * are emptied, blocked or damaged to see what the calls then return. The small helpers at the top
 * open or create a key, do one operation and close it, so a check made through them rests on the
 * path and not on a handle left open. RunHelper starts a new process for each command, so what it
 * prints cannot come from this process's cache.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <thread>
#include <vector>

#include "run_helper.h"
#include "sync_fault.h"
#include "test_env.h"
#include "win/registry.h"
#include "win/utf.h"

namespace {

// Gives the tests their suite name; root_, which they build paths from, comes from TempXdg.
class Registry : public TempXdg {};

// Creates the key if it is missing, then writes the value. The first failing code is returned
// unchanged, so a test can compare it with a code such as ERROR_ACCESS_DENIED.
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
  // The size is in bytes and includes the terminating null: ten characters give (10 + 1) * 2 = 22,
  // the size a later test expects back.
  rc = RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                      static_cast<DWORD>((v.size() + 1) * 2));
  RegCloseKey(k);
  return rc;
}

// False covers a missing key, a missing value, another type and another length alike. When the key
// cannot be opened, *out is left untouched.
bool GetDword(HKEY root, const char16_t* path, const char16_t* name, DWORD* out) {
  HKEY k;
  if (RegOpenKeyExW(root, path, 0, KEY_READ, &k)) return false;
  DWORD type = 0, size = 4;
  LONG rc = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &size);
  RegCloseKey(k);
  return rc == ERROR_SUCCESS && type == REG_DWORD && size == 4;
}

// Failures come back as marker texts, so a failed comparison shows whether the key or the value
// was missing. The type is not checked.
std::u16string GetString(HKEY root, const char16_t* path, const char16_t* name) {
  HKEY k;
  if (RegOpenKeyExW(root, path, 0, KEY_READ, &k)) return u"<no key>";
  char16_t buf[512] = {};
  // Holding back two bytes keeps the last char16_t of the zeroed buffer null, so the text ends
  // even if it was stored without a terminator. Longer data than the remaining 1022 bytes is
  // reported as "<no value>".
  DWORD size = sizeof buf - 2, type = 0;
  LONG rc = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(k);
  return rc == ERROR_SUCCESS ? std::u16string(buf) : u"<no value>";
}

TEST_F(Registry, CreateWriteReadAndCaseInsensitiveNames) {
  ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane\\CirrolaDisk", u"Provider", 7), 0);
  DWORD v = 0;
  // Both the path and the value name differ in case from those written.
  EXPECT_TRUE(GetDword(HKEY_CURRENT_USER, u"software\\orvane\\cirroladisk", u"PROVIDER", &v));
  EXPECT_EQ(v, 7u);
  // The last character lies outside the 16-bit range and takes two UTF-16 units, so surrogate
  // pairs must survive too.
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
  // k had no value before the call, so this relies on the failed open storing null itself.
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
  // The short buffer held 4 bytes; size now gives the 22 needed, so a caller can allocate and
  // retry.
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
    // The call replaces cch with the length of the name, so the full capacity is set again in each
    // round.
    DWORD cch = 256;
    if (RegEnumKeyExW(r, i, name, &cch, nullptr, nullptr, nullptr, nullptr)) break;
    names.push_back(Utf16ToUtf8(name));
  }
  // "b" was created before "a", so this order comes from the names and not from creation.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  names.clear();
  for (DWORD i = 0;; ++i) {
    char16_t name[256];
    DWORD cch = 256;
    if (RegEnumValueW(r, i, name, &cch, nullptr, nullptr, nullptr, nullptr)) break;
    names.push_back(Utf16ToUtf8(name));
  }
  // Unlike subkeys, values keep the order in which they were written.
  EXPECT_EQ(names, (std::vector<std::string>{"second", "first"}));
  DWORD subkeys = 0, values = 0;
  EXPECT_EQ(RegQueryInfoKeyW(r, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                             nullptr, nullptr, nullptr, nullptr), 0);
  // Only direct children count: "a" and "b", but not "a\deep".
  EXPECT_EQ(subkeys, 2u);
  EXPECT_EQ(values, 2u);

  // A key with subkeys is not deleted alone; the tree is.
  EXPECT_EQ(RegDeleteKeyW(r, u"a"), (LONG)ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueW(r, u"first"), 0);
  EXPECT_EQ(RegDeleteValueW(r, u"first"), (LONG)ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u"R"), 0);
  DWORD v = 1;
  // r was opened before the tree was deleted. The handle outlives its key, and writing through it
  // must fail rather than bring the key back.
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
  // The brackets and the percent sign also have a role in the store file, where key lines stand in
  // brackets and names can hold escapes, so they must come back as plain text.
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
    // p is captured by value because the loop changes it while the threads run.
    threads.emplace_back([p] {
      for (int i = 0; i < 5; ++i) {
        RunHelper("set-dword Conc v" + std::to_string(p) + "_" + std::to_string(i) + " " +
                  std::to_string(p * 100 + i));
      }
    });
  }
  for (int i = 0; i < 20; ++i) SetDword(HKEY_CURRENT_USER, u"Conc", (u"self" + Utf8ToUtf16(std::to_string(i))).c_str(), i);
  // All writers must have finished before the values are counted.
  for (auto& t : threads) t.join();
  HKEY k;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Conc", 0, KEY_READ, &k), 0);
  DWORD values = 0;
  RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                   nullptr, nullptr, nullptr);
  RegCloseKey(k);
  // Four threads with five helpers each give 20 values and this process adds 20. All the names
  // differ, so a smaller count means that one writer overwrote another's update.
  EXPECT_EQ(values, 40u);
  DWORD v;
  EXPECT_TRUE(GetDword(HKEY_CURRENT_USER, u"Conc", u"v3_4", &v));
  // Thread 3, round 4: 3 * 100 + 4 = 304.
  EXPECT_EQ(v, 304u);
}

TEST_F(Registry, VolatileKeysLiveInTheRuntimeFolder) {
  ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane\\CirrolaDisk", u"Provider", 1), 0);
  int rc;
  RunHelper("create-volatile 'SOFTWARE\\Orvane\\CirrolaDisk\\RunFirstly'", &rc);
  ASSERT_EQ(rc, 0);
  HKEY k;
  // The helper that created the key has already ended, so a volatile key outlives its process.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane\\CirrolaDisk\\RunFirstly", 0,
                          KEY_READ, &k), 0);
  // A persistent child under a volatile key is refused.
  HKEY child;
  EXPECT_EQ(RegCreateKeyExW(k, u"child", 0, nullptr, 0, KEY_WRITE, nullptr, &child, nullptr),
            (LONG)ERROR_CHILD_MUST_BE_VOLATILE);
  RegCloseKey(k);
  // The session ends: the runtime folder is emptied.
  std::string cmd = "rm -rf '" + root_ + "/run'/*";
  // The * stands outside the quotes so that the shell expands it; the run folder itself stays.
  ASSERT_EQ(system(cmd.c_str()), 0);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane\\CirrolaDisk\\RunFirstly", 0,
                          KEY_READ, &k), (LONG)ERROR_FILE_NOT_FOUND);
  // Its persistent parents stay.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane\\CirrolaDisk", 0, KEY_READ, &k), 0);
  RegCloseKey(k);
}

TEST_F(Registry, UnwritableStoreReportsAccessDenied) {
  std::string cfg = root_ + "/config";
  // A plain file takes the place of the folder, so nothing can be created below it. Unlike a
  // change of mode, this stops root as well.
  ASSERT_EQ(system(("mkdir -p '" + cfg + "' && touch '" + cfg + "/cirrola'").c_str()), 0);
  HKEY k;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"X", 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
            (LONG)ERROR_ACCESS_DENIED);
}

// The store file cannot be kept on disk: the write is refused, what was
// stored before stays, and the half-made file is neither left nor held open.
TEST_F(Registry, AStoreTheDiskCannotKeepRefusesTheWriteAndHoldsNoFileOpen) {
  ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane", u"Before", 1), 0);
  {
    testing_support::FailingSyncs failing;
    EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane", u"After", 2), (LONG)ERROR_ACCESS_DENIED);
    // Shows that the write got as far as a sync, so the refusal above did not come from an earlier
    // step.
    EXPECT_GE(failing.failed(), 1);
  }
  for (const std::string& open : testing_support::OpenFilesBelow(root_))
    EXPECT_EQ(open.find(".tmp."), std::string::npos) << open;
  EXPECT_EQ(RunHelper("get 'SOFTWARE\\Orvane' 'Before'"), "1");
  DWORD v = 0;
  // The refused value must not linger in this process's own view either.
  EXPECT_FALSE(GetDword(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane", u"After", &v));
}

TEST_F(Registry, AValueNamedAtIsNotTheDefaultValueAfterARestart) {
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane", u"@", u"at sign"), 0);
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane", u"", u"default"), 0);
  // A new process reads both from the file.
  EXPECT_EQ(RunHelper("get 'SOFTWARE\\Orvane' '@'"), "at sign");
  EXPECT_EQ(RunHelper("get 'SOFTWARE\\Orvane' ''"), "default");
  HKEY k;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane", 0, KEY_READ, &k), 0);
  DWORD values = 0;
  RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                   nullptr);
  RegCloseKey(k);
  // Two values show that neither "@" nor the empty name replaced the other.
  EXPECT_EQ(values, 2u);
}

// Store files damaged on disk: the keys and values the damage does not reach
// are read as written, and no value lands in a key it was not written in.
TEST_F(Registry, ADamagedStoreFileKeepsWhatTheDamageDoesNotReach) {
  const std::string head = "CIRROLA-REGISTRY 1\n";
  // A value line holds name, type and data, split by tabs; the data is hex in little-endian order,
  // so 01000000 reads as 1. A and C are intact in each case, and B carries the damage.
  const std::string a = "[A 1]\nx\t4\t01000000\n";
  const std::string c = "[C 1]\nz\t4\t03000000\n";
  const struct {
    const char* what;
    std::string file;
    bool b_exists;  // key "B" is readable
  } cases[] = {
      {"a key line with text after it", head + a + "[B 1]junk\ny\t4\t02000000\n" + c, false},
      {"a key line cut short", head + a + "[B 1\ny\t4\t02000000\n" + c, false},
      {"a key line with a bad escape", head + a + "[B%G 1]\ny\t4\t02000000\n" + c, false},
      {"a value line without its data", head + a + "[B 1]\ny\t4\n" + c, true},
      {"odd hex digits", head + a + "[B 1]\ny\t4\t0200000\n" + c, true},
      {"a file cut in a key line", head + a + c + "[B 1", false},
  };
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // A store folder of its own per case: the hive is read afresh.
    setenv("XDG_CONFIG_HOME", (root_ + "/config" + std::to_string(n++)).c_str(), 1);
    // RegStoreFolder is asked only after the variable is set, so it names this case's folder.
    ASSERT_EQ(system(("mkdir -p '" + RegStoreFolder() + "'").c_str()), 0);
    FILE* f = fopen((RegStoreFolder() + "/user.reg").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(k.file.data(), 1, k.file.size(), f);
    fclose(f);
    DWORD v = 0;
    EXPECT_TRUE(GetDword(HKEY_CURRENT_USER, u"A", u"x", &v));
    EXPECT_EQ(v, 1u);
    // In all cases but the last, C follows the damage, so the reader has to pick up again at the
    // next sound key line.
    EXPECT_TRUE(GetDword(HKEY_CURRENT_USER, u"C", u"z", &v));
    EXPECT_EQ(v, 3u);
    // When B's key line is unreadable, its value line follows A's; it must be dropped and not
    // added to A.
    EXPECT_FALSE(GetDword(HKEY_CURRENT_USER, u"A", u"y", &v));
    // This holds even where B itself is readable, because there the damage is in y: its data is
    // missing or has seven hex digits.
    EXPECT_FALSE(GetDword(HKEY_CURRENT_USER, u"B", u"y", &v));
    HKEY b;
    const LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, u"B", 0, KEY_READ, &b);
    // A damaged value line costs only that value, while a damaged key line costs the whole key.
    EXPECT_EQ(rc == ERROR_SUCCESS, k.b_exists);
    if (rc == ERROR_SUCCESS) RegCloseKey(b);
  }
}

}  // namespace
