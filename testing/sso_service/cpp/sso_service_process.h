// The loopback sign-on service and the loopback proxy as child processes, for
// C++ tests: each started with Node.js on a free 127.0.0.1 port and stopped
// (and waited for) by its destructor.
//
// Thread ownership: one test thread.
#ifndef TESTING_SSO_SERVICE_PROCESS_H_
#define TESTING_SSO_SERVICE_PROCESS_H_

#include <json/json.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sso_testing {

// A Node.js script run as a child that prints "PORT <n>" when ready and
// ends when its standard input closes or on SIGTERM.
class NodeChild {
 public:
  NodeChild() = default;
  NodeChild(const NodeChild&) = delete;
  NodeChild& operator=(const NodeChild&) = delete;
  ~NodeChild() { Stop(); }

  bool Start(const std::vector<std::string>& args, std::string* error);
  void Stop();
  uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  uint16_t port_ = 0;
};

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
  NodeChild child_;
  std::string scheme_ = "http";
  std::string host_ = "127.0.0.1";
  std::string ca_;
};

// testing/sso_service/proxy.js: an HTTP and SOCKS5 proxy on loopback that
// logs what it forwards.
class LoopbackProxy {
 public:
  bool Start(std::string* error, const std::string& user = "", const std::string& password = "");
  void Stop() { child_.Stop(); }
  uint16_t port() const { return child_.port(); }
  std::vector<std::string> Seen() const;

 private:
  NodeChild child_;
  std::string log_;
};

}  // namespace sso_testing

#endif  // TESTING_SSO_SERVICE_PROCESS_H_
