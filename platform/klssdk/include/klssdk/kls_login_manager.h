// KlsLoginManager: logs in against the server of its KlsSDK and keeps login
// information by kind. Owned by the KlsSDK; valid while it lives.
//
// Thread ownership: any thread; callbacks run on the SDK's worker thread.
// No login text or login-information value is ever logged.
#ifndef KLSSDK_KLS_LOGIN_MANAGER_H_
#define KLSSDK_KLS_LOGIN_MANAGER_H_

#include <cstdint>
#include <memory>

#include "klssdk/kls_callbacks.h"
#include "klssdk/kls_types.h"

namespace kls {
class SdkCore;
}

class KlsLoginManager {
 public:
  explicit KlsLoginManager(std::shared_ptr<kls::SdkCore> core);
  KlsLoginManager(const KlsLoginManager&) = delete;
  KlsLoginManager& operator=(const KlsLoginManager&) = delete;

  // Starts a login with a ticket text (plus the stored information). Returns
  // 0 when started (the outcome comes through |callback|), -1 without callback.
  int32_t login(const kx::strutf8& text, std::shared_ptr<KlsLoginCallback> callback);
  // Starts a login with the stored information overlaid by |info|.
  int32_t loginMap(KlsLoginInfoMap& info, std::shared_ptr<KlsLoginCallback> callback);

  kx::strutf8 getLoginInfoByType(int32_t kind);
  void setLoginInfoByType(int32_t kind, kx::strutf8 value);

 private:
  std::shared_ptr<kls::SdkCore> core_;
};

#endif  // KLSSDK_KLS_LOGIN_MANAGER_H_
