/*
 * Checks how CSIDL folder numbers resolve to paths through SpecialFolderPath and SHGetFolderPathW.
 * The fixture points HOME and the XDG variables into a fresh temporary folder, so expected paths
 * are built from root_. Lookups follow the current environment and user-dirs.dirs, so a test
 * changes one of these and asks again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "test_env.h"
#include "win/shell_folders.h"
#include "win/utf.h"

namespace {

class ShellFolders : public TempXdg {};

TEST_F(ShellFolders, MapToTheXdgFolders) {
  EXPECT_EQ(SpecialFolderPath(CSIDL_APPDATA), root_ + "/config");
  EXPECT_EQ(SpecialFolderPath(CSIDL_LOCAL_APPDATA), root_ + "/data");
  EXPECT_EQ(SpecialFolderPath(CSIDL_PERSONAL), root_ + "/home/Documents");
  EXPECT_EQ(SpecialFolderPath(12345), "");
  mkdir((root_ + "/config").c_str(), 0700);
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // the next lookup.
  std::ofstream(root_ + "/config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  EXPECT_EQ(SpecialFolderPath(CSIDL_PERSONAL), root_ + "/home/Dokumente");
}

TEST_F(ShellFolders, CreatesOnRequest) {
  WCHAR path[MAX_PATH];
  // SetUp does not make the data folder, so the stat below succeeds only if this call created it.
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path), S_OK);
  struct stat st;
  EXPECT_EQ(stat(Utf16ToUtf8(path).c_str(), &st), 0);
  EXPECT_EQ(SHGetFolderPathW(nullptr, 999, nullptr, 0, path), E_INVALIDARG);
}

// Without $HOME the profile folder comes from the user database. Several
// threads asking at once each get the whole folder, never one cut from
// another thread's lookup.
TEST_F(ShellFolders, ThreadsAskingAtOnceWithoutHomeGetTheSameProfile) {
  // Done before the threads start, as changing the environment while others read it is a data
  // race.
  unsetenv("HOME");
  const std::string expected = SpecialFolderPath(CSIDL_PROFILE);
  ASSERT_FALSE(expected.empty());
  std::atomic<bool> differed{false};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&] {
      while (!differed && std::chrono::steady_clock::now() < deadline)
        if (SpecialFolderPath(CSIDL_PROFILE) != expected) differed = true;
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(differed.load()) << "a thread got another folder than " << expected;
}

}  // namespace
