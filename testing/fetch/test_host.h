// A host for the download engine in tests and tools: plain POSIX file
// handles, results and progress collected per task id, log lines kept.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fetchkit/kxDownloadDelegate.h"

namespace fetchtest {

class PosixFileHandle : public kxDownloadFileHandle {
 public:
  explicit PosixFileHandle(const std::string& path) : kxDownloadFileHandle(path) {}
  ~PosixFileHandle() override;
  bool openFile(OpenMode mode, std::string& error) override;
  bool closeFile() override;
  bool read(uint64_t offset, char* buffer, uint32_t length) override;
  bool write(uint64_t offset, const char* data, uint32_t length, std::string& error) override;
  uint64_t size() override;

 private:
  int m_fd = -1;
};

struct FinishRecord {
  std::string path;
  int code = 0;
  std::string message;
};

struct ProgressRecord {
  uint64_t total = 0;
  uint64_t done = 0;
  uint64_t speed = 0;
};

class TestHost : public kxDownloadDelegate, public kxDownloadLogLevel {
 public:
  void downloadFinish(const std::string& filePath, const std::string& taskID, int errCode,
                      const std::string& errMsg) override;
  void downloadCancelled(const std::string& /*taskID*/) override {}
  void downloadProgress(const std::string& taskID, uint64_t total, uint64_t done, uint64_t speed, uint64_t exSpeed,
                        uint64_t adSpeed) override;
  void log(int level, const char* levelTag, const char* sourceFile, const char* function, int line,
           const char* thread, const char* format, ...) override;
  kxDownloadFileHandle* createFile(const std::string& path) override { return new PosixFileHandle(path); }
  // Debug lines (and libcurl's verbose text) only while kept or echoed.
  int logLevel() override;
  uint32_t getAPN() override { return 0; }

  // Waits for the finish of a task id; false on time-out.
  bool waitFinish(const std::string& taskId, FinishRecord& out, std::chrono::milliseconds timeout);
  bool finished(const std::string& taskId);
  int finishCount(const std::string& taskId);
  std::vector<ProgressRecord> progress(const std::string& taskId);
  // Log lines that contain the text.
  std::vector<std::string> logLines(const std::string& containing);
  // Keeps debug lines too (level 3); off by default to keep memory small.
  void keepDebug(bool keep) { m_keepDebug = keep; }
  // The highest level kept while debug lines are not (2 unless set; a
  // benchmark keeps errors only, as a quiet command-line tool would).
  void keepLevel(int level) { m_keepLevel = level; }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::map<std::string, std::vector<FinishRecord>> m_finish;
  std::map<std::string, std::vector<ProgressRecord>> m_progress;
  std::vector<std::string> m_log;
  std::atomic<bool> m_keepDebug{false};
  std::atomic<int> m_keepLevel{2};
};

// Initialises the engine once in this process with a TestHost and the
// engine's own transport: slice 524288, six workers for priorities 1 and 2.
// The first call may bring a host of its own (a subclass); later ones get it.
TestHost& initEngine(const std::string& cacheDir, std::shared_ptr<TestHost> first = nullptr);

}  // namespace fetchtest
