// SourceFile: one source opened through the host's delegate. Owns the host's
// file object from createFile until it is handed back to releaseFile.
// Thread ownership: the engine thread that made it.
#ifndef SENDCORE_SRC_SOURCE_FILE_H_
#define SENDCORE_SRC_SOURCE_FILE_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sendcore/kx_restful_delegate.h"

namespace sendcore {

class SourceFile {
 public:
  // The description handed to createFile: {"fileID": <path>}.
  static std::string Describe(const std::string& path);

  SourceFile(std::shared_ptr<kxRESTfulDelegate> delegate, const std::string& path);
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  // Opens the file; 0 or the host's error number (-1 when the host gave no object).
  int32_t Open();
  uint64_t Size();
  // Reads exactly |count| bytes at |offset| unless the file ends first;
  // |count| comes back as the bytes read. 0 or the host's error code.
  int32_t ReadFully(char* buffer, uint32_t& count, int64_t offset);

  enum class DigestResult { kDone, kReadFailed, kStopped };
  // SHA-1 and MD5 of the first |size| bytes. |progress| sees the bytes done.
  DigestResult Digest(uint64_t size, const std::atomic<bool>& stop,
                      const std::function<void(int64_t)>& progress,
                      std::vector<std::string>* digests, int32_t* error);

 private:
  std::shared_ptr<kxRESTfulDelegate> delegate_;
  kxRESTfulFile* file_ = nullptr;
  bool opened_ = false;
};

}  // namespace sendcore

#endif  // SENDCORE_SRC_SOURCE_FILE_H_
