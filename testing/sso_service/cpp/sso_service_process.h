// The loopback sign-on service and the loopback proxy as child processes, for
// C++ tests: each started with Node.js on a free 127.0.0.1 port and stopped
// (and waited for) by its destructor.
//
// Thread ownership: one test thread.
#ifndef TESTING_SSO_SERVICE_PROCESS_H_
#define TESTING_SSO_SERVICE_PROCESS_H_

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing/net/node_child.h"

namespace sso_testing {

struct TlsFiles {
  std::string cert;  // PEM, served by the service
  std::string key;
  std::string ca;    // the authority the test client trusts
  std::string host;  // the name in the service's URL (e.g. "localhost")
};

class SsoServiceProcess {
 public:
  // Plain HTTP on 127.0.0.1, or HTTPS with tls.
  bool Start(std::string* error, const TlsFiles* tls = nullptr);
  void Stop() { child_.Stop(); }
  uint16_t port() const { return child_.port(); }
  // "http://127.0.0.1:<port>" or "https://<host>:<port>".
  std::string url() const;

  // POSTs a JSON body (GET when body is null); the answer (null when none).
  Json::Value Call(const std::string& path, const Json::Value& body = Json::Value(Json::nullValue),
                   long* status = nullptr);
  // Adds an account with a password; its account number as decimal text.
  std::string AddAccount(const std::string& account, const std::string& password, const std::string& uin = "",
                         const std::string& nick = "");

 private:
  cirrola_testing::NodeChild child_;
  std::string scheme_ = "http";
  std::string host_ = "127.0.0.1";
  std::string ca_;
};

// testing/sso_service/proxy.js: an HTTP and SOCKS5 proxy on loopback that
// logs what it forwards.
class LoopbackProxy {
 public:
  LoopbackProxy() = default;
  LoopbackProxy(const LoopbackProxy&) = delete;
  LoopbackProxy& operator=(const LoopbackProxy&) = delete;
  // Stops the proxy and removes its log.
  ~LoopbackProxy();

  bool Start(std::string* error, const std::string& user = "", const std::string& password = "");
  void Stop() { child_.Stop(); }
  uint16_t port() const { return child_.port(); }
  std::vector<std::string> Seen() const;

 private:
  cirrola_testing::NodeChild child_;
  std::string log_;
};

}  // namespace sso_testing

#endif  // TESTING_SSO_SERVICE_PROCESS_H_
