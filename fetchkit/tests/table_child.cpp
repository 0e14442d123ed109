// Starts one task over an offset table the test has written, in a process
// whose address space is bounded, and tells how the start went: the calling
// thread's CPU time in startTask and the task's finish code.
// Usage: fetchkit_table_child <cache dir> <dir> <name> <declared size> <address space bytes>
// Prints "start_cpu_ms=N code=C" and exits 0 once the task has finished; 3 when
// no finish came.
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fetchkit/kxFetchKit.h"
#include "test_host.h"

namespace {

long long threadCpuMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s cache dir name size address-space\n", argv[0]);
    return 2;
  }
  const rlim_t space = static_cast<rlim_t>(std::atoll(argv[5]));
  const rlimit limit{space, space};
  if (::setrlimit(RLIMIT_AS, &limit) != 0) {
    std::perror("setrlimit");
    return 2;
  }
  auto& host = fetchtest::initEngine(argv[1]);
  const std::string name = argv[3];
  // Nothing listens there: a task that fetches ends with a code.
  auto id = kxFetchKit::sharedInstance()->createDownloadTask(1, std::atoll(argv[4]), name, argv[2], name,
                                                             "http://127.0.0.1:1/f", "", "", 0, false, {});
  const long long before = threadCpuMs();
  kxFetchKit::sharedInstance()->startTask(id);
  const long long spent = threadCpuMs() - before;
  fetchtest::FinishRecord f;
  if (!host.waitFinish(id, f, std::chrono::minutes(1))) return 3;
  std::printf("start_cpu_ms=%lld code=%d\n", spent, f.code);
  std::fflush(stdout);
  return 0;
}
