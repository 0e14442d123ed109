// Where the drop folders are: user-dirs.dirs as xdg-user-dir reads it, the
// fall-backs, and the override for tests.
#include "watched_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace cirrola {
namespace {

using testing_support::TempTree;
using testing_support::WriteFile;

// The expected values pin the parsing rules: $HOME is replaced by the third argument, leading
// blanks are allowed, escaped quotes are unescaped and a trailing slash is dropped, so "/data/dl/"
// reads as "/data/dl". XDG_DESKTOP has no line of its own and must not match XDG_DESKTOP_DIR by
// prefix.
TEST(UserDirs, ReadsTheKeysAsTheShellWould) {
  TempTree tree;
  std::string file = tree("user-dirs.dirs");
  WriteFile(file,
            "# written by xdg-user-dirs-update\n"
            "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
            "XDG_DOWNLOAD_DIR=\"/data/dl/\"\n"
            "  XDG_MUSIC_DIR=\"$HOME/Music\"\n"
            "XDG_TEMPLATES_DIR=\"$HOME/with \\\"quote\\\"\"\n"
            "XDG_PICTURES_DIR=\"relative/path\"\n"
            "XDG_DESKTOP_DIR=\"$HOME/Desk top\"\n");
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {
      {"XDG_DESKTOP_DIR", "/home/u/Desk top"},  // the last assignment wins
      {"XDG_DOWNLOAD_DIR", "/data/dl"},
      {"XDG_MUSIC_DIR", "/home/u/Music"},
      {"XDG_TEMPLATES_DIR", "/home/u/with \"quote\""},
      {"XDG_PICTURES_DIR", ""},  // not absolute: ignored
      {"XDG_VIDEOS_DIR", ""},
      {"XDG_DESKTOP", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadUserDir(file, c.key, "/home/u"), c.value) << c.key;
  // A file that cannot be opened gives the same empty string as an absent key.
  EXPECT_EQ(ReadUserDir(tree("missing"), "XDG_DESKTOP_DIR", "/home/u"), "");
}

TEST(UserDirs, DropFoldersFromTheConfigOrTheFallBacks) {
  TempTree tree;
  std::string home = tree("home");
  std::vector<WatchRoot> fallback = {{home + "/Desktop", true}, {home + "/Downloads", true}, {home, false}};
  // Has to run before the config file is created below, as it checks the result for a home without
  // one.
  EXPECT_EQ(XdgDropFolders(home, ""), fallback);

  std::filesystem::create_directories(home + "/.config");
  WriteFile(home + "/.config/user-dirs.dirs",
            "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\nXDG_DOWNLOAD_DIR=\"$HOME/\"\n");
  // "$HOME/" comes down to the home folder itself, so no separate download entry appears and home
  // stays listed once, with its flag false.
  EXPECT_EQ(XdgDropFolders(home, ""),
            (std::vector<WatchRoot>{{home + "/Bureau", true}, {home, false}}));

  // $XDG_CONFIG_HOME takes the place of ~/.config.
  WriteFile(tree("elsewhere/user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"/srv/in\"\n");
  // The desktop is the fall-back and not Bureau: the file in the given folder replaces the one
  // under ~/.config, and the two are not merged.
  EXPECT_EQ(XdgDropFolders(home, tree("elsewhere")),
            (std::vector<WatchRoot>{{home + "/Desktop", true}, {"/srv/in", true}, {home, false}}));
}

TEST(UserDirs, TheOverrideNamesTheFoldersInstead) {
  setenv(kWatchFoldersVariable, "/tmp/a:/tmp/b/::relative:/tmp/c", 1);
  // The empty and the relative entries are dropped, "/tmp/b/" loses its slash, and no home entry
  // is added at the end.
  EXPECT_EQ(DefaultWatchedFolders(),
            (std::vector<WatchRoot>{{"/tmp/a", true}, {"/tmp/b", true}, {"/tmp/c", true}}));
  unsetenv(kWatchFoldersVariable);
  TempTree tree;
  setenv("HOME", tree("home").c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(DefaultWatchedFolders(), XdgDropFolders(tree("home"), ""));
}

// Without $HOME the home folder comes from the user database. The folders
// are "any thread": several threads asking at once each get the whole home
// folder, never one cut from another thread's record.
TEST(UserDirs, ThreadsAskingAtOnceWithoutHomeGetTheSameFolders) {
  const char* home_before = getenv("HOME");
  // Copied because the pointer from getenv may no longer be valid once the environment is changed
  // below.
  const std::string saved_home = home_before ? home_before : "";
  const char* config_before = getenv("XDG_CONFIG_HOME");
  const std::string saved_config = config_before ? config_before : "";
  TempTree tree;
  unsetenv("HOME");
  unsetenv(kWatchFoldersVariable);
  // This folder is empty, so the fall-backs apply and the result depends on the home folder alone.
  setenv("XDG_CONFIG_HOME", tree("elsewhere").c_str(), 1);

  const std::vector<WatchRoot> expected = DefaultWatchedFolders();
  std::atomic<bool> differed{false};
  std::mutex mutex;
  std::vector<WatchRoot> wrong;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&] {
      while (!differed && std::chrono::steady_clock::now() < deadline) {
        std::vector<WatchRoot> got = DefaultWatchedFolders();
        // The exchange returns false to one thread only, so the first mismatch is the one kept.
        if (got != expected && !differed.exchange(true)) {
          std::lock_guard<std::mutex> lock(mutex);
          wrong = got;
        }
      }
    });
  // After the joins, the environment can be changed and the kept result read without a lock.
  for (std::thread& thread : threads) thread.join();

  // Restored ahead of the ASSERT, which returns from the test when it fails.
  if (home_before) setenv("HOME", saved_home.c_str(), 1);
  if (config_before) setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  ASSERT_FALSE(expected.empty());
  EXPECT_FALSE(differed.load()) << "one thread got " << (wrong.empty() ? "" : wrong.back().path)
                                << " for " << expected.back().path;
}

}  // namespace
}  // namespace cirrola
