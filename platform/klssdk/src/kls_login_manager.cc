/*
 * Passes login calls on to the shared SdkCore, which sends them and reports the outcome through
 * the callback; a return of 0 means only that the login was submitted.
 */
#include "klssdk/kls_login_manager.h"

#include "sdk_core.h"

KlsLoginManager::KlsLoginManager(std::shared_ptr<kls::SdkCore> core) : core_(std::move(core)) {}

int32_t KlsLoginManager::login(const kx::strutf8& text, std::shared_ptr<KlsLoginCallback> callback) {
  if (!callback) return -1;
  core_->SubmitLogin(true, text.str(), KlsLoginInfoMap(), std::move(callback));
  return 0;
}

// Entries of info override the login information kept in the core, for this request only.
int32_t KlsLoginManager::loginMap(KlsLoginInfoMap& info, std::shared_ptr<KlsLoginCallback> callback) {
  if (!callback) return -1;
  core_->SubmitLogin(false, std::string(), info, std::move(callback));
  return 0;
}

kx::strutf8 KlsLoginManager::getLoginInfoByType(int32_t kind) { return core_->LoginInfo(kind); }

void KlsLoginManager::setLoginInfoByType(int32_t kind, kx::strutf8 value) {
  core_->SetLoginInfo(kind, value);
}
