// fetchnode's side of the engine's host contract: copies each event into a
// closure and queues it for the script thread, turns engine log calls into
// log lines, makes the engine's file handles and answers the network-type
// query. Holds the script object given to initSDK for as long as it lives.
// Thread: event operations on any engine thread (they touch no script state);
// construction, destruction and getAPN on the script thread.
#ifndef FETCHNODE_BINDING_DOWNLOAD_DELEGATE_H_
#define FETCHNODE_BINDING_DOWNLOAD_DELEGATE_H_

#include <nan.h>

#include "fetchkit/kxDownloadDelegate.h"
#include "safe_destroy_persistent.h"

namespace fetchnode {

class DownloadDelegate : public kxDownloadDelegate {
 public:
  explicit DownloadDelegate(v8::Local<v8::Object> scriptObject);
  ~DownloadDelegate() = default;

  void downloadFinish(const std::string& filePath, const std::string& taskID, int errCode,
                      const std::string& errMsg) override;
  void downloadCancelled(const std::string& taskID) override;
  void downloadProgress(const std::string& taskID, uint64_t total, uint64_t done, uint64_t speed,
                        uint64_t exSpeed, uint64_t adSpeed) override;
  void log(int level, const char* levelTag, const char* sourceFile, const char* function, int line,
           const char* thread, const char* format, ...) override;
  kxDownloadFileHandle* createFile(const std::string& path) override;
  uint32_t getAPN() override;

 private:
  cirrola::SafePersistentPtr<v8::Object> m_scriptObject;
};

}  // namespace fetchnode

#endif  // FETCHNODE_BINDING_DOWNLOAD_DELEGATE_H_
