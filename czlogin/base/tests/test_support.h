// Fixtures of the skeleton's tests: private XDG folders and home, a platform
// package made at test time, the platform log in a file of the test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "mainstay/OVLog.h"
#include "temp_folder.h"

// Base fixture that gives each test its own folder tree and points the XDG variables, HOME and the
// platform log into it. The environment belongs to the whole process and is inherited by programs
// a test starts. Derived fixtures call this SetUp first, because root_ is empty until then, and
// this TearDown last, because it deletes the tree.
class SkeletonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = cirrola_testing::MakeTempFolder("czloginbase-");
    for (const char* d : {"/config", "/data", "/cache", "/run", "/home", "/etc", "/share"}) Dir(root_ + d);
    // The XDG base directory rules ask for a runtime folder that only its owner can access.
    chmod((root_ + "/run").c_str(), 0700);
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ + "/cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root_ + "/etc").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root_ + "/share").c_str(), 1);
    setenv("HOME", (root_ + "/home").c_str(), 1);
    // A value from the caller's environment would otherwise reach the tests and the programs they
    // start.
    unsetenv("CIRROLA_PLATFORM_PACKAGE");
    log_ = root_ + "/platform.zlg";
    OVLog::SetLogFile(log_);
  }
  void TearDown() override {
    OVLog::FlushLog();
    // The log is flushed and turned away from log_ before the folder that holds it is removed.
    OVLog::SetLogFile("");
    ASSERT_EQ(system(("rm -rf '" + root_ + "'").c_str()), 0);
  }

  // Makes a folder with its parents. For "/a/b" the loop calls mkdir on "/a" at i = 2 and on
  // "/a/b" at i = 4. Results are ignored, since a parent that already exists is normal.
  static void Dir(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
      if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
    }
  }
  // Replaces the file and creates its parents; path must contain a slash. The temporary stream
  // closes at the end of the statement, so the text can be read as soon as this returns.
  static void Write(const std::string& path, const std::string& text) {
    Dir(path.substr(0, path.rfind('/')));
    std::ofstream(path, std::ios::binary) << text;
  }
  // A missing file reads as "", just like an empty one; use Exists to tell them apart.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  }
  // Waits up to limitMs for a file to appear.
  static bool WaitForFile(const std::string& path, int limitMs = 10000) {
    for (int waited = 0; waited < limitMs; waited += 10) {
      if (Exists(path)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look after the final sleep, which also covers a limit of zero.
    return Exists(path);
  }

  // A platform package at <root>/<name>/platform.zpc; withConfig puts a
  // PlatformConfig.xml into it. Returns the package folder.
  std::string MakePackage(const std::string& name, bool withConfig = true) {
    // The package is a folder, in spite of its file-like name.
    std::string pkg = root_ + "/" + name + "/platform.zpc";
    Dir(pkg + "/xtml");
    Dir(pkg + "/theme");
    Write(pkg + "/i18n/2052/platform.txt",
          "CIRROLA_URL=https://account.cirrola.example/entry?where={WHERE}&lang={LANG}\n"
          "URL_RemoveLimited=https://account.cirrola.example/unlimit?uin={UIN}&key={KEY}&lang={LANG}\n"
          "URL_RemoveLimited_TK=https://account.cirrola.example/unlimit?uin={UIN}&token={token}&openid={openid}\n");
    if (withConfig) Write(pkg + "/config/PlatformConfig.xml", "<PlatformConfig/>\n");
    else Dir(pkg + "/config");
    return pkg;
  }

  // The platform log as written so far.
  std::string Log() {
    // Without the flush, lines still held by the logger could be absent from the file.
    OVLog::FlushLog();
    return Read(log_);
  }

  std::string root_;
  std::string log_;
};
