/*
 * Runs a loopback TLS server: the accept loop gives each connection a worker thread, which reads
 * one request, records it under the mutex, wakes the waiters and then answers. The constructor has
 * the certificate loaded and the socket listening before it starts the accept thread. Every worker
 * makes its session from the one TLS context, so the destructor joins them all before it frees
 * that context.
 */
#include "https_sink.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <strings.h>

#include "sample_files.h"
#include "testing/net/loopback_listener.h"

namespace fetchtest {

HttpsSink::HttpsSink(const std::string& certFile, const std::string& keyFile, size_t getBodySize)
    : m_getBodySize(getBodySize) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    if (ctx) SSL_CTX_free(ctx);
    throw std::runtime_error("https sink: certificate not usable");
  }
  m_ctx = ctx;
  const cirrola_testing::LoopbackSocket s = cirrola_testing::ListenLoopback(64);
  if (!s.ok()) {
    // The destructor does not run when a constructor throws, so the context is freed by hand.
    SSL_CTX_free(ctx);
    throw std::runtime_error("https sink: cannot listen: " + s.error);
  }
  m_listen = s.fd;
  m_port = s.port;
  m_acceptThread = std::thread([this] { acceptLoop(); });
}

HttpsSink::~HttpsSink() {
  // The flag ends the loop and shutdown() stops further accepts; the descriptor is closed only
  // after the join, so the loop cannot poll a number that was reused meanwhile.
  m_stop.store(true);
  ::shutdown(m_listen, SHUT_RDWR);
  m_acceptThread.join();
  ::close(m_listen);
  // No lock is needed: with the accept thread joined, nothing adds workers any more.
  for (auto& t : m_workers) t.join();
  SSL_CTX_free(static_cast<SSL_CTX*>(m_ctx));
}

std::vector<SinkRequest> HttpsSink::requests() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_seen;
}

bool HttpsSink::waitForRequests(size_t n, int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_seen.size() >= n; });
}

void HttpsSink::acceptLoop() {
  while (!m_stop.load()) {
    pollfd p{m_listen, POLLIN, 0};
    // The 100 ms limit bounds how long a set m_stop can go unnoticed.
    if (::poll(&p, 1, 100) <= 0) continue;
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_workers.emplace_back([this, fd] { serve(fd); });
  }
}

void HttpsSink::serve(int fd) {
  // A silent client makes a read fail after five seconds, so the destructor's join does not wait
  // on it forever.
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(m_ctx));
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1) {
    std::string data;
    char buffer[16384];
    size_t headEnd = std::string::npos;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) break;
      data.append(buffer, static_cast<size_t>(n));
    }
    if (headEnd != std::string::npos) {
      SinkRequest r;
      r.head = data.substr(0, headEnd);
      r.method = r.head.substr(0, r.head.find(' '));
      // For "POST /a?b HTTP/1.1" t is 5 and the target runs to the next space: "/a?b".
      const size_t t = r.head.find(' ') + 1;
      r.target = r.head.substr(t, r.head.find(' ', t) - t);
      size_t length = 0;
      size_t pos = 0;
      while ((pos = r.head.find("\r\n", pos)) != std::string::npos) {
        pos += 2;
        if (strncasecmp(r.head.c_str() + pos, "Content-Length:", 15) == 0)
          length = std::strtoul(r.head.c_str() + pos + 15, nullptr, 10);
      }
      // The reads that completed the head may have brought the start of the body too.
      r.body = data.substr(headEnd + 4);
      while (r.body.size() < length) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        // A body cut short is still recorded, with the bytes that came.
        if (n <= 0) break;
        r.body.append(buffer, static_cast<size_t>(n));
      }
      std::string answer;
      if (r.method == "GET") {
        answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(m_getBodySize) +
                 "\r\nConnection: close\r\n\r\n" + patternBytes(0, m_getBodySize);
      } else {
        answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      }
      {
        // Recorded before the answer goes out, so a client that has its answer finds its request
        // in requests().
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.push_back(std::move(r));
      }
      m_cond.notify_all();
      size_t off = 0;
      while (off < answer.size()) {
        const int n = SSL_write(ssl, answer.data() + off, static_cast<int>(answer.size() - off));
        if (n <= 0) break;
        off += static_cast<size_t>(n);
      }
      SSL_shutdown(ssl);
    }
  }
  SSL_free(ssl);
  ::close(fd);
}

}  // namespace fetchtest
