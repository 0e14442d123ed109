// Interfaces that the host of the download engine implements: the callback
// object (results, progress, log lines, file handles) and a file handle.
#pragma once

#include <cstdint>
#include <string>

// One file of the host, opened and written by the engine. The engine uses a
// handle from one thread at a time and deletes it through the destructor.
class kxDownloadFileHandle {
 public:
  enum OpenMode : int32_t {
    mode_not_exist_failed = 0,  // open an existing file unchanged; fail when missing
    mode_not_exist_create = 1,  // create the file when missing
  };

  explicit kxDownloadFileHandle(const std::string& path) : m_path(path) {}
  virtual ~kxDownloadFileHandle() = default;

  virtual bool openFile(OpenMode mode, std::string& error) = 0;
  virtual bool closeFile() = 0;
  virtual bool read(uint64_t offset, char* buffer, uint32_t length) = 0;
  // The bytes must be handed to the file system before the call returns.
  virtual bool write(uint64_t offset, const char* data, uint32_t length, std::string& error) = 0;
  virtual uint64_t size() = 0;

  const std::string& path() const { return m_path; }

 protected:
  std::string m_path;
};

// The host's side of the engine. Task results and progress arrive on one engine
// thread at a time; log() is called from any engine thread concurrently.
// The host owns the object through a shared pointer made with its own type.
class kxDownloadDelegate {
 public:
  virtual void downloadFinish(const std::string& filePath, const std::string& taskID, int errCode,
                              const std::string& errMsg) = 0;
  virtual void downloadCancelled(const std::string& taskID) = 0;
  virtual void downloadProgress(const std::string& taskID, uint64_t total, uint64_t done, uint64_t speed,
                                uint64_t exSpeed, uint64_t adSpeed) = 0;
  // printf-style format with its values; levelTag is "RSSDKOG_ERROR" (1),
  // "RSSDKOG_WARNING" (2) or "RSSDKOG_DEBUG" (3); thread is the numeric id as text.
  virtual void log(int level, const char* levelTag, const char* sourceFile, const char* function, int line,
                   const char* thread, const char* format, ...) = 0;
  // A new, unopened handle on the path; never null. The engine deletes it.
  virtual kxDownloadFileHandle* createFile(const std::string& path) = 0;
  virtual uint32_t getAPN() = 0;

 protected:
  ~kxDownloadDelegate() = default;
};

// Optional for a host: the highest log level it wants (1 errors, 2 warnings,
// 3 debug). The engine neither formats nor sends lines above it, and turns on
// libcurl's verbose text (for its "debuginfo" lines) only at level 3. A host
// without it receives every level.
class kxDownloadLogLevel {
 public:
  virtual int logLevel() = 0;

 protected:
  ~kxDownloadLogLevel() = default;
};
