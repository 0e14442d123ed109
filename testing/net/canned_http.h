// An HTTP/1.1 server on 127.0.0.1 for answers a real service would not give:
// each request comes on a connection of its own, is read whole (head and
// Content-Length body) and gets the reply the test chose for it as a JSON
// body; the connection then closes. Stops in its destructor.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cirrola_testing {

class CannedHttp {
 public:
  struct Reply {
    int status;
    std::string body;
  };
  // The reply to a request, from its target (path and query) and its body.
  // Called on the server's thread.
  using Answer = std::function<Reply(const std::string& target, const std::string& body)>;

  explicit CannedHttp(Answer answer);
  // The replies in order; a request past the list gets 500 with "{}".
  explicit CannedHttp(std::vector<Reply> replies);
  ~CannedHttp();
  CannedHttp(const CannedHttp&) = delete;
  CannedHttp& operator=(const CannedHttp&) = delete;

  // "http://127.0.0.1:<port>"; empty when the server could not listen.
  std::string url() const;
  // The request lines seen so far ("PUT /x HTTP/1.1").
  std::vector<std::string> requests();

 private:
  void Serve();

  Answer answer_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex lock_;
  std::vector<std::string> requests_;
};

}  // namespace cirrola_testing
