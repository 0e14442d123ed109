// Registry helpers over the file-backed store, in temporary XDG folders;
// values written by one process are read by another.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "corekit/reg/reg_helper.h"
#include "temp_folder.h"

// POSIX has the program declare this variable itself. RunChild passes it to posix_spawn, so a
// child inherits both the folders set by TempXdg and the role variable.
extern char** environ;

namespace {

const COVStringW kKey(u"SOFTWARE\\Orvane\\CirrolaDisk\\Test");

// Gives a test an empty store by pointing three XDG variables at new subfolders. It is declared
// before the CRegHelper so that it is destroyed after it, when nothing in the test still needs the
// folders.
class TempXdg {
 public:
  TempXdg() {
    dir_ = cirrola_testing::MakeTempFolder("reghelper-");
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
      const char* old = getenv(v);
      // Copied before setenv replaces the value, since the pointer from getenv may not outlive
      // that call. A std::string cannot be built from null, so an unset variable is saved as ""
      // and is later set to empty rather than removed.
      saved_.push_back({v, old ? old : ""});
      const std::string path = dir_ + "/" + v;
      // The XDG specification requires the runtime folder to be accessible to its owner only,
      // hence mode 0700.
      mkdir(path.c_str(), 0700);
      setenv(v, path.c_str(), 1);
    }
  }
  ~TempXdg() {
    for (auto& s : saved_) setenv(s.first.c_str(), s.second.c_str(), 1);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

 private:
  std::string dir_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

// Runs this test program again with one test selected and a role in the
// environment; returns its exit status.
int RunChild(const char* test, const char* role) {
  std::string filter = std::string("--gtest_filter=") + test;
  // The selected tests carry the DISABLED_ prefix, so the filter alone would not run them; the
  // third argument lifts that.
  char* argv[] = {const_cast<char*>("/proc/self/exe"), const_cast<char*>(filter.c_str()),
                  const_cast<char*>("--gtest_also_run_disabled_tests"), nullptr};
  // The child receives its own copy of the environment when it is spawned, so the role can be
  // removed straight afterwards and does not leak into this process or a later child.
  setenv("REG_HELPER_CHILD", role, 1);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ);
  unsetenv("REG_HELPER_CHILD");
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool IsChild(const char* role) {
  const char* r = getenv("REG_HELPER_CHILD");
  return r && std::string(r) == role;
}

// Calls the registry API directly and lets the caller choose the type and the exact byte count,
// cb. The function returns void because the ASSERT macros need that; a failed one leaves only this
// helper, and the calling test goes on.
void WriteMachineValue(const COVStringW& path, const COVStringW& name, DWORD type, const void* data,
                       DWORD cb) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), cb), ERROR_SUCCESS);
  RegCloseKey(key);
}

}  // namespace

// The child halves of the restart test (disabled: only the restart test
// starts them, with a role in the environment).
TEST(RegHelperChild, DISABLED_Write) {
  if (!IsChild("write")) GTEST_SKIP() << "started by RegHelper.ValuesSurviveARestart";
  CRegHelper reg;
  reg.WriteHKCUDWORD(kKey, u"Count", 7);
  reg.WriteHKCUString(kKey, u"Name", u"云盘");
  const DWORD provider = 3;
  WriteMachineValue(Kore::kProductRegKey, Kore::kProviderValue, REG_DWORD, &provider, sizeof(provider));
}

TEST(RegHelperChild, DISABLED_Read) {
  if (!IsChild("read")) GTEST_SKIP() << "started by RegHelper.ValuesSurviveARestart";
  CRegHelper reg;
  EXPECT_EQ(reg.ReadHKCUDWORD(kKey, u"Count"), 7u);
  EXPECT_TRUE(reg.ReadHKCUString(kKey, u"Name") == u"云盘");
  EXPECT_EQ(reg.ReadHKLMDWord(Kore::kProductRegKey, Kore::kProviderValue), 3u);
  EXPECT_EQ(Kore::ReadProvider(), 3u);
  // Status 3 travels back through RunChild, so the parent's comparison with 0 fails too.
  if (::testing::Test::HasFailure()) std::exit(3);
}

TEST(RegHelper, ValuesSurviveARestart) {
  TempXdg xdg;
  EXPECT_EQ(Kore::ReadProvider(), 1u);  // nothing set: the default
  ASSERT_EQ(RunChild("RegHelperChild.DISABLED_Write", "write"), 0);
  ASSERT_EQ(RunChild("RegHelperChild.DISABLED_Read", "read"), 0);
  CRegHelper reg;
  // This process never wrote Count, so the 7 can only have come from the child that has already
  // exited.
  EXPECT_EQ(reg.ReadHKCUDWORD(kKey, u"Count"), 7u);
}

TEST(RegHelper, TheUserRootIsTheSessionUsersHive) {
  TempXdg xdg;
  CRegHelper reg;
  EXPECT_EQ(reg.IsLoggedOnUserRoot(), 1);
  reg.WriteHKCUDWORD(kKey, u"Seen", 1);
  HKEY key = nullptr;
  // Spells out the user's hive by its SID: for uid 1000 the path starts with S-1-22-1-1000.
  // Opening it below HKEY_USERS shows that the value written through the HKCU helper landed in
  // that hive.
  const std::string sid = "S-1-22-1-" + std::to_string(getuid()) + "\\SOFTWARE\\Orvane\\CirrolaDisk\\Test";
  ASSERT_EQ(RegOpenKeyExW(HKEY_USERS, COVStringW(UTF8, sid.c_str()), 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST(RegHelper, RunFirstlyIsAVolatileKeyCreatedOnce) {
  TempXdg xdg;
  CRegHelper reg;
  EXPECT_EQ(reg.FindHKCUKey(Kore::kRunFirstlyKey), 0);
  EXPECT_EQ(reg.CreateHKCUKey(Kore::kRunFirstlyKey, REG_OPTION_VOLATILE), 1);
  EXPECT_EQ(reg.FindHKCUKey(Kore::kRunFirstlyKey), 1);
  // Creating a key that exists also returns 1, so the result does not tell a new key from an old
  // one; FindHKCUKey does.
  EXPECT_EQ(reg.CreateHKCUKey(Kore::kRunFirstlyKey, REG_OPTION_VOLATILE), 1);
  // Volatile: kept in the session's runtime folder, not in the hive file.
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  std::string listing;
  // With -l grep prints only the names of matching files, and its error output is discarded, so an
  // empty listing means that no file below the config folder mentions the key.
  FILE* p = popen((std::string("grep -rl RunFirstly '") + getenv("XDG_CONFIG_HOME") + "' 2>/dev/null").c_str(), "r");
  char buf[512];
  while (p && fgets(buf, sizeof(buf), p)) listing += buf;
  if (p) pclose(p);
  EXPECT_EQ(listing, "") << "the volatile key reached the hive file";
  ASSERT_NE(runtime, nullptr);
}

TEST(RegHelper, DwordAndStringReads) {
  TempXdg xdg;
  CRegHelper reg;
  reg.WriteHKCUString(kKey, u"Text", u"12");
  EXPECT_EQ(reg.ReadHKCUDWORD(kKey, u"Text"), 0u);  // not a REG_DWORD
  EXPECT_EQ(reg.ReadHKCUDWORD(kKey, u"Missing"), 0u);
  EXPECT_EQ(reg.ReadHKCUDWORD(u"SOFTWARE\\Nowhere", u"Text"), 0u);
  reg.WriteHKCUDWORD(kKey, u"Num", 12);
  // The type check works the other way too: a REG_DWORD read as a string gives an empty string,
  // not "12".
  EXPECT_TRUE(reg.ReadHKCUString(kKey, u"Num").IsEmpty());

  struct Row { int length; bool kept; };
  // The limit lies between 258 and 259 characters, that is 259 and 260 UTF-16 units with the
  // terminator. A longer value reads as empty instead of being cut short. The rows overwrite one
  // value, so a 259-character write must not leave the earlier 258 characters readable either.
  for (Row r : {Row{0, true}, Row{1, true}, Row{258, true}, Row{259, false}, Row{400, false}}) {
    const COVStringW text(std::u16string(static_cast<size_t>(r.length), u'x'));
    reg.WriteHKCUString(kKey, u"Long", text);
    const COVStringW got = reg.ReadHKCUString(kKey, u"Long");
    EXPECT_EQ(got == text, r.kept) << r.length;
    if (!r.kept) { EXPECT_TRUE(got.IsEmpty()) << r.length; }
  }
}

TEST(RegHelper, StringTypesAndMalformedData) {
  TempXdg xdg;
  CRegHelper reg;
  reg.WriteHKCUDWORD(kKey, u"x", 0);  // makes the key
  const std::string sid = "S-1-22-1-" + std::to_string(getuid()) + "\\SOFTWARE\\Orvane\\CirrolaDisk\\Test";
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_USERS, COVStringW(UTF8, sid.c_str()), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  const char16_t expand[] = u"%HOME%";
  // The literal adds its own terminator after the written one, giving the double null that ends a
  // REG_MULTI_SZ: 5+1+6+1+1 = 14 units, or 28 bytes.
  const char16_t multi[] = u"first\0second\0";
  const char16_t unterminated[] = {u'a', u'b'};
  // Three bytes cannot be a whole number of two-byte characters.
  const unsigned char odd[] = {'a', 0, 0};
  RegSetValueExW(key, u"Expand", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expand), sizeof(expand));
  RegSetValueExW(key, u"Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof(multi));
  RegSetValueExW(key, u"Open", 0, REG_SZ, reinterpret_cast<const BYTE*>(unterminated), sizeof(unterminated));
  RegSetValueExW(key, u"Odd", 0, REG_SZ, odd, sizeof(odd));
  RegSetValueExW(key, u"Bin", 0, REG_BINARY, odd, sizeof(odd));
  RegSetValueExW(key, u"Empty", 0, REG_SZ, nullptr, 0);
  RegCloseKey(key);
  // The variable reference comes back unexpanded. In the next check a multi-string yields only the
  // text up to its first null.
  EXPECT_TRUE(reg.ReadHKCUString(kKey, u"Expand") == u"%HOME%");
  EXPECT_TRUE(reg.ReadHKCUString(kKey, u"Multi") == u"first");
  EXPECT_TRUE(reg.ReadHKCUString(kKey, u"Open").IsEmpty());
  EXPECT_TRUE(reg.ReadHKCUString(kKey, u"Odd").IsEmpty());
  EXPECT_TRUE(reg.ReadHKCUString(kKey, u"Bin").IsEmpty());
  EXPECT_TRUE(reg.ReadHKCUString(kKey, u"Empty").IsEmpty());
}

TEST(RegHelper, QueryAndDelete) {
  TempXdg xdg;
  CRegHelper reg;
  reg.WriteHKCUDWORD(kKey, u"a", 1);
  reg.WriteHKCUString(kKey, u"b", u"2");
  reg.WriteHKCUDWORD(kKey, u"c", 3);
  // Gives kKey a nested subkey, so the query below must leave out "Sub" and the deletion must
  // remove a whole tree.
  reg.WriteHKCUDWORD(kKey + u"\\Sub\\Deeper", u"d", 4);
  std::vector<COVStringW> names{COVStringW(u"before")};
  // Names are appended behind what the vector already holds: one existing entry plus a, b and c
  // makes four. A failed query leaves the vector untouched.
  EXPECT_EQ(reg.QueryHKCUKey(kKey, names), 1);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_TRUE(names[0] == u"before");
  EXPECT_TRUE(names[1] == u"a" && names[2] == u"b" && names[3] == u"c");
  EXPECT_EQ(reg.QueryHKCUKey(u"SOFTWARE\\Nowhere", names), 0);
  EXPECT_EQ(names.size(), 4u);

  reg.DeleteHKCUValue(kKey, u"b");
  EXPECT_TRUE(reg.ReadHKCUString(kKey, u"b").IsEmpty());

  reg.DeleteHKCUKey(u"SOFTWARE");  // no "\\": nothing happens
  EXPECT_EQ(reg.FindHKCUKey(kKey), 1);
  reg.DeleteHKCUKey(kKey);
  EXPECT_EQ(reg.FindHKCUKey(kKey), 0);
  EXPECT_EQ(reg.FindHKCUKey(kKey + u"\\Sub\\Deeper"), 0);
  EXPECT_EQ(reg.FindHKCUKey(u"SOFTWARE\\Orvane\\CirrolaDisk"), 1);
}

TEST(RegHelper, MachineReadsWithoutTypeCheck) {
  TempXdg xdg;
  CRegHelper reg;
  const COVStringW path(u"SOFTWARE\\Orvane\\CirrolaDisk");
  const unsigned char three[] = {1, 2, 3};
  const unsigned char five[] = {1, 2, 3, 4, 5};
  const char16_t text[] = u"machine";
  WriteMachineValue(path, u"Three", REG_BINARY, three, sizeof(three));
  WriteMachineValue(path, u"Five", REG_BINARY, five, sizeof(five));
  WriteMachineValue(path, u"Text", REG_SZ, text, sizeof(text));
  const std::u16string big(1100, u'y');
  // The size is in bytes and includes the terminator: 1101 units of two bytes are 2202 bytes. The
  // value is stored, but reading it back gives an empty string.
  WriteMachineValue(path, u"Big", REG_SZ, big.c_str(), static_cast<DWORD>((big.size() + 1) * 2));
  // A REG_BINARY value is accepted here. The bytes 1, 2, 3 fill a little-endian DWORD from the
  // bottom and the missing top byte counts as zero: 1 + 2*0x100 + 3*0x10000 = 0x030201.
  EXPECT_EQ(reg.ReadHKLMDWord(path, u"Three"), 0x030201u);
  EXPECT_EQ(reg.ReadHKLMDWord(path, u"Five"), 0u);  // longer than 4 bytes
  EXPECT_EQ(reg.ReadHKLMDWord(path, u"Missing"), 0u);
  EXPECT_EQ(reg.ReadHKLMDWord(u"SOFTWARE\\Nowhere", u"Three"), 0u);
  EXPECT_TRUE(reg.ReadHKLMString(path, u"Text") == u"machine");
  EXPECT_TRUE(reg.ReadHKLMString(path, u"Big").IsEmpty());
  EXPECT_EQ(Kore::ReadProvider(), 1u);  // no Provider value
}
