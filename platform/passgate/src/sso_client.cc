/*
 * Runs proof-based logins and QR tasks as chains of JSON requests on an HttpLoop. A login fetches
 * the service's nonce, proves that it knows the key without sending it, and takes session and
 * tickets only from an answer whose server signature matches; a QR task gets a picture and then
 * polls until the code is confirmed or fails. A request's callback holds a shared pointer to its
 * flow, which keeps the flow alive between steps. The owner gets only a FlowHandle, whose
 * cancelled flag the steps test before acting. TakeAnswer sorts failures into the outcomes that
 * decide what follows.
 */
#include "sso_client.h"

#include <json/json.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>

#include "bedrock/json_field.h"
#include "log.h"

namespace passgate {
namespace {

// The service picks the iteration count, so it is held between these bounds: too few would make
// the password digest cheap to search, too many would hold up the loop thread, where OnStart
// derives the key while other requests wait.
constexpr uint32_t kMinIterations = 1000;
constexpr uint32_t kMaxIterations = 1000000;
constexpr uint8_t kBlobVersion = 1;
constexpr long kMaxLifetime = 0x7fffffff;
// The pause before a QR poll whose connection failed is made again.
constexpr long kPollRetryMs = 1000;

std::string WriteJson(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  b["emitUTF8"] = true;
  return Json::writeString(b, v);
}

bool ReadJson(const std::string& text, Json::Value* out) {
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  std::string err;
  try {
    return r->parse(text.data(), text.data() + text.size(), out, &err) && out->isObject();
  } catch (const std::exception&) {
    return false;  // nested deeper than the reader's limit: it throws
  }
}

// extra_ms is for requests the service holds open on purpose: with the defaults a poll may wait
// 15000 ms there, so its time-out becomes 20000 + 15000 = 35000 ms and does not cut off an
// ordinary wait.
HttpRequest MakeRequest(const ServiceSettings& s, const ProxySettings& proxy, const char* path, const Json::Value& body,
                        long extra_ms = 0) {
  HttpRequest r;
  r.url = s.base_url + path;
  r.body = WriteJson(body);
  r.timeout_ms = s.timeout_ms + extra_ms;
  r.https = s.https;
  r.ca_file = s.ca_file;
  r.proxy = proxy;
  return r;
}

// A hexadecimal field of exactly bytes bytes (any length when bytes is 0).
bool HexField(const Json::Value& obj, const char* name, size_t bytes, std::string* out) {
  // The text has two digits per byte, so an authId of 16 bytes needs 32 digits. A wrong length is
  // found only after decoding: on false, out may already hold data.
  std::string text;
  if (!kx::json::Fields(obj).Read(name, &text) || !FromHex(text, out)) return false;
  return bytes == 0 ? !out->empty() : out->size() == bytes;
}

bool DecimalU64(const std::string& text, uint64_t* out) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits. Twenty digits can still be too
  // large, which strtoull reports through ERANGE; the digit check before it keeps out the signs
  // and leading blanks strtoull would accept.
  if (text.empty() || text.size() > 20) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (errno == ERANGE || *end) return false;
  *out = v;
  return true;
}

// A lifetime in seconds: 0 unless a positive number, and at most
// kMaxLifetime, so that callers can scale it to milliseconds, add it to the
// clock and hand it out as a DWORD.
long NonNegative(double d) {
  // Written as a negated test so that NaN, for which d > 0 is false, also gives 0.
  if (!(d > 0)) return 0;
  return d >= kMaxLifetime ? kMaxLifetime : static_cast<long>(d);
}

// True for a 200 answer holding a JSON object; otherwise fills f.
bool TakeAnswer(HttpResult& r, Json::Value* out, Failure* f) {
  f->http_status = r.status;
  if (r.code == CURLE_OPERATION_TIMEDOUT) {
    f->outcome = Outcome::kTimeout;
    f->detail = r.error;
    return false;
  }
  if (r.code != CURLE_OK) {
    f->outcome = Outcome::kNetwork;
    f->detail = "curl " + std::to_string(r.code) + ": " + r.error;
    return false;
  }
  Json::Value v;
  const bool json = ReadJson(r.body, &v);
  if (r.status == 200 && json) {
    *out = v;
    return true;
  }
  // Only an object is indexed: JsonCpp throws for a key of any other value.
  kx::json::Object e;
  int32_t type = 0;
  std::string message, reason;
  // Without an integer error type an answer is no refusal but a protocol failure: a 403 holding
  // {"error":{"type":5}} gives kRefused with type 5, a 502 with an HTML page gives kProtocol.
  if (json && kx::json::Fields(v).Read("error", &e) && kx::json::Fields(*e.value).Read("type", &type)) {
    // A refusal whose texts are of another type still refuses: without them.
    kx::json::Fields(*e.value).Read("message", &message);
    kx::json::Fields(*e.value).Read("reason", &reason);
    f->outcome = Outcome::kRefused;
    f->type = type;
    f->message = message;
    f->reason = reason;
    f->detail = "HTTP " + std::to_string(r.status) + ", error type " + std::to_string(f->type);
    return false;
  }
  f->outcome = Outcome::kProtocol;
  f->detail = "HTTP " + std::to_string(r.status) + " without a usable answer";
  return false;
}

Failure ProtocolFailure(const std::string& detail) {
  Failure f;
  f.outcome = Outcome::kProtocol;
  f.detail = detail;
  return f;
}

// ------------------------------------------------------------------ logins

class AuthFlow : public std::enable_shared_from_this<AuthFlow> {
 public:
  AuthFlow(HttpLoop* loop, const ServiceSettings& s, const ProxySettings& p, AuthRequest req,
           AuthDone done, std::shared_ptr<FlowHandle> handle)
      : loop_(loop), settings_(s), proxy_(p), req_(std::move(req)), done_(std::move(done)),
        handle_(std::move(handle)) {}

  // What goes into the body is also kept in fields_, since AuthMessage builds the text that both
  // sides' proofs cover from it. A value changed in one place only would make the client's proof
  // cover something other than what was sent.
  void Begin() {
    fields_.method = req_.method;
    fields_.purpose = req_.purpose;
    fields_.account = req_.account;
    fields_.service_id = req_.service_id;
    fields_.client_nonce = ToHex(RandomBytes(32));
    Json::Value body;
    body["v"] = 1;
    body["method"] = req_.method;
    body["purpose"] = req_.purpose;
    body["account"] = req_.account;
    body["serviceId"] = req_.service_id;
    body["clientNonce"] = fields_.client_nonce;
    if (req_.method == "session") body["sessionId"] = ToHex(req_.session_id);
    if (req_.method == "qr") body["qrId"] = ToHex(req_.qr_id);
    auto self = shared_from_this();
    handle_->SetRequest(loop_->Start(MakeRequest(settings_, proxy_, "/sso/v1/auth/start", body),
                                     [self](HttpResult& r) { self->OnStart(r); }));
  }

 private:
  void OnStart(HttpResult& r) {
    if (handle_->cancelled()) return;
    Json::Value a;
    Failure f;
    if (!TakeAnswer(r, &a, &f)) return Fail(f);
    std::string auth_id, server_nonce, salt;
    if (!HexField(a, "authId", 16, &auth_id) || !HexField(a, "serverNonce", 32, &server_nonce)) {
      return Fail(ProtocolFailure("the start answer lacks its fields"));
    }
    fields_.auth_id = ToHex(auth_id);
    fields_.server_nonce = ToHex(server_nonce);
    Secret k;
    // A password login stretches the digest with the service's salt into a 32-byte key; session
    // and QR logins already hold a 32-byte key and need neither salt nor count.
    if (req_.method == "password") {
      uint32_t iterations = 0;
      kx::json::Fields(a).Read("iterations", &iterations);  // none or of another type: refused below
      if (!HexField(a, "salt", 0, &salt) || salt.size() < 8 || salt.size() > 64 || iterations < kMinIterations ||
          iterations > kMaxIterations) {
        return Fail(ProtocolFailure("the start answer has no usable salt or iteration count"));
      }
      fields_.salt = ToHex(salt);
      fields_.iterations = iterations;
      *k.mutable_get() = Pbkdf2Sha256(req_.digest.get(), salt, iterations, 32);
    } else if (req_.method == "session") {
      k = req_.session_key;
    } else {
      k = req_.qr_secret;
    }
    keys_ = DeriveProofKeys(k.get());
    message_ = AuthMessage(fields_);
    Json::Value body;
    body["authId"] = fields_.auth_id;
    std::string proof = ClientProof(keys_, message_);
    body["clientProof"] = ToHex(proof);
    Wipe(&proof);
    body["remember"] = req_.remember;
    auto self = shared_from_this();
    handle_->SetRequest(loop_->Start(MakeRequest(settings_, proxy_, "/sso/v1/auth/finish", body),
                                     [self](HttpResult& r2) { self->OnFinish(r2); }));
  }

  void OnFinish(HttpResult& r) {
    if (handle_->cancelled()) return;
    Json::Value a;
    Failure f;
    if (!TakeAnswer(r, &a, &f)) return Fail(f);
    std::string signature;
    // Checked before any other field of the answer is read, so a service that cannot sign this
    // exchange's message gets no further.
    if (!HexField(a, "serverSignature", 32, &signature) || !SameBytes(signature, ServerSignature(keys_, message_))) {
      return Fail(ProtocolFailure("the service did not prove its side of the exchange"));
    }
    AuthResult result;
    kx::json::Fields answer(a);
    kx::json::Object acc_object;
    std::string uin;
    if (!answer.Read("account", &acc_object)) return Fail(ProtocolFailure("the answer has no account number"));
    const Json::Value& acc = *acc_object.value;
    kx::json::Fields account(acc, "the account");
    if (!account.Read("uin", &uin) || !DecimalU64(uin, &result.uin) || !result.uin) {
      return Fail(ProtocolFailure("the answer has no account number"));
    }
    // The optional parts: one of another type counts as absent, as the
    // service's older answers had them.
    int32_t account_type = 0;
    kx::json::Object session_object, tickets_object;
    if (!account.Read("account", &result.account_text)) result.account_text.clear();
    if (!account.Read("nickName", &result.nick_name)) result.nick_name.clear();
    if (!account.Read("accountType", &account_type)) account_type = 0;
    answer.Read("session", &session_object);
    answer.Read("tickets", &tickets_object);
    result.account_type = account_type & 0xff;
    if (session_object.value) {
      const Json::Value& s = *session_object.value;
      std::string wrapped;
      if (!HexField(s, "sessionId", 16, &result.session_id) || !HexField(s, "sessionKeyWrapped", 32, &wrapped)) {
        return Fail(ProtocolFailure("the answer's session is incomplete"));
      }
      *result.session_key.mutable_get() = Xor(wrapped, AnswerPad(keys_, "session key", message_, 32));
      double expires = 0;
      if (!kx::json::Fields(s).Read("expiresIn", &expires)) expires = 0;  // of another type: no lifetime
      result.session_expires_in = NonNegative(expires);
      result.has_session = true;
    }
    if (tickets_object.value) {
      // The session key and the ticket key come wrapped by XOR with a pad from AnswerPad; XOR with
      // the same pad gives them back. The labels "session key" and "ticket key" and the lengths,
      // 32 and 16 bytes, must match what the service wrapped with.
      const Json::Value& t = *tickets_object.value;
      std::string wrapped;
      if (!HexField(t, "serviceTicket", 0, result.service_ticket.mutable_get()) ||
          !HexField(t, "serviceTicketKeyWrapped", 16, &wrapped)) {
        return Fail(ProtocolFailure("the answer's tickets are incomplete"));
      }
      *result.ticket_key.mutable_get() = Xor(wrapped, AnswerPad(keys_, "ticket key", message_, 16));
      HexField(t, "httpTicket", 0, result.http_ticket.mutable_get());
      kx::json::Fields tickets(t);
      double expires = 0;
      if (!tickets.Read("allowWebLogin", &result.allow_web_login)) result.allow_web_login = false;
      if (!tickets.Read("expiresIn", &expires)) expires = 0;
      result.ticket_expires_in = NonNegative(expires);
      result.has_tickets = true;
    }
    // A sign-out is complete without tickets; for a login or a ticket request their absence means
    // there is nothing to hand out.
    if (req_.purpose != "logout" && !result.has_tickets) {
      return Fail(ProtocolFailure("the answer carries no ticket"));
    }
    Report(result);
  }

  void Fail(const Failure& f) {
    AuthResult result;
    result.failure = f;
    Report(result);
  }

  // Tested again here because Cancel may have come from another thread while this step was
  // deriving keys or reading the answer. result lives only during the call, so done_ has to copy
  // what it wants to keep.
  void Report(AuthResult& result) {
    if (handle_->cancelled()) return;
    done_(result);
  }

  HttpLoop* loop_;
  ServiceSettings settings_;
  ProxySettings proxy_;
  AuthRequest req_;
  AuthDone done_;
  std::shared_ptr<FlowHandle> handle_;
  AuthFields fields_;
  ProofKeys keys_;
  std::string message_;
};

// ------------------------------------------------------------------ QR tasks

class QrFlow : public std::enable_shared_from_this<QrFlow> {
 public:
  QrFlow(HttpLoop* loop, const ServiceSettings& s, const ProxySettings& p, const QrParams& params,
         QrStepFn step, std::shared_ptr<FlowHandle> handle)
      : loop_(loop), settings_(s), proxy_(p), params_(params), step_(std::move(step)),
        handle_(std::move(handle)) {}

  // Only the two keys derived from the secret are sent. The secret itself stays here until the
  // code is confirmed and then goes into the QR ticket, from which a login of method "qr" derives
  // the same keys for its proof.
  void Begin() {
    *secret_.mutable_get() = RandomBytes(32);
    const ProofKeys keys = DeriveProofKeys(secret_.get());
    Json::Value body;
    body["appId"] = params_.app_id;
    body["appName"] = params_.app_name;
    body["clientVersion"] = params_.client_version;
    body["storedKey"] = ToHex(keys.stored_key);
    body["serverKey"] = ToHex(keys.server_key.get());
    auto self = shared_from_this();
    handle_->SetRequest(loop_->Start(MakeRequest(settings_, proxy_, "/sso/v1/qr/create", body),
                                     [self](HttpResult& r) { self->OnCreate(r); }));
  }

 private:
  void OnCreate(HttpResult& r) {
    if (handle_->cancelled()) return;
    Json::Value a;
    Failure f;
    if (!TakeAnswer(r, &a, &f)) return Fail(f);
    QrStep step;
    step.kind = QrStep::kPicture;
    if (!HexField(a, "qrId", 16, &qr_id_) || !HexField(a, "picture", 0, &step.picture)) {
      return Fail(ProtocolFailure("the QR answer lacks its fields"));
    }
    uint32_t timeout_seconds = 0;
    if (!kx::json::Fields(a).Read("timeoutSeconds", &timeout_seconds)) timeout_seconds = 0;
    step.timeout_seconds = timeout_seconds;
    // Bounds the retries in RetryPoll only; an expiry reported by the service arrives as a state
    // in OnPoll. With no usable timeoutSeconds this is now, so the first poll that gets no answer
    // ends the task.
    alive_until_ = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    step_(step);
    Poll();
  }

  // A poll that got no answer (held past its time, or its connection gone)
  // is asked again while the code lives: the phone may scan or confirm
  // meanwhile, and the service keeps what happened for the next poll. Only a
  // code past its life, or an answer that refuses, ends the task.
  bool RetryPoll(const Failure& f) {
    if (f.outcome != Outcome::kTimeout && f.outcome != Outcome::kNetwork) return false;
    if (std::chrono::steady_clock::now() >= alive_until_) return false;
    if (f.outcome == Outcome::kTimeout) {
      Poll();
      return true;
    }
    // A connection refused or dropped at once would otherwise be asked again
    // in a tight loop.
    auto self = shared_from_this();
    // The handle knows requests, not this timer: a flow cancelled during the pause is dropped when
    // Poll runs and sees the flag.
    loop_->After(kPollRetryMs, [self] { self->Poll(); });
    return true;
  }

  void Poll() {
    if (handle_->cancelled()) return;
    Json::Value body;
    body["qrId"] = ToHex(qr_id_);
    body["version"] = version_;
    body["waitMs"] = static_cast<Json::Int64>(params_.poll_wait_ms);
    auto self = shared_from_this();
    handle_->SetRequest(loop_->Start(MakeRequest(settings_, proxy_, "/sso/v1/qr/poll", body, params_.poll_wait_ms),
                                     [self](HttpResult& r) { self->OnPoll(r); }));
  }

  void OnPoll(HttpResult& r) {
    if (handle_->cancelled()) return;
    Json::Value a;
    Failure f;
    if (!TakeAnswer(r, &a, &f)) {
      if (RetryPoll(f)) return;
      return Fail(f);
    }
    kx::json::Fields answer(a);
    std::string state, account;
    int32_t version = 0;
    if (!answer.Read("version", &version)) return Fail(ProtocolFailure("the poll answer has no version"));
    if (!answer.Read("state", &state)) state.clear();  // no state of ours: a failed task below
    if (!answer.Read("account", &account)) account.clear();
    if (version == version_) return Poll();  // nothing happened while waiting
    version_ = version;
    QrStep step;
    if (state == "waiting" || state == "scanned") {
      const uint32_t now = state == "scanned" ? 1 : 2;
      // Reports changes only. last_state_ starts at 2 (waiting), so a first "waiting" is silent,
      // while "scanned" and a later return to "waiting" are each reported once.
      if (now != last_state_) {
        last_state_ = now;
        step.kind = QrStep::kState;
        step.state = now;
        step_(step);
      }
      return Poll();
    }
    if (state == "confirmed") {
      step.kind = QrStep::kConfirmed;
      step.ticket = MakeQrTicket(qr_id_, secret_.get());
      step.account = account;
      step_(step);
      // The ticket is wiped once step_ returns, so the callback has to copy it. No poll follows: a
      // confirmed code ends the task.
      Wipe(&step.ticket);
      return;
    }
    // For a code refused or expired, failure keeps its default outcome kOk; receivers must go by
    // kind and fail_code.
    step.kind = QrStep::kFailed;
    if (state == "refused") {
      step.fail_code = 3;
    } else if (state == "expired") {
      step.fail_code = 2;
    } else {
      step.fail_code = 6;
      step.failure = ProtocolFailure("the QR task is " + state);
    }
    step_(step);
  }

  void Fail(const Failure& f) {
    QrStep step;
    step.kind = QrStep::kFailed;
    step.failure = f;
    // An error the service answered with has no code of its own and shares 6 with malformed
    // answers; time-outs give 5 and network failures 4. Once the picture is out, those two come
    // here only after RetryPoll has given up.
    step.fail_code = f.outcome == Outcome::kTimeout ? 5 : f.outcome == Outcome::kNetwork ? 4 : 6;
    step_(step);
  }

  HttpLoop* loop_;
  ServiceSettings settings_;
  ProxySettings proxy_;
  QrParams params_;
  QrStepFn step_;
  std::shared_ptr<FlowHandle> handle_;
  std::string qr_id_;
  Secret secret_;
  int version_ = 0;
  uint32_t last_state_ = 2;
  std::chrono::steady_clock::time_point alive_until_;
};

// Lengths are not checked here: id must be 16 bytes and key 32, or the result will not parse back
// into the same parts.
std::string MakeBlob(const std::string& id, const std::string& key) {
  std::string out(1, static_cast<char>(kBlobVersion));
  out += id;
  out += key;
  return out;
}

bool ParseBlob(const BYTE* data, size_t size, std::string* id, Secret* key) {
  // The size must be exactly 1 + 16 + 32 = 49 bytes; the key starts at offset 17, behind version
  // byte and id. Null data is refused before data[0] is read.
  if (!data || size != 1 + 16 + 32 || data[0] != kBlobVersion) return false;
  id->assign(reinterpret_cast<const char*>(data) + 1, 16);
  key->mutable_get()->assign(reinterpret_cast<const char*>(data) + 17, 32);
  return true;
}

}  // namespace

// Does not wait for the flow to end. An id of 0 means no request was recorded yet; the flag, set
// first, then makes SetRequest cancel the one that comes.
void FlowHandle::Cancel() {
  cancelled_.store(true);
  const uint64_t id = request_.load();
  if (id) loop_->Cancel(id);
}

void FlowHandle::SetRequest(uint64_t id) {
  request_.store(id);
  // A Cancel on another thread while the flow was between two requests read
  // the one before: this one would still reach the service (a login's finish
  // that makes a session nobody holds). Both sides store before they load, so
  // one of them sees the other and cancels it.
  if (cancelled_.load()) loop_->Cancel(id);
}

// Begin runs on the caller's thread, the later steps on the loop's. Dropping the handle does not
// stop the flow, since the flow holds a reference of its own; stopping it early takes Cancel.
std::shared_ptr<FlowHandle> StartAuth(HttpLoop* loop, const ServiceSettings& settings,
                                      const ProxySettings& proxy, AuthRequest request, AuthDone done) {
  auto handle = std::make_shared<FlowHandle>(loop);
  auto flow = std::make_shared<AuthFlow>(loop, settings, proxy, std::move(request), std::move(done), handle);
  flow->Begin();
  return handle;
}

std::shared_ptr<FlowHandle> StartQrTask(HttpLoop* loop, const ServiceSettings& settings,
                                        const ProxySettings& proxy, const QrParams& params, QrStepFn step) {
  auto handle = std::make_shared<FlowHandle>(loop);
  auto flow = std::make_shared<QrFlow>(loop, settings, proxy, params, std::move(step), handle);
  flow->Begin();
  return handle;
}

// Session credentials and QR tickets have the same layout and nothing in the bytes tells them
// apart; the login type given by the caller decides which parser, and so which method, is used.
std::string MakeSessionCredential(const std::string& session_id, const std::string& key) {
  return MakeBlob(session_id, key);
}
bool ParseSessionCredential(const BYTE* data, size_t size, std::string* session_id, Secret* key) {
  return ParseBlob(data, size, session_id, key);
}
std::string MakeQrTicket(const std::string& qr_id, const std::string& secret) { return MakeBlob(qr_id, secret); }
bool ParseQrTicket(const BYTE* data, size_t size, std::string* qr_id, Secret* secret) {
  return ParseBlob(data, size, qr_id, secret);
}

}  // namespace passgate
