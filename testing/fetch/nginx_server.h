// A loopback nginx with a config of ours: serves a folder on 127.0.0.1 at a
// free port, logs each request (URI, Range, status, bytes, host) to its own
// access log, and is stopped when the object goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace fetchtest {

struct AccessLine {
  std::string uri;
  std::string range;  // the request's Range header, "-" when none
  int status = 0;
  long long bytes = 0;
  std::string host;
};

class NginxServer {
 public:
  // root: the folder served at "/". Under "/slow/" the same folder is served
  // at limitRate per connection (nginx's limit_rate, e.g. "1m"); empty: none.
  // tlsCert, tlsKey: when set (PEM files), HTTPS with that certificate.
  NginxServer(const std::string& root, const std::string& limitRate = "", const std::string& tlsCert = "",
              const std::string& tlsKey = "");
  ~NginxServer();

  int port() const { return m_port; }
  std::string url(const std::string& path) const;
  std::vector<AccessLine> accessLog() const;
  const std::string& accessLogPath() const { return m_accessLog; }

  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

 private:
  bool start(const std::string& root, const std::string& limitRate);
  std::string m_tlsCert;
  std::string m_tlsKey;
  void stop();

  std::string m_prefix;
  std::string m_accessLog;
  int m_port = 0;
  pid_t m_pid = -1;
};

// A free TCP port on 127.0.0.1 at the time of the call.
int freeLoopbackPort();

}  // namespace fetchtest
