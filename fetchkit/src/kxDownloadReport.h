// Usage reports of the engine: one record for every finished download and
// every error the host reports, and a batch record summing up the finished
// downloads, each posted as JSON to the report endpoint over the engine's own
// transport. Nothing waits for a report or retries it.
// Thread: any (the threads on which tasks finish and the host reports errors);
// the report lock makes reports one at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kxDownloadSingleton.h"

class kxDownloadSession;

class kxDownloadReport : public kxDownloadSingleton<kxDownloadReport> {
 public:
  kxDownloadReport();
  ~kxDownloadReport() override;

  void reportData(int64_t account, const std::string& url, const std::string& serverAddress,
                  const std::string& filePath, int64_t startTime, bool sizeKnown, int connectionValue, int errorCode,
                  const std::string& errorMessage, int64_t fileSize, int64_t totalSize, const std::string& sha,
                  int speed);
  // Sends a batch record of every entry collected since the last flush.
  void flushBatch();
  void batchReportData(int64_t account, int batchId, uint32_t delay, int64_t totalSize, int succeeded, int failed,
                       int connectionValue, const std::vector<int>& failedCodes);
  // kxFetchKit::fini: the report session is released; a later report makes a new one.
  void releaseSession();

  // Every tab, line feed, carriage return, blank and "," becomes "_".
  static std::string sanitizeReportText(const std::string& text);
  // The URL as reports carry it: without query or fragment, then cleaned.
  static std::string reportUrl(const std::string& url);

 private:
  struct BatchEntry {
    int64_t account = 0;
    int32_t connectionValue = 0;
    int32_t reserved = 0;
    int32_t delay = 0;
    int64_t endTime = 0;
    int32_t errorCode = 0;
    int64_t totalSize = 0;
  };

  // Under m_lock. The session (and its loop thread) is made by the first
  // report that goes out: none without a report endpoint.
  void post(const std::string& body);

  std::mutex m_lock;  // the report lock
  std::unique_ptr<kxDownloadSession> m_session;
  std::vector<BatchEntry> m_batch;
  std::mutex m_batchIdLock;
  int32_t m_batchId = 0;
};
