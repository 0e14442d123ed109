// A loopback HTTPS endpoint for the statistics tests: accepts on 127.0.0.1
// (free port) with the given certificate, reads each request's head and its
// Content-Length body, records both, answers 200 with an empty body and
// closes. While held, it reads a request but answers only after Release, so
// a test can keep the client waiting. Any thread may call the public
// operations.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SinkRequest {
  std::string head;  // request line and headers, up to and with the blank line
  std::string body;
};

class StatsSinkServer {
 public:
  StatsSinkServer(const std::string& certFile, const std::string& keyFile);
  ~StatsSinkServer();

  uint16_t port() const { return m_port; }
  void Hold();
  void Release();
  // Waits (up to the limit, for a hung client) until n requests were read.
  bool WaitForRequests(size_t n, int limitSeconds = 60);
  std::vector<SinkRequest> Requests() const;
  void Stop();

 private:
  void AcceptLoop();

  void* m_ctx = nullptr;  // SSL_CTX
  int m_listenFd = -1;
  uint16_t m_port = 0;
  std::thread m_thread;
  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<SinkRequest> m_requests;
  bool m_held = false;
  bool m_stopping = false;
};
