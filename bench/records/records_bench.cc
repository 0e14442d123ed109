// Gathers N file entries into a vector that grows as it goes, once with the
// entries' own moves and once with a peer whose only constructor besides the
// default one is the copy (so every growth copies every entry, texts and
// all), each side in a child process per round, sides alternating; a third
// run reserves the vector first (no growth at all), the floor both sides
// share. Prints the medians and spread of wall and CPU time, the peak memory
// of each side, its heap allocations and page faults, the cost of growth
// over the floor and the ratios.
//
//   records_bench <records> <rounds>
//   records_bench <records> 1 moved|copied|reserved   one side in this
//                                                     process (for callgrind)
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "corekit/records/file_entry.h"

namespace {

std::atomic<uint64_t> g_allocations{0};

}  // namespace

void* operator new(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

// The record as it was: a copy constructor and no move, so a growing vector
// copies it.
struct CopiedEntry : _FileEntry {
  CopiedEntry() = default;
  CopiedEntry(const CopiedEntry& o) : _FileEntry(o) {}
  CopiedEntry& operator=(const CopiedEntry& o) {
    _FileEntry::operator=(o);
    return *this;
  }
};

template <typename Entry>
void Fill(Entry& e, int n) {
  std::snprintf(reinterpret_cast<char*>(e.cFileId.data), 37, "%036d", n + 1);
  e.cParentFolderKey.data[0] = static_cast<BYTE>(1 + n % 200);
  char name[64];
  std::snprintf(name, sizeof name, "IMG_20240101_%06d_holiday.jpg", n);
  e.strName = COVStringW(UTF8, name);
  e.appName = u"Cirrola Photos";
  e.ftCreate = 130000000000000000LL + n;
  e.ftModify = e.ftCreate + 5;
  e.nSize = 1000 + n;
  std::memset(e.cMd5.data, n & 0xFF, 16);
}

enum Side { kMoved, kCopied, kReserved };
const char* const kSideNames[] = {"moved", "copied", "reserved"};

// One side: the listing built, its checksum so nothing is optimised away.
template <typename Entry>
uint64_t Gather(int records, bool reserve) {
  std::vector<Entry> list;
  if (reserve) list.reserve(static_cast<size_t>(records));
  for (int i = 0; i < records; ++i) {
    Entry e;
    Fill(e, i);
    list.push_back(std::move(e));
  }
  uint64_t sum = 0;
  for (const Entry& e : list) sum += static_cast<uint64_t>(e.strName.GetLength()) + e.cFileId.data[35];
  return sum;
}

struct Sample {
  double wallMs = 0, cpuMs = 0;
  long peakKb = 0;
  long faults = 0;  // minor page faults
  uint64_t allocations = 0;
  uint64_t checksum = 0;
};

double Ms(const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; }

// Runs one side in a child process; the child reports its allocations and
// checksum, the kernel its CPU time and peak memory.
uint64_t GatherSide(Side side, int records) {
  return side == kCopied ? Gather<CopiedEntry>(records, false) : Gather<_FileEntry>(records, side == kReserved);
}

Sample RunSide(Side side, int records) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const uint64_t before = g_allocations.load();
    const uint64_t sum = GatherSide(side, records);
    const uint64_t report[2] = {g_allocations.load() - before, sum};
    if (write(fds[1], report, sizeof report) != sizeof report) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  uint64_t report[2] = {0, 0};
  if (read(fds[0], report, sizeof report) != sizeof report) std::abort();
  close(fds[0]);
  int status = 0;
  rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  Sample s;
  s.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  s.cpuMs = Ms(usage.ru_utime) + Ms(usage.ru_stime);
  s.peakKb = usage.ru_maxrss;
  s.faults = usage.ru_minflt;
  s.allocations = report[0];
  s.checksum = report[1];
  return s;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Print(const char* name, const std::vector<Sample>& samples) {
  std::vector<double> wall, cpu, faults;
  long peak = 0;
  for (const Sample& s : samples) {
    wall.push_back(s.wallMs);
    cpu.push_back(s.cpuMs);
    faults.push_back(static_cast<double>(s.faults));
    peak = std::max(peak, s.peakKb);
  }
  std::printf("%-34s wall %8.1f ms (%.1f-%.1f)  cpu %8.1f ms (%.1f-%.1f)  peak %7.1f MB  allocations %llu  "
              "page faults %.0f\n",
              name, Median(wall), *std::min_element(wall.begin(), wall.end()),
              *std::max_element(wall.begin(), wall.end()), Median(cpu), *std::min_element(cpu.begin(), cpu.end()),
              *std::max_element(cpu.begin(), cpu.end()), peak / 1024.0,
              static_cast<unsigned long long>(samples.front().allocations), Median(faults));
}

}  // namespace

int main(int argc, char** argv) {
  const int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  if (records <= 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: records_bench <records> <rounds> [moved|copied|reserved]\n");
    return 2;
  }
  if (argc > 3) {
    for (int k = kMoved; k <= kReserved; ++k) {
      if (std::strcmp(argv[3], kSideNames[k]) != 0) continue;
      const uint64_t before = g_allocations.load();
      const uint64_t sum = GatherSide(static_cast<Side>(k), records);
      std::printf("%s: %d records, %llu allocations, checksum %llu\n", kSideNames[k], records,
                  static_cast<unsigned long long>(g_allocations.load() - before), static_cast<unsigned long long>(sum));
      return 0;
    }
    return 2;
  }
  // Warm-up: one small run of each side.
  for (int k = kMoved; k <= kReserved; ++k) RunSide(static_cast<Side>(k), records / 10 + 1);
  std::vector<Sample> samples[3];
  for (int r = 0; r < rounds; ++r) {
    // The order of the sides turns each round.
    for (int i = 0; i < 3; ++i) {
      const int k = (r + i) % 3;
      samples[k].push_back(RunSide(static_cast<Side>(k), records));
    }
    if (samples[kMoved].back().checksum != samples[kCopied].back().checksum ||
        samples[kMoved].back().checksum != samples[kReserved].back().checksum) {
      std::fprintf(stderr, "the sides built different listings\n");
      return 1;
    }
  }
  std::printf("%d records gathered into a vector, %d rounds (medians, min-max)\n", records, rounds);
  Print("_FileEntry, growing (moves)", samples[kMoved]);
  Print("peer: growing, copied each time", samples[kCopied]);
  Print("floor: reserved, no growth", samples[kReserved]);
  double wall[3], cpu[3];
  for (int k = 0; k < 3; ++k) {
    std::vector<double> w, c;
    for (const Sample& s : samples[k]) {
      w.push_back(s.wallMs);
      c.push_back(s.cpuMs);
    }
    wall[k] = Median(w);
    cpu[k] = Median(c);
  }
  std::printf("growth over the floor (cpu): moves %.1f ms, copies %.1f ms\n", cpu[kMoved] - cpu[kReserved],
              cpu[kCopied] - cpu[kReserved]);
  std::printf("ratio moved/copied: wall %.2f, cpu %.2f\n", wall[kMoved] / wall[kCopied], cpu[kMoved] / cpu[kCopied]);
  return 0;
}
