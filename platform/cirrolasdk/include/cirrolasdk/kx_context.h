// What the cloud-drive SDK asks of its host. The host implements both
// interfaces and hands them over in shared ownership: a context per SDK
// instance (kxCirrolaSDK::registerContext) and one process-wide global
// context (kxCirrolaSDK::registerGlobalContext).
//
// Thread ownership: the SDK calls every operation on its own threads.
#ifndef CIRROLASDK_KX_CONTEXT_H_
#define CIRROLASDK_KX_CONTEXT_H_

#include <cstdint>
#include <functional>
#include <string>

// The answer of one server request: (code, answer bytes, their number). Code 0
// means the bytes are the server's answer; any other code is a failure and
// comes without bytes. The bytes are valid during the call only.
using kxRequestCompletion = std::function<void(int32_t code, const char* bytes, int32_t length)>;

class kxCirrolaSDKContext {
 public:
  virtual ~kxCirrolaSDKContext() = default;

  virtual std::string getCachePath() = 0;
  virtual std::string getDocumentPath() = 0;
  virtual std::string getDeviceName() = 0;
  virtual std::string getDeviceInfo() = 0;
  virtual std::string getDeviceModel() = 0;
  virtual void getScreenSize(int64_t* width, int64_t* height) = 0;
  virtual std::string getWifiBssid() = 0;
  virtual int32_t getNetworkType() = 0;
  virtual int32_t getNetworkStatus() = 0;
  virtual int32_t getPlatform() = 0;
  virtual int64_t getUin() = 0;
  virtual int64_t getTeamUin() = 0;
  virtual int32_t getBuzzType() = 0;
  virtual int32_t getLoginType() = 0;
  virtual std::string getOpenID() = 0;
  virtual std::string getOpenKey() = 0;
  virtual std::string getAccessToken() = 0;
  virtual std::string getRefreshToken() = 0;
  virtual int32_t getAppId() = 0;
  virtual int32_t getClientType() = 0;
  // The SDK's only way to the server. |completion| must be called exactly
  // once, on any thread, possibly before sendRequest returns.
  virtual void sendRequest(const std::string& command, const char* data, int32_t length,
                           kxRequestCompletion completion) = 0;
  virtual void cancelAllRequest() = 0;
  virtual void netServiceCrashReport(const std::string& text) = 0;
  virtual std::string parseNoteContent(const std::string& content) = 0;
};

class kxCirrolaSDKGlobalContext {
 public:
  virtual ~kxCirrolaSDKGlobalContext() = default;
  virtual void traceLog(const std::string& text, int32_t level) = 0;
};

#endif  // CIRROLASDK_KX_CONTEXT_H_
