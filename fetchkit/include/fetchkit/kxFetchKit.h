// The download engine's facade. Every operation forwards to the engine's
// private state; any thread may call it (the host uses its script thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "fetchkit/kxDownloadDelegate.h"
#include "fetchkit/kxSessionDelegate.h"

namespace Download {
// The host's network type, passed through unchanged.
enum downloadNetType : int32_t {};
}  // namespace Download

class kxFetchKit {
 public:
  static kxFetchKit* sharedInstance();

  // The first call wins; later calls change nothing.
  void init(const std::string& cacheDir, const std::string& terminal, const std::string& platformVer,
            const std::string& appVer, const std::string& platformName, const std::string& userAgent,
            uint64_t sliceSize, const std::map<uint8_t, uint8_t>& workersByPriority,
            std::shared_ptr<kxDownloadDelegate> delegate, std::shared_ptr<kxSessionDelegate> transport);
  void fini();

  // fileSize 0: unknown. path: directory of the target file (empty: the cache directory).
  std::string createDownloadTask(int64_t userId, int64_t fileSize, const std::string& name,
                                 const std::string& path, const std::string& key, const std::string& url,
                                 const std::string& serverIp, const std::string& sha, int64_t baselineSpeed,
                                 bool highPriority, const std::map<std::string, std::string>& headers);
  void startTask(const std::string& taskId);
  void stopTask(const std::string& taskId);
  void clearTaskFile(const std::string& path, const std::string& name);

  void speedUp();
  void speedDown();
  void trialSpeedUp(uint32_t seconds);

  void setHTTPProxy(std::string host, uint32_t port, std::string user, std::string password);
  void setNetType(Download::downloadNetType type);
  void setEngLang(bool english);
  void setIPConfig(const std::string& config);

  std::string getFileCachePath(const std::string& name);
  std::string getConfCachePath(const std::string& name);

  void rptErrMsg(int64_t userId, const std::string& message, bool flag, int errorCode);

  // Entries for a host-supplied transport.
  void SessionProgressCB(uint32_t requestId, uint64_t now, uint64_t total);
  void SessionResultCB(uint32_t requestId, int code, const std::string& text, const std::string& unused);
  void SessionDataCB(uint32_t requestId, const uint8_t* data, uint32_t length);

  static std::atomic<kxFetchKit*> m_instance;
  static std::mutex m_mutex;

 private:
  kxFetchKit() = default;
};
