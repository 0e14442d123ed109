// A small HTTPS/1.1 server on 127.0.0.1 for tests and benchmarks, one thread
// per connection, with keep-alive. It serves byte strings added with add_file,
// honours single byte ranges (206 with Content-Range) and HEAD, and records
// every request head it reads together with the SNI name the client sent.
//
// The query of a request switches how the answer goes out, so tests can reach
// the failure roads of a client:
//   chunked=1   the body in chunked coding (chunks of 1000 bytes)
//   lower=1     header names in lower case
//   close=1     no Content-Length; the body ends with the connection
//   cut=N       full Content-Length announced, N body bytes sent, then the
//               connection is closed
//   stall=N     full Content-Length announced, N body bytes sent, then nothing
//               until the server stops
// Any thread may call the public operations.
#ifndef TESTING_TLS_HTTPS_TEST_SERVER_H_
#define TESTING_TLS_HTTPS_TEST_SERVER_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

namespace cirrola_testing {

struct seen_request {
  std::string sni;   // server name the client sent, empty when none
  std::string head;  // request line and headers, as received
};

class https_test_server {
 public:
  // Listens on 127.0.0.1 with a free port and the given certificate and key.
  https_test_server(const std::string& cert_file, const std::string& key_file);
  ~https_test_server();

  https_test_server(const https_test_server&) = delete;
  https_test_server& operator=(const https_test_server&) = delete;

  uint16_t port() const { return port_; }

  // Serves `content` at `path` (the request target without its query).
  void add_file(const std::string& path, std::string content);

  // Every request head read so far, in arrival order.
  std::vector<seen_request> requests() const;

  // Number of TLS handshakes that completed.
  int handshakes() const { return handshakes_.load(); }

  // Closes the listener and every connection and waits for their threads.
  void stop();

 private:
  void accept_loop();
  void serve(int fd);

  boost::asio::io_context io_;
  boost::asio::ssl::context tls_;
  boost::asio::ip::tcp::acceptor acceptor_;
  uint16_t port_ = 0;
  std::thread acceptor_thread_;

  mutable std::mutex lock_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  std::map<std::string, std::shared_ptr<const std::string>> files_;
  std::vector<seen_request> requests_;
  std::set<int> open_fds_;
  std::vector<std::thread> connection_threads_;
  std::atomic<int> handshakes_{0};
};

}  // namespace cirrola_testing

#endif  // TESTING_TLS_HTTPS_TEST_SERVER_H_
