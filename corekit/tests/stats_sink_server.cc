/*
 * Serves one connection at a time on a single thread, so while an answer is held, further clients
 * wait in the listen backlog. The constructor loads the certificate and opens the socket before it
 * starts that thread, which uses both without the lock. m_lock guards the request list and the
 * held and stopping flags, and m_changed wakes the tests that wait for requests as well as the
 * thread that waits for the end of a hold. Stop must have joined the thread before the destructor
 * frees the TLS context.
 */
#include "stats_sink_server.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <openssl/ssl.h>

#include "testing/net/loopback_listener.h"

StatsSinkServer::StatsSinkServer(const std::string& certFile, const std::string& keyFile) {
  // A client that gives up mid-answer must not end the test program.
  signal(SIGPIPE, SIG_IGN);
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
    throw std::runtime_error("sink server: certificate not usable");
  m_ctx = ctx;
  const cirrola_testing::LoopbackSocket s = cirrola_testing::ListenLoopback(16);
  if (!s.ok()) throw std::runtime_error("sink server: cannot listen: " + s.error);
  m_listenFd = s.fd;
  m_port = s.port;
  m_thread = std::thread([this] { AcceptLoop(); });
}

StatsSinkServer::~StatsSinkServer() {
  Stop();
  SSL_CTX_free(static_cast<SSL_CTX*>(m_ctx));
}

void StatsSinkServer::Hold() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_held = true;
}

void StatsSinkServer::Release() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_held = false;
  m_changed.notify_all();
}

bool StatsSinkServer::WaitForRequests(size_t n, int limitSeconds) {
  std::unique_lock<std::mutex> hold(m_lock);
  return m_changed.wait_for(hold, std::chrono::seconds(limitSeconds), [&] { return m_requests.size() >= n; });
}

std::vector<SinkRequest> StatsSinkServer::Requests() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_requests;
}

void StatsSinkServer::Stop() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // A second call returns here, so a test may stop the server before the destructor does.
    if (m_stopping) return;
    m_stopping = true;
    // Without this, a thread waiting in a hold would never see the stop, and the join below would
    // hang.
    m_held = false;
    m_changed.notify_all();
  }
  shutdown(m_listenFd, SHUT_RDWR);
  if (m_thread.joinable()) m_thread.join();
  close(m_listenFd);
}

void StatsSinkServer::AcceptLoop() {
  for (;;) {
    // The wait ends after 200 ms even without a client, so the stopping flag is looked at
    // regularly.
    pollfd p{m_listenFd, POLLIN, 0};
    int ready = poll(&p, 1, 200);
    {
      std::lock_guard<std::mutex> hold(m_lock);
      if (m_stopping) return;
    }
    if (ready <= 0) continue;
    int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(m_ctx));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      std::string data;
      char buf[4096];
      size_t headEnd = std::string::npos;
      size_t need = 0;
      bool complete = false;
      for (;;) {
        int got = SSL_read(ssl, buf, sizeof buf);
        if (got <= 0) break;
        data.append(buf, static_cast<size_t>(got));
        if (headEnd == std::string::npos) {
          headEnd = data.find("\r\n\r\n");
          if (headEnd == std::string::npos) continue;
          headEnd += 4;
          size_t at = data.find("Content-Length: ");
          // 16 is the length of the header name with its colon and space. Without the header, need
          // stays 0 and the request is complete at the blank line.
          if (at != std::string::npos && at < headEnd) need = std::strtoul(data.c_str() + at + 16, nullptr, 10);
        }
        if (data.size() >= headEnd + need) {
          complete = true;
          break;
        }
      }
      if (complete) {
        {
          std::unique_lock<std::mutex> hold(m_lock);
          // Recorded before the answer goes out, so a client that has its answer can count on
          // finding the request in the list.
          m_requests.push_back({data.substr(0, headEnd), data.substr(headEnd, need)});
          m_changed.notify_all();
          m_changed.wait(hold, [&] { return !m_held; });
        }
        static const char kAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        SSL_write(ssl, kAnswer, sizeof kAnswer - 1);
      }
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    close(fd);
  }
}
