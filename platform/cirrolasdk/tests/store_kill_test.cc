// A process killed in the middle of updateFileListToDatbase leaves the whole
// list in its store or none of it. The update runs in a child process
// (store_writer) that stops before a chosen write to the store's files; the
// test kills it there, then opens the store again with the SDK and reads
// every row back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cirrolasdk/kx_cirrola_sdk.h"
#include "store_support.h"

extern char** environ;

namespace {

using store_test::Completions;
using store_test::StoreContext;
using store_test::TempFolder;

constexpr int kFiles = 2000;

// One run of store_writer; kills and reaps it if the test leaves early.
class Writer {
 public:
  Writer(const std::string& folder, int32_t id, long stopAt) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const std::string idText = std::to_string(id);
    const std::string filesText = std::to_string(kFiles);
    const std::string stopText = std::to_string(stopAt);
    std::vector<char*> argv = {const_cast<char*>(STORE_WRITER), const_cast<char*>(folder.c_str()),
                               const_cast<char*>(idText.c_str()), const_cast<char*>(filesText.c_str()),
                               const_cast<char*>(stopText.c_str()), nullptr};
    if (posix_spawn(&pid_, STORE_WRITER, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    out_ = out[0];
  }
  ~Writer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  bool started() const { return pid_ > 0; }

  // The first line the writer prints (bounded wait); empty when none came.
  std::string Line() {
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) continue;
      char buf[128];
      const ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    return line.substr(0, line.find('\n'));
  }

  // Kills the writer (as it waits) and reaps it; true when it died of the kill.
  bool Kill() {
    kill(pid_, SIGKILL);
    return Reap() && killed_;
  }
  // Waits for the writer's end; true when it exited with 0 or was killed.
  bool Reap() {
    int status = 0;
    const pid_t got = waitpid(pid_, &status, 0);
    pid_ = -1;
    if (got <= 0) return false;
    killed_ = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    return killed_ || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool killed_ = false;
};

int32_t g_next_id = 250000;

// The store of instance |id| under |folder|, opened by this process's SDK:
// whether its check passes, and the number of files it holds (read page by
// page as a user of the store would).
struct Reopened {
  int32_t check = -1;
  long files = -1;
};

Reopened Reopen(const std::string& folder, int32_t id) {
  kxCirrolaSDK* sdk = kxCirrolaSDKRegistry::getInstance(id);
  sdk->registerContext(std::make_shared<StoreContext>(folder));
  Completions done;
  int waited = 0;
  Reopened r;
  sdk->checkDatabaseAndReportStatus([&](int32_t code) {
    r.check = code;
    done.Done();
  });
  if (!done.Wait(++waited)) return r;
  long files = 0;
  for (uint32_t page = 0;; ++page) {
    size_t got = 0;
    int32_t code = -1;
    sdk->fetchFileListFromDBByPage(page, [&](kxFileListPtr list, int32_t c) {
      code = c;
      got = list ? list->size() : 0;
      done.Done();
    });
    if (!done.Wait(++waited) || code != 0) return r;
    files += static_cast<long>(got);
    if (got < 100) break;
  }
  r.files = files;
  return r;
}

TEST(StoreKillTest, KilledInTheMiddleOfAFileListUpdateLeavesAllOrNothing) {
  // A whole run first: how many writes the update makes.
  long writes = 0;
  {
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const int32_t id = g_next_id++;
    Writer writer(folder.path(), id, 0);
    ASSERT_TRUE(writer.started());
    const std::string line = writer.Line();
    int32_t code = -1;
    ASSERT_EQ(sscanf(line.c_str(), "stored %d writes %ld", &code, &writes), 2) << line;
    ASSERT_TRUE(writer.Reap());
    ASSERT_EQ(code, 0);
    ASSERT_GT(writes, 0);
    const Reopened whole = Reopen(folder.path(), id);
    EXPECT_EQ(whole.check, 0);
    EXPECT_EQ(whole.files, kFiles);
  }

  // Killed before its first write, a quarter, half, three quarters of the
  // way in, and before its last.
  for (long stopAt : {1L, writes / 4, writes / 2, writes * 3 / 4, writes}) {
    if (stopAt < 1) continue;
    SCOPED_TRACE("killed before write " + std::to_string(stopAt) + " of " + std::to_string(writes));
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const int32_t id = g_next_id++;
    {
      Writer writer(folder.path(), id, stopAt);
      ASSERT_TRUE(writer.started());
      ASSERT_EQ(writer.Line(), "stopped");
      ASSERT_TRUE(writer.Kill());
    }
    const Reopened after = Reopen(folder.path(), id);
    EXPECT_EQ(after.check, 0);
    EXPECT_TRUE(after.files == 0 || after.files == kFiles) << after.files << " of " << kFiles << " files";
  }
}

}  // namespace
