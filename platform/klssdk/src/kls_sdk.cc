/*
 * Forwards the SDK's public calls to one SdkCore, shared with the login manager, whose worker
 * thread runs the exchanges. Application info and a server address may come in either order: the
 * configuration fetch is submitted as soon as both are known.
 */
#include "klssdk/kls_sdk.h"

#include "sdk_core.h"

// Start calls shared_from_this, so a shared_ptr must already own the core by then.
KlsSDK::KlsSDK() : core_(std::make_shared<kls::SdkCore>()) {
  core_->Start();
  login_manager_ = std::make_unique<KlsLoginManager>(core_);
}

// Waits while the worker reports what is left as cancelled; when called on the worker thread
// itself, it detaches that thread instead of joining it.
KlsSDK::~KlsSDK() { core_->Shutdown(); }

void KlsSDK::init(const AppInfo& info) {
  core_->SetAppInfo(info);
  core_->SubmitConfigFetch();
}

void KlsSDK::reset(bool clearSession) { core_->CancelAll(clearSession); }

void KlsSDK::clearConfigCookie() { core_->ClearConfigCookie(); }

void KlsSDK::setLoginType(KlsLoginType type) { core_->SetLoginType(type); }

void KlsSDK::cancelRequest(int64_t id) { core_->Cancel(id); }

// A timeoutMs of 0 sets no overall limit; connecting alone is then limited to 10 seconds.
int64_t KlsSDK::sendRequest(kx::strutf8& data, kx::strutf8& command, uint32_t timeoutMs,
                            std::shared_ptr<KlsTransferCallback> callback) {
  return core_->SubmitTransfer(data.str(), command.str(), timeoutMs, std::move(callback));
}

void KlsSDK::setPushCallback(const std::shared_ptr<KlsPushCallback>& callback) {
  core_->SetPushCallback(callback);
}

void KlsSDK::registerPush(KlsPushInfo info, const std::shared_ptr<KlsPushCallback>& callback) {
  core_->SubmitPushRegister(info, callback);
}

// The returned pointer is the same for each call, and the next call overwrites the map behind it.
const KlsConfigMap* KlsSDK::getConfigFromLocal() {
  config_view_ = core_->ConfigSnapshot();
  return &config_view_;
}

void KlsSDK::setDebugIP(kx::strutf8& address, uint16_t port) {
  core_->SetServer(std::string(address.c_str()), port);
  if (core_->Initialised()) core_->SubmitConfigFetch();
}

void KlsSDK::setHttpProxy(kx::strutf8& address, uint16_t port, kx::strutf8& user, kx::strutf8& password) {
  core_->SetProxy(address.c_str(), port, user.str(), password.str());
}

KlsLoginManager* KlsSDK::getLoginManager() { return login_manager_.get(); }

void KlsSDK::setSessionTimeoutForTesting(uint32_t ms) { core_->SetSessionTimeout(ms); }

void KlsSDK::addResolveForTesting(const std::string& host, uint16_t port, const std::string& address) {
  core_->AddResolve(host + ":" + std::to_string(port) + ":" + address);
}

void KlsSDK::setCaFileForTesting(const std::string& caFile) { core_->SetCaFile(caFile); }

size_t KlsSDK::pendingForTesting() const { return core_->Pending(); }

uint64_t KlsSDK::workerWakeupsForTesting() const { return core_->WorkerWakeups(); }

uint64_t KlsSDK::socketWatchChangesForTesting() const { return core_->SocketWatchChanges(); }

// Gives -1 when another thread is already attached; the attached thread gets the same descriptor
// again.
int KlsSDK::attachLoop() { return core_->AttachLoop(); }

void KlsSDK::runLoopEvents() {
  std::shared_ptr<kls::SdkCore> core = core_;  // a callback may destroy this KlsSDK
  core->RunLoop();
}

void KlsSDK::detachLoop() { core_->DetachLoop(); }
