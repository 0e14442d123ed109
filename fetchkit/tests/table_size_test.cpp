// Offset tables of every length the engine accepts. A task over the table of
// every range a 16 TiB file has (2^25 records of 512 KiB, 384 MiB of table)
// starts or fails with a code in a process of bounded address space, at once
// and in little memory; a resume over the 2^21 records of a 1 TiB file starts
// at once on the caller's thread, and logs no line a record.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "DownloadOffsetTable.h"
#include "fetchkit/kxFetchKit.h"
#include "sample_files.h"
#include "test_host.h"

extern char** environ;

using namespace fetchtest;
using namespace std::chrono_literals;

namespace {

constexpr int64_t S = 524288;

// Writes a table of count records as the engine writes them: record i holds
// offset i * S, done (2) when done(i), else taken (0).
void writeTable(const std::string& path, int64_t count, const std::function<bool(int64_t)>& done) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  constexpr int64_t kBlock = 65536;
  std::vector<unsigned char> block(static_cast<size_t>(kBlock * 12));
  for (int64_t at = 0; at < count; at += kBlock) {
    const int64_t n = std::min(kBlock, count - at);
    for (int64_t r = 0; r < n; ++r) {
      const int64_t i = at + r;
      unsigned char* rec = &block[static_cast<size_t>(r * 12)];
      const uint64_t offset = static_cast<uint64_t>(i * S);
      for (int b = 0; b < 8; ++b) rec[b] = static_cast<unsigned char>(offset >> (8 * b));
      rec[8] = done(i) ? 2 : 0;
      rec[9] = rec[10] = rec[11] = 0;
    }
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n * 12));
  }
  ASSERT_TRUE(out.good()) << path;
}

struct Shape {
  const char* name;
  std::function<bool(int64_t)> done;
};

const Shape kShapes[] = {
    {"every range done", [](int64_t) { return true; }},
    {"every other range done", [](int64_t i) { return i % 2 == 0; }},
};

// The child's address space: room for the engine's threads and libraries,
// far below what a record a node of memory would take for the table.
constexpr int64_t kAddressSpace = int64_t{1} << 30;

TEST(TableAtTheBound, StartsOrFailsWithACodeInBoundedMemory) {
  const int64_t declared = DownloadOffsetTable::kMaxFileSize;
  const int64_t records = declared / S;
  ASSERT_EQ(records * 12, 402653184);
  const std::string dest = makeTempDir("bound-dest");
  const std::string cache = makeTempDir("bound-cache");
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    const std::string name = "bound";
    writeTable(DownloadOffsetTable::tablePath(dest, name, S), records, shape.done);
    ::unlink((dest + "/" + name + ".czdl").c_str());
    const std::string report = dest + "/report";
    std::vector<std::string> args = {TABLE_CHILD, cache, dest, name, std::to_string(declared),
                                     std::to_string(kAddressSpace)};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage {};
    ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
    // The process lives through the start and hears of the task's end.
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(report);
    std::string line;
    std::getline(in, line);
    long long cpuMs = -1;
    int code = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "start_cpu_ms=%lld code=%d", &cpuMs, &code), 2) << line;
    // Nothing listens at the task's address: the fetch fails with a
    // transport's code, not with one of memory (30112, 30212).
    EXPECT_NE(code, 0);
    EXPECT_NE(code, 30112);
    EXPECT_NE(code, 30212);
    // Read within a second of the caller's CPU, the whole process under 100 MB
    // (ru_maxrss in KiB).
    EXPECT_LT(cpuMs, 1000);
    EXPECT_LT(usage.ru_maxrss, 100 * 1024) << "peak " << usage.ru_maxrss << " KiB";
  }
  removeTree(dest);
  removeTree(cache);
}

long long threadCpuMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The offsets of the ranges the task took, from its "apply!" lines.
std::vector<int64_t> takenOffsets(TestHost& host, size_t from) {
  std::vector<int64_t> taken;
  const auto lines = host.logLines("apply! ");
  for (size_t i = from; i < lines.size(); ++i) {
    const auto at = lines[i].find("apply! ");
    taken.push_back(std::stoll(lines[i].substr(at + 7)));
  }
  return taken;
}

TEST(TableResume, TwoMillionRecordsStartAtOnceWithNoLineARecord) {
  const int64_t declared = int64_t{1} << 40;
  const int64_t records = declared / S;
  const std::string dest = makeTempDir("resume-dest");
  const std::string cache = makeTempDir("resume-cache");
  TestHost& host = initEngine(cache);
  host.keepDebug(true);
  struct Case {
    const char* name;
    std::function<bool(int64_t)> done;
    std::vector<int64_t> taken;  // in the order taken
  };
  const int64_t end = (records - 1) * S;
  const Case cases[] = {
      // Complete, but never moved to its target: fetched again from the start.
      {"complete", [](int64_t) { return true; }, {0}},
      // The missing last range, then no more.
      {"last missing", [records](int64_t i) { return i != records - 1; }, {end}},
      // Past the last record, then the holes from the start.
      {"every other", [](int64_t i) { return i % 2 == 0; }, {end, S, 3 * S, 5 * S, 7 * S, 9 * S}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("resume-") + std::to_string(&c - cases);
    writeTable(DownloadOffsetTable::tablePath(dest, name, S), records, c.done);
    // The engine's lines that name an offset: a line a record would be among them.
    const size_t linesBefore = host.logLines("offset=").size();
    const size_t appliedBefore = host.logLines("apply! ").size();
    // Nothing listens there: the task's fetch fails with a code.
    auto id = kxFetchKit::sharedInstance()->createDownloadTask(1, declared, name, dest, name, "http://127.0.0.1:1/f",
                                                               "", "", 0, false, {});
    const long long before = threadCpuMs();
    kxFetchKit::sharedInstance()->startTask(id);
    const long long spent = threadCpuMs() - before;
    EXPECT_LT(spent, 1000) << "startTask took " << spent << " ms of the caller's CPU";
    const size_t linesAfter = host.logLines("offset=").size();
    EXPECT_LT(linesAfter - linesBefore, 100u) << "log lines with an offset during the start";
    EXPECT_EQ(takenOffsets(host, appliedBefore), c.taken);
    FinishRecord f;
    ASSERT_TRUE(host.waitFinish(id, f, 60s));
    EXPECT_NE(f.code, 0);
  }
  host.keepDebug(false);
  removeTree(dest);
  removeTree(cache);
}

}  // namespace
