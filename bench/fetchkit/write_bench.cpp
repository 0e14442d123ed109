// The engine's write path alone, without the network: the bytes of one file
// written in 128 KiB blocks at their offsets, range by range (512 KiB each,
// taken in file order by whichever writer is free), as a download's slices
// write them. Every block is first filled from a source buffer (the copy a
// slice makes of libcurl's pieces into its staging block), so every mode
// copies and writes the same bytes.
//
// Modes:
//   six       six threads, each pwrite()s its own blocks into the one file
//   locked    the same six threads with one lock of the process per file held
//             around each write: a writer that finds it taken sleeps (what the
//             engine's slices did until 2026-12-19)
//   stageon   the same lock, one block of twice the block size filled in
//             pieces of 16 KiB: once a block's worth is staged, a piece that
//             finds the lock free writes all that is staged; a writer waits for
//             the lock only with its block full and at a range's end (what the
//             engine's slices do)
//   deferred  the same lock, but a writer that finds it taken goes on filling
//             a second block and writes the waiting one at the next piece
//             (16 KiB) that finds the lock free; it waits only with both
//             blocks full and at a range's end
//   one       one thread fills and writes every block
//   handoff   six threads fill blocks and hand them by pointer to one writer
//             thread for the file
//
// A warm-up run of each mode, then the rounds, each running every mode once in
// an order rotated from round to round. Each run writes a fresh file (the file
// is removed and its file system synced before the next run). Printed per
// mode: wall, user and system CPU of the process, median [min-max].
//
// Usage: fetchkit_write_bench DIR [--size MiB] [--block KiB] [--rounds N] [mode ...]
// (--block: the size of a staging block and of each write, 128 KiB as in the
// engine; at most one range, 512 KiB; stageon's block holds twice that)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ranges.h"

namespace {

size_t kBlock = 128 * 1024;  // --block
using fetchbench::kRange;
using fetchbench::Ranges;
using fetchbench::writeAll;
constexpr int kWriters = 6;

struct Figures {
  double wall = 0, user = 0, sys = 0;
};

double seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; }

void die(const char* what) {
  std::perror(what);
  std::exit(1);
}

// What a writer thread copies its blocks from: one range of random bytes.
const char* source() {
  static std::vector<char> bytes = [] {
    std::vector<char> b(static_cast<size_t>(kRange));
    std::mt19937_64 rng(42);
    for (auto& c : b) c = static_cast<char>(rng());
    return b;
  }();
  return bytes.data();
}

// Six writers (or one), each filling its own staging block and writing it;
// with lock, a mutex around every write.
void directWriters(int fd, int64_t size, int writers, std::mutex* lock) {
  Ranges ranges(size);
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w) {
    threads.emplace_back([&] {
      std::unique_ptr<char[]> stage(new char[kBlock]);
      int64_t offset = 0, length = 0;
      while (ranges.next(offset, length)) {
        for (int64_t at = 0; at < length; at += static_cast<int64_t>(kBlock)) {
          const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kBlock), length - at));
          std::memcpy(stage.get(), source() + at, n);
          if (lock) {
            std::lock_guard<std::mutex> guard(*lock);
            writeAll(fd, stage.get(), n, offset + at);
          } else {
            writeAll(fd, stage.get(), n, offset + at);
          }
        }
      }
    });
  }
  for (auto& t : threads) t.join();
}

// Six writers that stage on while the file's lock is taken (see the head of
// this file); the blocks are filled in pieces of 16 KiB, as libcurl hands
// them over, each piece a chance to write a waiting block.
void deferredWriters(int fd, int64_t size) {
  constexpr size_t kPiece = 16 * 1024;
  Ranges ranges(size);
  std::mutex fileLock;
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&] {
      std::unique_ptr<char[]> stage(new char[kBlock]), full(new char[kBlock]);
      size_t staged = 0, fullBytes = 0;
      int64_t fullAt = 0;
      int64_t offset = 0, length = 0;
      while (ranges.next(offset, length)) {
        for (int64_t at = 0; at < length;) {
          const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kPiece), length - at));
          if (fullBytes > 0) {
            std::unique_lock<std::mutex> file(fileLock, std::try_to_lock);
            if (file.owns_lock()) {
              writeAll(fd, full.get(), fullBytes, fullAt);
              fullBytes = 0;
            }
          }
          const size_t take = std::min(n, kBlock - staged);
          std::memcpy(stage.get() + staged, source() + at, take);
          staged += take;
          at += static_cast<int64_t>(take);
          const int64_t stageAt = offset + at - static_cast<int64_t>(staged);
          if (staged < kBlock && at < length) continue;
          std::unique_lock<std::mutex> file(fileLock, std::defer_lock);
          if (fullBytes > 0 || at == length)
            file.lock();
          else
            file.try_lock();
          if (file.owns_lock()) {
            if (fullBytes > 0) writeAll(fd, full.get(), fullBytes, fullAt);
            fullBytes = 0;
            writeAll(fd, stage.get(), staged, stageAt);
          } else {
            std::swap(stage, full);
            fullBytes = staged;
            fullAt = stageAt;
          }
          staged = 0;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
}

// Six writers that stage on into one block of twice the block size while the
// file's lock is taken (see the head of this file).
void stageOnWriters(int fd, int64_t size) {
  constexpr size_t kPiece = 16 * 1024;
  const size_t limit = 2 * kBlock;
  Ranges ranges(size);
  std::mutex fileLock;
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&] {
      std::unique_ptr<char[]> stage(new char[limit]);
      int64_t offset = 0, length = 0;
      while (ranges.next(offset, length)) {
        size_t staged = 0;
        int64_t stageAt = offset;
        for (int64_t at = 0; at < length;) {
          const size_t n = std::min({kPiece, limit - staged, static_cast<size_t>(length - at)});
          std::memcpy(stage.get() + staged, source() + at, n);
          staged += n;
          at += static_cast<int64_t>(n);
          if (staged < kBlock && at < length) continue;
          std::unique_lock<std::mutex> file(fileLock, std::defer_lock);
          if (staged == limit || at == length)
            file.lock();
          else if (!file.try_lock())
            continue;
          writeAll(fd, stage.get(), staged, stageAt);
          stageAt += static_cast<int64_t>(staged);
          staged = 0;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
}

// Six fillers hand their blocks by pointer to one writer thread, which gives
// each block back to its filler once written.
void handoffWriters(int fd, int64_t size) {
  struct Block {
    char* data;
    size_t length;
    int64_t offset;
    int owner;
  };
  std::mutex mutex;
  std::condition_variable toWriter;
  std::vector<std::condition_variable> toFiller(kWriters);
  std::deque<Block> queue;
  std::vector<std::vector<char*>> free(kWriters);
  std::vector<std::unique_ptr<char[]>> memory;
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < 2; ++i) {
      memory.emplace_back(new char[kBlock]);
      free[w].push_back(memory.back().get());
    }
  int fillersLeft = kWriters;
  std::thread writer([&] {
    std::unique_lock<std::mutex> guard(mutex);
    for (;;) {
      toWriter.wait(guard, [&] { return !queue.empty() || fillersLeft == 0; });
      if (queue.empty()) return;
      Block b = queue.front();
      queue.pop_front();
      guard.unlock();
      writeAll(fd, b.data, b.length, b.offset);
      guard.lock();
      free[b.owner].push_back(b.data);
      toFiller[b.owner].notify_one();
    }
  });
  Ranges ranges(size);
  std::vector<std::thread> fillers;
  for (int w = 0; w < kWriters; ++w) {
    fillers.emplace_back([&, w] {
      int64_t offset = 0, length = 0;
      while (ranges.next(offset, length)) {
        for (int64_t at = 0; at < length; at += static_cast<int64_t>(kBlock)) {
          const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kBlock), length - at));
          char* block;
          {
            std::unique_lock<std::mutex> guard(mutex);
            toFiller[w].wait(guard, [&] { return !free[w].empty(); });
            block = free[w].back();
            free[w].pop_back();
          }
          std::memcpy(block, source() + at, n);
          bool wake;
          {
            std::lock_guard<std::mutex> guard(mutex);
            wake = queue.empty();  // else the writer has not gone to sleep yet
            queue.push_back(Block{block, n, offset + at, w});
          }
          if (wake) toWriter.notify_one();
        }
      }
      // The range's blocks are written before the filler goes on (as a slice
      // waits for its bytes before its range is recorded done).
      std::unique_lock<std::mutex> guard(mutex);
      toFiller[w].wait(guard, [&] { return free[w].size() == 2; });
    });
  }
  for (auto& t : fillers) t.join();
  {
    std::lock_guard<std::mutex> guard(mutex);
    fillersLeft = 0;
  }
  toWriter.notify_one();
  writer.join();
}

Figures runOnce(const std::string& mode, const std::string& path, int64_t size) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) die("open");
  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  std::mutex fileLock;
  if (mode == "six") {
    directWriters(fd, size, kWriters, nullptr);
  } else if (mode == "locked") {
    directWriters(fd, size, kWriters, &fileLock);
  } else if (mode == "deferred") {
    deferredWriters(fd, size);
  } else if (mode == "stageon") {
    stageOnWriters(fd, size);
  } else if (mode == "one") {
    directWriters(fd, size, 1, nullptr);
  } else {
    handoffWriters(fd, size);
  }
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  ::getrusage(RUSAGE_SELF, &after);
  if (::syncfs(fd) != 0) die("syncfs");
  ::close(fd);
  ::unlink(path.c_str());
  return Figures{wall.count(), seconds(after.ru_utime) - seconds(before.ru_utime),
                 seconds(after.ru_stime) - seconds(before.ru_stime)};
}

std::string spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  char text[64];
  std::snprintf(text, sizeof text, "%7.3f [%.3f-%.3f]", median, v.front(), v.back());
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: %s DIR [--size MiB] [--block KiB] [--rounds N] [six|locked|stageon|deferred|one|handoff ...]\n", argv[0]);
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/write-bench.data";
  int64_t mib = 1024;
  int rounds = 5;
  std::vector<std::string> modes;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--size" && i + 1 < argc) {
      mib = std::atoll(argv[++i]);
    } else if (a == "--block" && i + 1 < argc) {
      kBlock = static_cast<size_t>(std::atoll(argv[++i])) * 1024;
    } else if (a == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (a == "six" || a == "locked" || a == "stageon" || a == "deferred" || a == "one" || a == "handoff") {
      modes.push_back(a);
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
      return 2;
    }
  }
  if (modes.empty()) modes = {"six", "locked", "stageon", "deferred", "one", "handoff"};
  if (mib <= 0 || rounds <= 0 || kBlock == 0 || kBlock > static_cast<size_t>(kRange)) return 2;
  const int64_t size = mib * 1024 * 1024;

  for (const auto& m : modes) runOnce(m, path, size);  // warm-up
  std::map<std::string, std::vector<Figures>> figures;
  const size_t n = modes.size();
  for (int r = 0; r < rounds; ++r)
    for (size_t i = 0; i < n; ++i) {
      const auto& m = modes[(i + static_cast<size_t>(r)) % n];
      figures[m].push_back(runOnce(m, path, size));
    }

  std::printf("  %-9s %-24s %-24s %-24s %-24s\n", "mode", "wall s", "user s", "system s", "cpu s (user+sys)");
  for (const auto& m : modes) {
    std::vector<double> wall, user, sys, cpu;
    for (const auto& f : figures[m]) {
      wall.push_back(f.wall);
      user.push_back(f.user);
      sys.push_back(f.sys);
      cpu.push_back(f.user + f.sys);
    }
    std::printf("  %-9s %-24s %-24s %-24s %-24s\n", m.c_str(), spread(wall).c_str(), spread(user).c_str(),
                spread(sys).c_str(), spread(cpu).c_str());
  }
  return 0;
}
