// Where finished downloads and host-observed errors are reported. The report
// sender (records, batches, their endpoint) is a step of its own; until it is
// in place these entries keep the engine's call sites in their final shape and
// send nothing.
#pragma once

#include <cstdint>
#include <string>

#include "kxDownloadSingleton.h"

class kxDownloadReport : public kxDownloadSingleton<kxDownloadReport> {
 public:
  void reportData(int64_t account, const std::string& url, const std::string& serverAddress,
                  const std::string& filePath, int64_t startTime, bool sizeKnown, int connectionValue, int errorCode,
                  const std::string& errorMessage, int64_t fileSize, int64_t totalSize, const std::string& sha,
                  int speed);
  void flushBatch();
  // kxFetchKit::fini: the report session is released.
  void releaseSession();
};
