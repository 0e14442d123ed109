// The offset table's read and first ranges, alone: a table of N records of
// 512 KiB written as the engine writes them (all done, every other done, or
// all done but the last), then read and six ranges taken, as a task's start
// does. Prints the CPU of each step (the calling thread's), and the process's
// peak memory. The table is read from the page cache (just written).
// Usage: fetchkit_table_bench <folder> <records> all|alternate|last [rounds]
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "DownloadOffsetTable.h"

namespace {

constexpr int64_t S = 524288;

double cpuMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

bool doneIn(const std::string& shape, int64_t i, int64_t records) {
  if (shape == "alternate") return i % 2 == 0;
  if (shape == "last") return i != records - 1;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s folder records all|alternate|last [rounds]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const int64_t records = std::atoll(argv[2]);
  const std::string shape = argv[3];
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
  const std::string name = "bench";
  const std::string path = DownloadOffsetTable::tablePath(dir, name, S);
  for (int round = 0; round < rounds; ++round) {
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      std::vector<unsigned char> block(65536 * 12);
      for (int64_t at = 0; at < records; at += 65536) {
        const int64_t n = std::min<int64_t>(65536, records - at);
        for (int64_t r = 0; r < n; ++r) {
          unsigned char* rec = &block[static_cast<size_t>(r * 12)];
          const uint64_t offset = static_cast<uint64_t>((at + r) * S);
          for (int b = 0; b < 8; ++b) rec[b] = static_cast<unsigned char>(offset >> (8 * b));
          rec[8] = doneIn(shape, at + r, records) ? 2 : 0;
          rec[9] = rec[10] = rec[11] = 0;
        }
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n * 12));
      }
    }
    DownloadOffsetTable table(dir, name, records * S, S);
    std::string error;
    const double t0 = cpuMs();
    if (table.parseOffsetTable(error) != 0) {
      std::fprintf(stderr, "read failed: %s\n", error.c_str());
      return 1;
    }
    const double t1 = cpuMs();
    const int64_t done = table.doneBytes() / S;
    int taken = 0;
    for (int i = 0; i < 6; ++i) {
      OffsetRecord range;
      bool got = false;
      if (table.applyNewOffset(range, error, got) != 0) return 1;
      taken += got;
    }
    const double t2 = cpuMs();
    std::printf("round %d: records=%lld done=%lld read=%.1f ms take6=%.2f ms (taken %d)\n", round,
                static_cast<long long>(records), static_cast<long long>(done), t1 - t0, t2 - t1, taken);
  }
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("peak memory %ld KiB\n", usage.ru_maxrss);
  ::unlink(path.c_str());
  return 0;
}
