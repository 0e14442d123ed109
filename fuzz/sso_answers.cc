// The sign-on stand-in's reading of the sign-on service's answers
// (platform/passgate/src/sso_client.cc), through its flows over its own
// HttpLoop against a loopback server of this process that answers with the
// input: a login's start answer, its finish answer, a QR task's create
// answer, or the answers of its polls.
//
// Input: one byte picking the exchange (0 start, 1 finish, 2 QR create, 3 QR
// polls), one of options (bits 0-2 the answer's HTTP status, 3-4 the login
// method, 5-6 its purpose), then the answer's body. The answers before the
// one fuzzed are the protocol's own. In a finish answer "@SIG@" stands for
// the service's true signature, made here as the service makes it, so that
// the rest of the answer is read; QR poll answers are separated by NUL
// bytes, and the polls after them fail (HTTP 500), which ends the task.
#include <sys/socket.h>
#include <unistd.h>

#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "crypto.h"
#include "fuzz_support.h"
#include "http_loop.h"
#include "sso_client.h"

namespace {

using passgate::AuthResult;
using passgate::Outcome;
using passgate::QrStep;

const std::string kAuthId(16, '\x11');
const std::string kServerNonce(32, '\x22');
const std::string kSalt(16, '\x33');
constexpr uint32_t kIterations = 1000;
const std::string kSessionId(16, '\x44');
const std::string kSessionKey(32, '\x55');
const std::string kQrId(16, '\x66');
const std::string kDigest(16, '\x77');
const std::string kQrSecret(32, '\x88');
const char* const kMethods[] = {"password", "session", "qr"};
const char* const kPurposes[] = {"login", "ticket", "logout"};
const int kStatuses[] = {200, 200, 200, 200, 401, 403, 408, 500};

struct Answer {
  int status = 200;
  std::string body;
};

// What the server answers; guarded by mutex.
struct Script {
  std::mutex mutex;
  std::condition_variable changed;
  Answer start, finish, create;
  std::deque<Answer> polls;
  std::string method, purpose;
  bool sign = false;  // "@SIG@" in the finish answer becomes the signature
  bool ended = false;
};

Script g_script;
int g_listen = -1;
uint16_t g_port = 0;

void Send(int fd, const Answer& a) {
  const std::string text = "HTTP/1.1 " + std::to_string(a.status) + " X\r\nContent-Type: application/json\r\n" +
                           "Content-Length: " + std::to_string(a.body.size()) + "\r\nConnection: close\r\n\r\n" +
                           a.body;
  fuzz::WriteAll(fd, text);
}

// The service's signature of the attempt the start request began, as the
// service computes it (testing/sso_service's README, "Proof exchange").
std::string Signature(const std::string& start_request, const std::string& method, const std::string& purpose) {
  Json::Value request;
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  std::string err;
  if (!r->parse(start_request.data(), start_request.data() + start_request.size(), &request, &err) ||
      !request.isObject() || !request["clientNonce"].isString() || !request["account"].isString()) {
    return std::string();
  }
  passgate::AuthFields f;
  f.method = method;
  f.purpose = purpose;
  f.account = request["account"].asString();
  f.service_id = 1;
  f.client_nonce = request["clientNonce"].asString();
  f.server_nonce = passgate::ToHex(kServerNonce);
  f.auth_id = passgate::ToHex(kAuthId);
  std::string k;
  if (method == "password") {
    f.salt = passgate::ToHex(kSalt);
    f.iterations = kIterations;
    k = passgate::Pbkdf2Sha256(kDigest, kSalt, kIterations, 32);
  } else {
    k = method == "session" ? kSessionKey : kQrSecret;
  }
  return passgate::ToHex(passgate::ServerSignature(passgate::DeriveProofKeys(k), passgate::AuthMessage(f)));
}

void Serve() {
  std::string start_request;
  for (;;) {
    const int fd = accept4(g_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string path, body;
    if (fuzz::ReadHttpRequest(fd, &path, &body)) {
      Answer a{500, ""};
      {
        std::lock_guard<std::mutex> hold(g_script.mutex);
        if (path == "/sso/v1/auth/start") {
          start_request = body;
          a = g_script.start;
        } else if (path == "/sso/v1/auth/finish") {
          a = g_script.finish;
          const size_t at = a.body.find("@SIG@");
          if (g_script.sign && at != std::string::npos)
            a.body.replace(at, 5, Signature(start_request, g_script.method, g_script.purpose));
        } else if (path == "/sso/v1/qr/create") {
          a = g_script.create;
        } else if (path == "/sso/v1/qr/poll" && !g_script.polls.empty()) {
          a = g_script.polls.front();
          g_script.polls.pop_front();
        }
      }
      Send(fd, a);
    }
    close(fd);
  }
}

void End() {
  std::lock_guard<std::mutex> hold(g_script.mutex);
  g_script.ended = true;
  g_script.changed.notify_all();
}

// What the flows promise of what they hand on, whatever the answer.
// refusable: an answer of the exchange had an error status (a 200 answer
// is never a refusal).
void CheckAuth(const AuthResult& r, const std::string& purpose, bool refusable) {
  if (r.failure.outcome == Outcome::kRefused && !refusable) __builtin_trap();
  if (r.failure.outcome != Outcome::kOk) return;
  if (!r.uin) __builtin_trap();
  if (r.has_session && (r.session_id.size() != 16 || r.session_key.get().size() != 32)) __builtin_trap();
  if (r.has_tickets && (r.ticket_key.get().size() != 16 || r.service_ticket.empty())) __builtin_trap();
  if (!r.has_tickets && purpose != "logout") __builtin_trap();
  if (r.session_expires_in < 0 || r.session_expires_in > 0x7fffffff || r.ticket_expires_in < 0 ||
      r.ticket_expires_in > 0x7fffffff) {
    __builtin_trap();
  }
}

void CheckStep(const QrStep& s) {
  switch (s.kind) {
    case QrStep::kPicture:
      if (s.picture.empty()) __builtin_trap();
      break;
    case QrStep::kState:
      if (s.state != 1 && s.state != 2) __builtin_trap();
      break;
    case QrStep::kConfirmed: {
      std::string id;
      passgate::Secret secret;
      if (!passgate::ParseQrTicket(reinterpret_cast<const BYTE*>(s.ticket.data()), s.ticket.size(), &id, &secret) ||
          id != kQrId) {
        __builtin_trap();
      }
      break;
    }
    case QrStep::kFailed:
      if (s.fail_code < 2 || s.fail_code > 6) __builtin_trap();
      break;
  }
}

std::string Hex(const std::string& bytes) { return passgate::ToHex(bytes); }

std::string Write(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, v);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::UsePrivateXdgFolders();
  g_listen = fuzz::ListenOnLoopback(&g_port);
  std::thread(Serve).detach();  // serves until the process ends
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  const int exchange = data[0] % 4;
  const int status = kStatuses[data[1] & 7];
  const std::string method = kMethods[(data[1] >> 3 & 3) % 3];
  const std::string purpose = method == "session" ? kPurposes[(data[1] >> 5 & 3) % 3] : "login";
  const std::string body(reinterpret_cast<const char*>(data) + 2, size - 2);
  {
    std::lock_guard<std::mutex> hold(g_script.mutex);
    g_script.method = method;
    g_script.purpose = purpose;
    g_script.sign = exchange == 1;
    g_script.ended = false;
    Json::Value start;
    start["authId"] = Hex(kAuthId);
    start["serverNonce"] = Hex(kServerNonce);
    if (method == "password") {
      start["salt"] = Hex(kSalt);
      start["iterations"] = kIterations;
    }
    g_script.start = exchange == 0 ? Answer{status, body} : Answer{200, Write(start)};
    g_script.finish = exchange == 1 ? Answer{status, body} : Answer{401, "{\"error\":{\"type\":8}}"};
    Json::Value create;
    create["qrId"] = Hex(kQrId);
    create["picture"] = Hex("\x89PNG");
    create["timeoutSeconds"] = 120;
    g_script.create = exchange == 2 ? Answer{status, body} : Answer{200, Write(create)};
    g_script.polls.clear();
    if (exchange == 3) {
      size_t from = 0;
      for (size_t at; (at = body.find('\0', from)) != std::string::npos; from = at + 1)
        g_script.polls.push_back(Answer{status, body.substr(from, at - from)});
      g_script.polls.push_back(Answer{status, body.substr(from)});
    }
  }

  passgate::ServiceSettings settings;
  settings.base_url = "http://127.0.0.1:" + std::to_string(g_port);
  settings.https = false;
  settings.timeout_ms = 10000;
  const passgate::ProxySettings no_proxy;
  {
    passgate::HttpLoop loop;
    std::shared_ptr<passgate::FlowHandle> flow;
    if (exchange <= 1) {
      passgate::AuthRequest request;
      request.method = method;
      request.purpose = purpose;
      request.account = "alice";
      request.service_id = 1;
      *request.digest.mutable_get() = kDigest;
      request.session_id = kSessionId;
      *request.session_key.mutable_get() = kSessionKey;
      request.qr_id = kQrId;
      *request.qr_secret.mutable_get() = kQrSecret;
      flow = passgate::StartAuth(&loop, settings, no_proxy, request, [&](AuthResult& r) {
        CheckAuth(r, purpose, status != 200 || exchange == 0);  // 0: the finish is refused
        End();
      });
    } else {
      passgate::QrParams params;
      params.app_id = 1;
      params.app_name = "fuzz";
      params.poll_wait_ms = 10;
      flow = passgate::StartQrTask(&loop, settings, no_proxy, params, [&](QrStep& s) {
        CheckStep(s);
        if (s.kind == QrStep::kConfirmed || s.kind == QrStep::kFailed) End();
      });
    }
    // Every flow reports its end: an answer that leaves it waiting for
    // ever is a finding.
    std::unique_lock<std::mutex> hold(g_script.mutex);
    if (!g_script.changed.wait_for(hold, std::chrono::seconds(20), [] { return g_script.ended; })) {
      std::fprintf(stderr, "sso_answers: the flow did not end\n");
      abort();
    }
    hold.unlock();
    flow->Cancel();
  }
  return 0;
}
