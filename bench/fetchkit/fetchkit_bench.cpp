// One download through FetchKit, as the benchmark runs it: the host's slice
// size and workers (524288 bytes; six workers for each of priorities 1 and 2).
// Usage: fetchkit_bench <url> <size> <target dir> <name>
// Exit status 0 when the download finished with code 0.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fetchkit/kxFetchKit.h"
#include "sample_files.h"
#include "test_host.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s url size dir name\n", argv[0]);
    return 2;
  }
  const std::string cache = fetchtest::makeTempDir("bench-cache");
  auto& host = fetchtest::initEngine(cache);
  auto id = kxFetchKit::sharedInstance()->createDownloadTask(1, std::atoll(argv[2]), argv[4], argv[3], argv[4],
                                                             argv[1], "", "", 0, false, {});
  kxFetchKit::sharedInstance()->startTask(id);
  fetchtest::FinishRecord f;
  const bool ended = host.waitFinish(id, f, std::chrono::minutes(10));
  fetchtest::removeTree(cache);
  if (!ended || f.code != 0) {
    std::fprintf(stderr, "download failed: code=%d %s\n", f.code, f.message.c_str());
    return 1;
  }
  std::fflush(stdout);
  std::_Exit(0);  // the engine's threads live until the process ends
}
