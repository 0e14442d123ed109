// kxRESTfulSDK: the upload engine. One instance per process, reached through
// kxUploadSingleton<kxRESTfulSDK>::sharedInstance(). Every operation is
// synchronous and returns quickly except calcSHA, which reads the whole file;
// uploads and asynchronous digests run on the engine's worker threads and
// report through the delegate given to init.
//
// Wire format (see testing/upload_service/README.md):
//   GET  <base>/upload/<key>          how many bytes the service holds
//   PUT  <base>/upload/<key>          one slice, "Content-Range: bytes a-b/size"
//   POST <base>/upload/<key>/commit   JSON with name, folder, size, digests
//
// Thread ownership: any thread may call; the engine serialises internally.
#ifndef SENDCORE_KX_RESTFUL_SDK_H_
#define SENDCORE_KX_RESTFUL_SDK_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sendcore/kx_restful_delegate.h"
#include "sendcore/kx_upload_singleton.h"
#include "sendcore/sendcore_export.h"

namespace RESTful {

// The network the machine is on. On a mobile network the normal speed is
// capped; with no network, tasks fail at once with kUploadNoNetwork.
enum uploadNetType : int32_t {
  kNetUnknown = 0,
  kNetWired = 1,
  kNetWifi = 2,
  kNetMobile = 3,
  kNetNone = 4,
};

// Codes of notifyFirst and notifySixth besides 0 and the HTTP statuses
// (100-599) of the service. Transport failures are kUploadTransport + the
// libcurl code.
enum uploadError : int32_t {
  kUploadOk = 0,
  kUploadTransport = 1000,
  kUploadOpenFailed = 2001,
  kUploadReadFailed = 2002,
  kUploadSourceChanged = 2003,
  kUploadNoNetwork = 2004,
  kUploadStopped = 2005,
  kUploadBadAnswer = 2006,
  kUploadUnknownTask = 2007,
  kUploadNotInitialised = 2008,
};

// Speed modes reported with each progress event.
enum uploadSpeedMode : uint32_t {
  kSpeedNormal = 0,
  kSpeedTrial = 1,
  kSpeedVip = 2,
};

}  // namespace RESTful

class SENDCORE_EXPORT kxRESTfulSDK {
 public:
  kxRESTfulSDK();
  ~kxRESTfulSDK();
  kxRESTfulSDK(const kxRESTfulSDK&) = delete;
  kxRESTfulSDK& operator=(const kxRESTfulSDK&) = delete;

  // |endpoint| and |testEndpoint|: base URLs of the upload service (the second
  // is used after setTestUploadEnv(true)); |userId| and |token| identify the
  // user to it ("X-User-Id", "Authorization: Bearer"); |clientId| goes into the
  // User-Agent; |verboseLog| adds debug lines; |workers| is the number of
  // worker threads (0: 2, at most 16). A second init replaces the settings and the
  // delegate; running tasks keep the delegate they started with.
  void init(const std::string& endpoint, const std::string& testEndpoint, const std::string& userId,
            const std::string& token, const std::string& clientId, bool verboseLog, uint32_t workers,
            std::shared_ptr<kxRESTfulDelegate> delegate);
  // Stops every task (each reports notifySecond) and joins the workers.
  void fini();

  // Describes a task and returns its identifier; nothing is read or sent yet.
  //   folderId      the folder that receives the file
  //   localPath     the source, opened through the delegate's createFile
  //   remoteName    the file's name in the folder
  //   attributes    free "key=value" texts stored with the file
  //   uploadKey     the service's key of this upload ([A-Za-z0-9._-]); empty:
  //                 "<sha1>-<size>" of the source, so a task made again for
  //                 the same file continues where the last one stopped
  //   contentType   empty: application/octet-stream
  //   conflictMode  how the service names a file whose name is taken
  //   overwrite     whether the service may replace a file of that name
  //   extraInfo     a text stored with the file (for example its video info)
  //   sliceSize     bytes per request (0: 4 MiB; kept within 4 KiB..64 MiB)
  //   retries       further tries of a slice after a transport failure or a
  //                 5xx answer
  //   timeoutSeconds  per request (0: 60)
  std::string createKxUploadTask(int64_t folderId, const std::string& localPath,
                                 const std::string& remoteName,
                                 const std::vector<std::string>& attributes,
                                 const std::string& uploadKey, const std::string& contentType,
                                 int32_t conflictMode, bool overwrite, const std::string& extraInfo,
                                 uint32_t sliceSize, uint32_t retries, uint32_t timeoutSeconds);

  void setTestUploadEnv(bool test);
  bool isTestUploadEnv();

  // Queues the task on a worker; a task that ended may be started again and
  // continues from what the service holds. Unknown ids end with
  // kUploadUnknownTask, any task after fini with kUploadNotInitialised.
  void startTask(const std::string& taskId);
  // Stops a queued or running task; it reports notifySecond.
  void stopTask(const std::string& taskId);

  // Lifts the speed cap for |seconds|.
  void trialSpeedup(uint32_t seconds);
  // Lifts the speed cap until speedDown.
  void vipSpeedup();
  // Back to the normal speed.
  void speedDown();
  // Later requests open new connections.
  void resetConnection();
  // Sends requests for |host| to |ip| ("" forgets the host).
  void setIPConfig(const std::string& host, const std::string& ip);

  // SHA-1 then MD5 of the file, raw bytes; empty when it cannot be read.
  std::vector<std::string> calcSHA(const std::string& path);
  // The same on a worker thread, reported through notifyFifth/notifySixth.
  void startCalcSHA(const std::string& path);
  // Stops a running startCalcSHA of |path|; it reports kUploadStopped.
  void stopCalcSHA(const std::string& path);

  // Size of the file, -1 when it cannot be opened.
  int64_t getFileSize(const std::string& path);

  // Proxy for every request ("" host: none).
  void setHTTPProxy(std::string host, uint32_t port, std::string user, std::string password);
  void setNetType(RESTful::uploadNetType type);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

template <>
SENDCORE_EXPORT kxRESTfulSDK* kxUploadSingleton<kxRESTfulSDK>::sharedInstance();

#endif  // SENDCORE_KX_RESTFUL_SDK_H_
