// CirrolaContext: the add-on's context for one cloud-drive SDK instance. It
// answers from four values the drive binding stores in it (account number,
// team number, business type, cache path), answers every other question with
// an empty text or 0, and hands each server request to the process-wide
// request sender. It keeps the CirrolaContextV8 object it was made from alive.
//
// Thread ownership: made on the script thread (registerContext); the SDK
// calls it on its own threads, several at once; the four values are written
// on the script thread or a drive worker. Every read and write of them takes
// |lock_|. The last owner may let go on any thread: the script object is then
// released on the script thread.
#ifndef CIRROLA_TRANSPORT_CIRROLA_CONTEXT_H_
#define CIRROLA_TRANSPORT_CIRROLA_CONTEXT_H_

#include <nan.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "cirrolasdk/kx_context.h"
#include "drive/drive_context.h"
#include "safe_destroy_persistent.h"

namespace cirrola {

class CirrolaContext : public kxCirrolaSDKContext, public CirrolaContextValues {
 public:
  // Script thread: takes over |object| (the holder keeps it alive).
  explicit CirrolaContext(SafePersistentPtr<v8::Object> object);
  // Script thread: a context over |object|.
  static std::shared_ptr<CirrolaContext> Create(v8::Local<v8::Object> object);
  CirrolaContext(const CirrolaContext&) = delete;
  CirrolaContext& operator=(const CirrolaContext&) = delete;
  ~CirrolaContext() override;

  // CirrolaContextValues: what the drive binding stores (setUin, setTeamUin,
  // setBuzzType, setCachePath); any thread.
  int64_t accountNumber() override;
  void setAccountNumber(int64_t uin) override;
  void setTeamNumber(int64_t team) override;
  void setBusinessType(int32_t type) override;
  void setCachePathValue(const std::string& path) override;

  // kxCirrolaSDKContext, on the SDK's threads.
  std::string getCachePath() override;
  std::string getDocumentPath() override { return std::string(); }
  std::string getDeviceName() override { return std::string(); }
  std::string getDeviceInfo() override { return std::string(); }
  std::string getDeviceModel() override { return std::string(); }
  void getScreenSize(int64_t* width, int64_t* height) override;
  std::string getWifiBssid() override { return std::string(); }
  int32_t getNetworkType() override { return 0; }
  int32_t getNetworkStatus() override { return 0; }
  int32_t getPlatform() override { return 0; }
  int64_t getUin() override;
  int64_t getTeamUin() override;
  int32_t getBuzzType() override;
  int32_t getLoginType() override { return 0; }
  std::string getOpenID() override { return std::string(); }
  std::string getOpenKey() override { return std::string(); }
  std::string getAccessToken() override { return std::string(); }
  std::string getRefreshToken() override { return std::string(); }
  int32_t getAppId() override { return 0; }
  int32_t getClientType() override { return 0; }
  void sendRequest(const std::string& command, const char* data, int32_t length,
                   kxRequestCompletion completion) override;
  void cancelAllRequest() override;
  void netServiceCrashReport(const std::string& text) override;
  std::string parseNoteContent(const std::string& content) override;

  // Script thread: the object the context was made from.
  v8::Local<v8::Object> object() const { return object_->Get(); }

 private:
  SafePersistentPtr<v8::Object> object_;
  std::mutex lock_;
  int64_t uin_ = 0;           // guarded by lock_
  int64_t team_uin_ = 0;      // guarded by lock_
  int32_t buzz_type_ = 0;     // guarded by lock_
  std::string cache_path_;    // guarded by lock_
};

}  // namespace cirrola

#endif  // CIRROLA_TRANSPORT_CIRROLA_CONTEXT_H_
