// A small HTTPS/1.1 server on 127.0.0.1 for the engine's reports and speed
// tests: each connection carries one request. A POST's body is recorded and
// answered with 200 and no body; a GET is answered with <getBodySize> bytes of
// the sample pattern. Every request is recorded with its head and body.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fetchtest {

struct SinkRequest {
  std::string method;
  std::string target;  // path and query
  std::string head;    // request line and headers
  std::string body;
};

class HttpsSink {
 public:
  HttpsSink(const std::string& certFile, const std::string& keyFile, size_t getBodySize);
  ~HttpsSink();

  int port() const { return m_port; }
  std::vector<SinkRequest> requests();
  // Waits until at least n requests arrived; false on time-out.
  bool waitForRequests(size_t n, int timeoutMs);

  HttpsSink(const HttpsSink&) = delete;
  HttpsSink& operator=(const HttpsSink&) = delete;

 private:
  void acceptLoop();
  void serve(int fd);

  void* m_ctx = nullptr;  // SSL_CTX
  size_t m_getBodySize;
  int m_listen = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_acceptThread;
  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::vector<std::thread> m_workers;
  std::vector<SinkRequest> m_seen;
};

}  // namespace fetchtest
