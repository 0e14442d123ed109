// KlsSDK: the network-service client. Every request is an HTTP POST to the
// server named by setDebugIP, over one libcurl multi handle; a worker thread
// of the SDK's own waits for the answers and reports them. A request made
// while the worker waits goes out at once from the calling thread, otherwise
// the worker sends it. Loopback addresses are spoken to in plain HTTP; any
// other address only over HTTPS with certificate and host checks.
//
// Thread ownership: any thread may call any method; every callback runs
// exactly once per request, with no SDK lock held, on the SDK's worker thread
// -- except for requests sent from an attached loop thread (attachLoop),
// whose callbacks run on that thread. Requests still in flight when the SDK
// is destroyed report a cancelled failure (sdkCode kls::kSdkCancelled) before
// the destructor returns, on the worker thread.
#ifndef KLSSDK_KLS_SDK_H_
#define KLSSDK_KLS_SDK_H_

#include <cstdint>
#include <memory>
#include <string>

#include "klssdk/kls_callbacks.h"
#include "klssdk/kls_login_manager.h"
#include "klssdk/kls_types.h"

namespace kls {
class SdkCore;
}

class KlsSDK {
 public:
  KlsSDK();
  KlsSDK(const KlsSDK&) = delete;
  KlsSDK& operator=(const KlsSDK&) = delete;
  ~KlsSDK();

  // Keeps the description (sent with every request) and fetches the
  // service's configuration when a server address is known.
  void init(const AppInfo& info);
  // Cancels every request and login in flight (each reports a cancelled
  // failure). With |clearSession| also forgets login information, the
  // configuration cookie and the push registration.
  void reset(bool clearSession);
  void clearConfigCookie();
  void setLoginType(KlsLoginType type);
  // Ends the request with that id with a cancelled failure; unknown ids are ignored.
  void cancelRequest(int64_t id);

  // Sends |data| as command |command|; |timeoutMs| bounds the whole exchange
  // (0: no bound). Returns the request's id (> 0). |callback| is kept until
  // its one ending notification has returned.
  int64_t sendRequest(kx::strutf8& data, kx::strutf8& command, uint32_t timeoutMs,
                      std::shared_ptr<KlsTransferCallback> callback);

  // Push events go to the latest callback given here or to registerPush.
  void setPushCallback(const std::shared_ptr<KlsPushCallback>& callback);
  // Registers for push; once the service accepts, events are fetched and
  // delivered. A registration that times out reports didRequestTimeout, any
  // other failure onPushError.
  void registerPush(KlsPushInfo info, const std::shared_ptr<KlsPushCallback>& callback);

  // The configuration kept from the service: a snapshot owned by the SDK,
  // renewed by each call. Never null. Read it on the calling thread only.
  const KlsConfigMap* getConfigFromLocal();

  // The server: |address| is a host name or IP literal, |port| its port. An
  // empty address forgets the server. Proxy credentials are never logged.
  void setDebugIP(kx::strutf8& address, uint16_t port);
  void setHttpProxy(kx::strutf8& address, uint16_t port, kx::strutf8& user,
                    kx::strutf8& password);

  // Valid while this SDK lives.
  KlsLoginManager* getLoginManager();

  // Time-out of logins, push registrations and configuration fetches
  // (15000 ms unless a test shortens it).
  void setSessionTimeoutForTesting(uint32_t ms);

  // Test hooks for HTTPS against a loopback server: |host|:|port| resolves
  // to |address| (as curl's --resolve), and certificates are checked against
  // |caFile| instead of the system's authorities. Checks stay on.
  void addResolveForTesting(const std::string& host, uint16_t port, const std::string& address);
  void setCaFileForTesting(const std::string& caFile);

  // Number of requests, logins and registrations not yet reported (the push
  // fetch loop not counted).
  size_t pendingForTesting() const;
  // Times the worker thread woke with something to do (answers, time-outs,
  // requests handed to it, wake-ups); its idle ticks are not counted.
  uint64_t workerWakeupsForTesting() const;
  // Changes made to the epoll sets for the sockets of HTTP exchanges.
  uint64_t socketWatchChangesForTesting() const;

  // ---- Requests answered on the host's event-loop thread ----
  // A host whose thread runs an event loop can have the answers of the
  // requests (sendRequest) it sends from that thread read and reported on
  // that thread, so that an answer wakes the loop thread alone instead of the
  // SDK's worker and then the loop. Logins, push and configuration fetches,
  // and requests sent from any other thread, are unchanged.
  //
  // attachLoop, on the loop thread: requests sent from this thread from now
  // on are the loop's. Returns a descriptor that is readable whenever the
  // loop has something to do for them (an answer, a failure, a time-out, a
  // cancel); the loop watches it for reading and calls runLoopEvents then.
  // The descriptor stays open while the SDK lives. Calling it again on the
  // same thread returns the same descriptor; -1 when another thread is
  // attached or the SDK is shutting down.
  int attachLoop();
  // Loop thread, when the descriptor is readable (any other time is
  // harmless): reads what came for the loop's requests and runs their
  // callbacks on this thread. A call from another thread, or from inside one
  // of these callbacks, does nothing. The SDK may be destroyed by a callback.
  void runLoopEvents();
  // Any thread: the loop's requests, those in flight included, are the
  // worker's again (their callbacks run on the worker). The host stops
  // watching the descriptor before or with this call.
  void detachLoop();

 private:
  std::shared_ptr<kls::SdkCore> core_;
  std::unique_ptr<KlsLoginManager> login_manager_;
  KlsConfigMap config_view_;  // what getConfigFromLocal last handed out
};

#endif  // KLSSDK_KLS_SDK_H_
