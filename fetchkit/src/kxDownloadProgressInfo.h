// Progress record of one task: per-slice bytes and the speed samples.
// Thread: lane 0 only (after the task start).
#pragma once

#include <cstdint>
#include <deque>
#include <map>

struct kxSliceProgress {
  int64_t offset = 0;
  int64_t done = 0;
  int64_t total = 0;
};

struct kxDownloadProgressInfo {
  std::deque<uint64_t> recentSpeeds;  // up to 6 samples
  std::deque<uint64_t> longSpeeds;    // up to 20 samples
  std::map<int64_t, kxSliceProgress> slices;
  int64_t slicesDone = 0;  // the sum of done over slices
  int64_t startBytes = 0;
  int64_t lastReportedBytes = 0;
  int64_t lastReportTime = 0;  // steady clock, milliseconds
};
