// The two context interfaces through which the cloud-drive SDK reaches its
// host. They belong to the SDK (platform/cirrolasdk, cirrolasdk/kx_context.h);
// while that header is not part of the build, the same interfaces are
// declared here so that the add-on's contexts build against them.
#ifndef CIRROLA_TRANSPORT_CIRROLA_SDK_CONTEXT_H_
#define CIRROLA_TRANSPORT_CIRROLA_SDK_CONTEXT_H_

#if __has_include("cirrolasdk/kx_context.h")
#include "cirrolasdk/kx_context.h"
#else

#include <cstdint>
#include <functional>
#include <string>

// (code, answer bytes valid during the call only, their number); code 0 means
// the bytes are the server's answer, any other code a failure without bytes.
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
  // Calls |completion| exactly once, on any thread, possibly before returning.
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

#endif  // __has_include("cirrolasdk/kx_context.h")

#endif  // CIRROLA_TRANSPORT_CIRROLA_SDK_CONTEXT_H_
