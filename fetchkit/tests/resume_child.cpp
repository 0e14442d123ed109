// Runs one download through the engine and waits for its end; the resume
// test kills this process in the middle.
// Usage: fetchkit_resume_child <cache dir> <target dir> <url> <name> <size>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fetchkit/kxFetchKit.h"
#include "test_host.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s cache dir url name size\n", argv[0]);
    return 2;
  }
  auto& host = fetchtest::initEngine(argv[1]);
  const std::string name = argv[4];
  auto id = kxFetchKit::sharedInstance()->createDownloadTask(1, std::atoll(argv[5]), name, argv[2], name, argv[3], "",
                                                             "", 0, false, {});
  kxFetchKit::sharedInstance()->startTask(id);
  fetchtest::FinishRecord f;
  if (!host.waitFinish(id, f, std::chrono::minutes(5))) return 3;
  std::fprintf(stderr, "finished code=%d\n", f.code);
  return f.code == 0 ? 0 : 1;
}
