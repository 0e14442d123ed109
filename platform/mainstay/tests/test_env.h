// Each test gets its own XDG folders in a fresh temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "temp_folder.h"

class TempXdg : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = cirrola_testing::MakeTempFolder("mainstaytest-");
    // These variables belong to the whole process and are not restored after the test.
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
    setenv("HOME", (root_ + "/home").c_str(), 1);
    // Only the runtime folder is made here, open to its owner alone; a test that needs the others
    // on disk has to get them created.
    mkdir((root_ + "/run").c_str(), 0700);
  }
  void TearDown() override { ASSERT_EQ(system(("rm -rf '" + root_ + "'").c_str()), 0); }

  // Returns what the command prints, without trailing newlines. The exit status is dropped, and a
  // failed popen gives an empty string.
  static std::string Run(const std::string& cmd) {
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[256];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    if (p) pclose(p);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  std::string root_;
};
