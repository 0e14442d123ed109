// The loopback drive service as a child process, for C++ tests: started with
// Node.js on a free 127.0.0.1 port, scripted over its /test/ paths, stopped
// (and waited for) by the destructor.
//
// Thread ownership: one test thread.
#ifndef TESTING_DRIVE_SERVICE_PROCESS_H_
#define TESTING_DRIVE_SERVICE_PROCESS_H_

#include <json/json.h>

#include <cstdint>
#include <string>

#include "testing/net/node_child.h"

namespace testing_support {

class DriveServiceProcess {
 public:
  DriveServiceProcess() = default;
  DriveServiceProcess(const DriveServiceProcess&) = delete;
  DriveServiceProcess& operator=(const DriveServiceProcess&) = delete;
  ~DriveServiceProcess() = default;

  // The schema the service decodes with; empty when it is not there yet.
  static std::string ProtoPath();
  static bool Available();

  // Starts the service; false (with |error|) when it did not come up. With
  // |tls_cert| and |tls_key| (PEM files) it serves HTTPS under |tls_name|,
  // which the control requests resolve to 127.0.0.1 and check against the
  // authority in |tls_ca|.
  bool Start(std::string* error, const std::string& tls_cert = "", const std::string& tls_key = "",
             const std::string& tls_name = "", const std::string& tls_ca = "");
  void Stop() { child_.Stop(); }
  uint16_t port() const { return child_.port(); }

  // POSTs |body| (JSON text) to |path| of the service; the answer's body.
  std::string Post(const std::string& path, const std::string& body);
  Json::Value PostJson(const std::string& path, const Json::Value& body);
  Json::Value Received();
  // Waits (bounded) until the service has seen |count| entries.
  Json::Value WaitReceived(size_t count, int max_wait_ms = 20000);

  // Decodes |bytes| as cirrola.MsgBody with protoc --decode; false on failure.
  static bool ProtocDecode(const std::string& bytes, std::string* text);

 private:
  // GETs |path|, or POSTs |*body| when given; the answer's body.
  std::string Fetch(const std::string& path, const std::string* body);

  cirrola_testing::NodeChild child_;
  std::string scheme_ = "http";
  std::string ca_file_;
  std::string host_ = "127.0.0.1";
};

// A 127.0.0.1 port on which nothing accepts: a socket is bound there but not
// listening, so connections are refused for as long as it lives.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

std::string HexToBytes(const std::string& hex);

}  // namespace testing_support

#endif  // TESTING_DRIVE_SERVICE_PROCESS_H_
