// The sign-on protocol over an HttpLoop: proof-based logins (password,
// session, QR ticket), sign-out, and QR tasks. README.md gives the wire form.
//
// Flows run on the loop thread; each reports once through its callback (on
// the loop thread) unless cancelled. Secrets handed in are kept only as long
// as the flow runs and wiped afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "crypto.h"
#include "http_loop.h"
#include "settings.h"

namespace passgate {

// How a request ended, in the kinds the control and the QR task react to.
enum class Outcome {
  kOk,
  kRefused,   // the service answered with an error (type, message, reason)
  kTimeout,   // no answer in time
  kNetwork,   // not reached: connection, name, proxy, certificate or host check
  kProtocol,  // an answer that is not the protocol's (or a forged server signature)
};

struct Failure {
  Outcome outcome = Outcome::kOk;
  int type = 0;            // the service's error type (kRefused)
  std::string message;     // the service's text (kRefused)
  std::string reason;      // the service's reason (kRefused, may be empty)
  std::string detail;      // what went wrong, for the log (never secret)
  long http_status = 0;
};

struct AuthRequest {
  std::string method;      // password, session, qr
  std::string purpose;     // login, ticket, logout
  std::string account;     // UTF-8
  uint32_t service_id = 0;
  bool remember = false;
  Secret digest;           // password: the 16-byte digest
  std::string session_id;  // session: 16 bytes
  Secret session_key;      // session: 32 bytes
  std::string qr_id;       // qr: 16 bytes
  Secret qr_secret;        // qr: 32 bytes
};

struct AuthResult {
  Failure failure;         // outcome kOk on success
  uint64_t uin = 0;
  std::string account_text;  // the service's account name (UTF-8)
  std::string nick_name;
  int account_type = 0;
  bool has_session = false;
  std::string session_id;
  Secret session_key;
  long session_expires_in = 0;
  bool has_tickets = false;
  Secret service_ticket;
  Secret ticket_key;       // 16 bytes
  Secret http_ticket;
  bool allow_web_login = false;
  long ticket_expires_in = 0;
};

// Stops a running flow: no callback after Cancel returns on the owner's
// thread is guaranteed only together with the owner's own bookkeeping (the
// result may already be on its way).
class FlowHandle {
 public:
  explicit FlowHandle(HttpLoop* loop) : loop_(loop) {}
  void Cancel();
  bool cancelled() const { return cancelled_.load(); }
  // The flow's current request; cancelled at once when Cancel came first.
  void SetRequest(uint64_t id);

 private:
  HttpLoop* loop_;  // outlives every flow: flows run on its thread
  std::atomic<bool> cancelled_{false};
  std::atomic<uint64_t> request_{0};
};

typedef std::function<void(AuthResult& result)> AuthDone;
std::shared_ptr<FlowHandle> StartAuth(HttpLoop* loop, const ServiceSettings& settings,
                                      const ProxySettings& proxy, AuthRequest request, AuthDone done);

// QR task events as the flow sees them.
struct QrStep {
  enum Kind { kPicture, kState, kConfirmed, kFailed } kind = kFailed;
  std::string picture;     // kPicture: PNG bytes
  uint32_t timeout_seconds = 0;
  uint32_t state = 0;      // kState: 1 scanned, 2 waiting
  std::string ticket;      // kConfirmed: version, QR id and secret (see QrTicket)
  std::string account;     // kConfirmed: UTF-8
  uint32_t fail_code = 0;  // kFailed: PGQRFailCode
  Failure failure;         // kFailed
};
typedef std::function<void(QrStep& step)> QrStepFn;
struct QrParams {
  uint32_t app_id = 0;
  std::string app_name;
  uint32_t client_version = 0;
  long poll_wait_ms = 15000;
};
std::shared_ptr<FlowHandle> StartQrTask(HttpLoop* loop, const ServiceSettings& settings,
                                        const ProxySettings& proxy, const QrParams& params, QrStepFn step);

// Credential blobs the objects hand out (in memory; the account store seals
// what it writes): a version byte, then the id (16 bytes) and the key (32).
std::string MakeSessionCredential(const std::string& session_id, const std::string& key);
bool ParseSessionCredential(const BYTE* data, size_t size, std::string* session_id, Secret* key);
std::string MakeQrTicket(const std::string& qr_id, const std::string& secret);
bool ParseQrTicket(const BYTE* data, size_t size, std::string* qr_id, Secret* secret);

}  // namespace passgate
