// Downloads through FetchKit, as the benchmark runs them: the host's slice size
// and workers (524288 bytes; six workers for each of priorities 1 and 2), every
// task at normal priority, all started at once. The host keeps error lines only.
// Usage: fetchkit_bench <target dir> <url> <size> <name> [<url> <size> <name> ...]
// Prints "transfer <seconds>": from the start of the tasks to the last finish.
// Exit status 0 when every download finished with code 0.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fetchkit/kxFetchKit.h"
#include "sample_files.h"
#include "test_host.h"

int main(int argc, char** argv) {
  if (argc < 5 || (argc - 2) % 3 != 0) {
    std::fprintf(stderr, "usage: %s dir url size name [url size name ...]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::string cache = fetchtest::makeTempDir("bench-cache");
  auto& host = fetchtest::initEngine(cache);
  host.keepLevel(1);
  auto* kit = kxFetchKit::sharedInstance();
  std::vector<std::string> ids;
  for (int i = 2; i + 2 < argc; i += 3) {
    const std::string url = argv[i], name = argv[i + 2];
    ids.push_back(kit->createDownloadTask(1, std::atoll(argv[i + 1]), name, dir, name, url, "", "", 0, false, {}));
  }
  const auto started = std::chrono::steady_clock::now();
  for (const auto& id : ids) kit->startTask(id);
  int failed = 0;
  for (const auto& id : ids) {
    fetchtest::FinishRecord f;
    if (!host.waitFinish(id, f, std::chrono::minutes(10)) || f.code != 0) {
      std::fprintf(stderr, "download failed: %s code=%d %s\n", id.c_str(), f.code, f.message.c_str());
      ++failed;
    }
  }
  const std::chrono::duration<double> transfer = std::chrono::steady_clock::now() - started;
  fetchtest::removeTree(cache);
  std::printf("transfer %.3f\n", transfer.count());
  std::fflush(stdout);
  std::_Exit(failed ? 1 : 0);  // the engine's threads live until the process ends
}
