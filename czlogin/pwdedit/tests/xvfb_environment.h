// A test program's own X display: Xvfb on a free display number with a fresh
// authority cookie and no TCP, and private XDG folders, for the whole test
// program (a GoogleTest environment). It stops what it started.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "x_server.h"
#include "temp_folder.h"

namespace pwdtest {

class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    m_dir = cirrola_testing::MakeTempFolder("pwdedit-test-");
    for (const char* d : {"config", "data", "cache", "state", "run"}) {
      const std::string p = m_dir + "/" + d;
      ::mkdir(p.c_str(), 0700);
    }
    setenv("XDG_CONFIG_HOME", (m_dir + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (m_dir + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (m_dir + "/cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (m_dir + "/state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (m_dir + "/run").c_str(), 1);
    const std::string auth = m_dir + "/Xauthority";
    std::ofstream(auth).close();
    std::random_device rd;
    for (int n = 100 + static_cast<int>(getpid() % 400), tries = 0; tries < 40; ++tries, ++n) {
      if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
          std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)))
        continue;
      char cookie[33];
      for (int i = 0; i < 16; ++i) std::snprintf(cookie + 2 * i, 3, "%02x", static_cast<unsigned>(rd() & 0xFF));
      const std::string display = ":" + std::to_string(n);
      if (Run({"xauth", "-f", auth, "add", display, ".", cookie}) != 0) continue;
      const pid_t pid = fork();
      if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-auth",
               auth.c_str(), "-noreset", static_cast<char*>(nullptr));
        _exit(127);
      }
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      bool up = false;
      bool ended = false;
      for (int i = 0; i < 200 && !up; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {  // it ended: the number was taken
          ended = true;
          break;
        }
        // The socket is ours only while the display's lock names our server:
        // another one may have taken the number since it was checked.
        up = std::filesystem::exists(socket) && LockHolder(n) == pid;
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (!up) {
        if (!ended) {
          ::kill(pid, SIGKILL);
          waitpid(pid, nullptr, 0);
        }
        continue;
      }
      m_pid = pid;
      setenv("DISPLAY", display.c_str(), 1);
      setenv("XAUTHORITY", auth.c_str(), 1);
      return;
    }
    // Not fatal: a fatal failure in a test environment has the program skip
    // every test, which the test runner counts as skipped, not failed; the
    // tests fail instead on the display they do not have.
    ADD_FAILURE() << "no X display could be started";
  }

  void TearDown() override {
    testing_support::StopXServer(m_pid);
    m_pid = -1;
    if (!m_dir.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(m_dir, ec);
    }
  }

  const std::string& dir() const { return m_dir; }

 private:
  static int Run(std::initializer_list<std::string> args) {
    const pid_t pid = fork();
    if (pid == 0) {
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      const int null = ::open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The process id an X server wrote into display n's lock file, or -1.
  static pid_t LockHolder(int n) {
    std::ifstream lock("/tmp/.X" + std::to_string(n) + "-lock");
    long pid = -1;
    if (!(lock >> pid)) return -1;
    return static_cast<pid_t>(pid);
  }

  std::string m_dir;
  pid_t m_pid = -1;
};

}  // namespace pwdtest
