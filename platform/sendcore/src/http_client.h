// HttpClient: one libcurl easy handle, kept between requests so that a task's
// slices share a connection. Thread ownership: one engine thread.
#ifndef SENDCORE_SRC_HTTP_CLIENT_H_
#define SENDCORE_SRC_HTTP_CLIENT_H_

#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sendcore {

struct HttpRequest {
  std::string method;  // "GET", "PUT" or "POST"
  std::string url;
  std::vector<std::string> headers;
  const char* body = nullptr;
  size_t body_size = 0;
  long timeout_seconds = 60;
  curl_off_t max_send_speed = 0;  // bytes per second, 0: no cap
  bool fresh_connection = false;
  std::string proxy;  // "host:port", "" for none
  std::string proxy_user;
  std::string proxy_password;
  std::vector<std::string> resolve;  // "host:port:address"
  // Called while the body goes out with the bytes sent so far; false aborts.
  std::function<bool(int64_t)> on_progress;
};

struct HttpResponse {
  CURLcode curl = CURLE_OK;
  long status = 0;
  std::string body;
  bool ok() const { return curl == CURLE_OK && status >= 200 && status < 300; }
};

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  HttpResponse Perform(const HttpRequest& request);

 private:
  CURL* curl_;
};

// Percent-encodes |text| for one path segment.
std::string EscapeSegment(const std::string& text);
// "scheme://host:port" parts of |url| for pinned addresses; false when unparsable.
bool HostAndPort(const std::string& url, std::string* host, long* port);

}  // namespace sendcore

#endif  // SENDCORE_SRC_HTTP_CLIENT_H_
