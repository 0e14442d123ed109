// Each test gets its own XDG folders in a fresh temporary folder, and a
// helper that runs the sqlite3 shell on a database file.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "mainstay/OVString.h"
#include "temp_folder.h"

class TablestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = cirrola_testing::MakeTempFolder("tablestoretest-");
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    setenv("HOME", (root_ + "/home").c_str(), 1);
  }
  void TearDown() override { ASSERT_EQ(system(("rm -rf '" + root_ + "'").c_str()), 0); }

  // Output of the sqlite3 shell for one SQL text, trailing newlines removed.
  static std::string Shell(const std::string& db, const std::string& sql) {
    std::string cmd = std::string(SQLITE3_SHELL) + " -batch '" + db + "' \"" + sql + "\" 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    if (p) pclose(p);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  std::string Path(const std::string& name) const { return root_ + "/" + name; }
  static COVStringW W(const std::string& s) { return COVStringW(UTF8, s.c_str()); }

  std::string root_;
};
