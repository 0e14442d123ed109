// The player's local streaming relay: registers (source URL, cookie) pairs,
// hands out local URLs on 127.0.0.1 for them, and serves each connection to
// those URLs with a session that fetches the source over verified TLS.
//
// Threads: the owner's thread (construction, start, register_source, shutdown,
// destruction) and the relay thread, which binds the port and runs the event
// loop: every accept, session step and timer. A session's bytes stay on that
// thread from the source's socket to the player's (no hand-off between
// threads per piece, which cost a sleep and a wake of a thread for every
// couple of TLS records). The registry, the next index and the live set are
// guarded by the relay lock.
#ifndef CIRROLACINE_RELAY_PROXY_SERVER_H_
#define CIRROLACINE_RELAY_PROXY_SERVER_H_

#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/strand.hpp>

#include "relay_options.h"
#include "session_manager.h"

namespace flowpipe {

class proxy_server : public session_manager {
 public:
  // Tries of binding a port before the relay gives up.
  static constexpr int kBindTries = 10;
  explicit proxy_server(relay_options options = relay_options());
  // Stops the event loop, waits for the relay thread, then frees the sessions.
  ~proxy_server() override;

  proxy_server(const proxy_server&) = delete;
  proxy_server& operator=(const proxy_server&) = delete;

  // Creates the relay thread, which binds a port and starts accepting. Once.
  void start();

  // Registers a source and returns its local URL,
  // "http://127.0.0.1:<port>/?index=<n>&token=<t>". When the relay was started,
  // waits until the port is bound (or every bind try failed: the port is 0 then).
  std::string register_source(const std::string& source_url, const std::string& cookie);

  // Stops accepting; sessions already running go on until they end.
  void shutdown();

  // The bound port; 0 before a bind succeeded or after all tries failed.
  uint16_t port() const;

  // Number of sessions in the live set.
  size_t session_count() const;

  // session_manager
  void remove_session(const std::shared_ptr<session>& s) override;
  std::string source_url(int32_t index) override;
  std::string cookie(int32_t index) override;
  boost::asio::io_context& io_service() override { return io_; }
  bool token_matches(int32_t index, const std::string& token) override;

 private:
  struct source_entry {
    std::string url;
    std::string cookie;
    std::string token;
  };

  void run();
  void run_loop();
  bool bind_port(uint16_t port, std::string* failure);
  void accept_next(const boost::system::error_code& ec);
  void shutdown_on_relay_thread();
  uint16_t next_port_candidate();

  boost::asio::io_context io_;
  boost::asio::strand<boost::asio::io_context::executor_type> accept_strand_;
  std::thread thread_;
  std::shared_ptr<class session> pending_;
  bool started_ = false;  // listening; read and written on the relay thread
  uint16_t port_ = 0;
  boost::asio::ip::tcp::acceptor acceptor_;
  mutable std::recursive_mutex lock_;
  std::condition_variable_any bind_settled_cv_;
  bool bind_settled_ = false;  // a port was bound, or every try failed
  std::list<std::shared_ptr<session>> sessions_;
  int32_t next_index_ = 0;
  std::map<int32_t, source_entry> registry_;
  std::shared_ptr<boost::asio::ssl::context> tls_;
  const relay_options options_;
};

}  // namespace flowpipe

#endif  // CIRROLACINE_RELAY_PROXY_SERVER_H_
