// One connection that the player opened to the relay: reads each request, finds
// the registered source, rewrites the head for it, sends it over a verified TLS
// connection to the source, and relays the answer back byte for byte.
//
// Owning thread: the relay thread. Every step runs there, one completion at a
// time, so the session takes no lock. A session stays alive while any of its
// operations or timers is pending (each holds a shared reference) and while the
// relay's live set holds it.
#ifndef CIRROLACINE_RELAY_SESSION_H_
#define CIRROLACINE_RELAY_SESSION_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>

#include "answer_framer.h"
#include "relay_options.h"
#include "request_rewrite.h"

namespace flowpipe {

class session_manager;

class session : public std::enable_shared_from_this<session> {
 public:
  // Size of the transfer buffer: the longest request head the session takes,
  // and the most it reads from the source at once.
  static constexpr size_t kBufferSize = 16384;

  session(session_manager& manager, std::shared_ptr<boost::asio::ssl::context> tls,
          const step_timeouts& timeouts);
  ~session();

  session(const session&) = delete;
  session& operator=(const session&) = delete;

  // The socket the relay's accept fills.
  boost::asio::ip::tcp::socket& client_socket() { return client_; }

  // Starts serving once the accept has completed. False when the accept failed
  // (the client socket is closed then).
  bool start(const boost::system::error_code& accept_error);

  // Closes both connections and leaves the relay's live set. Idempotent.
  void shutdown();

 private:
  using tls_stream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

  void arm(step s);
  void disarm(step s);
  void on_timer(step s, uint64_t generation, const boost::system::error_code& ec);

  void read_request(size_t offset);
  void on_request_read(const boost::system::error_code& ec, size_t n);
  bool rewrite_request(size_t head_end);

  void connect();
  void on_resolved(const boost::system::error_code& ec,
                   const boost::asio::ip::tcp::resolver::results_type& results);
  void connect_to(const boost::asio::ip::tcp::resolver::results_type& results);
  void on_connected(const boost::system::error_code& ec);
  void on_handshake(const boost::system::error_code& ec);
  void close_server();

  void write_server(size_t offset);
  void on_server_written(const boost::system::error_code& ec, size_t n);
  void read_server();
  void on_server_read(const boost::system::error_code& ec, size_t n);
  void write_client(size_t offset);
  void on_client_written(const boost::system::error_code& ec, size_t n);

  session_manager& manager_;
  boost::asio::io_context& io_;
  std::shared_ptr<boost::asio::ssl::context> tls_;
  const step_timeouts timeouts_;

  // One timer slot per waiting step; a slot's generation changes each time it is
  // armed or emptied, so a late expiry of an earlier timer is told apart.
  std::array<std::unique_ptr<boost::asio::steady_timer>, step_count> timers_;
  std::array<uint64_t, step_count> timer_generation_{};
  bool stopped_ = false;
  boost::asio::ip::tcp::socket client_;
  std::unique_ptr<tls_stream> server_;  // a fresh stream for every connection to a source
  boost::asio::ip::tcp::resolver resolver_;
  bool server_connected_ = false;

  std::array<char, kBufferSize> buffer_;
  size_t held_ = 0;     // valid bytes in the buffer
  size_t written_ = 0;  // of them, already written on
  bool answer_complete_ = false;  // the chunk in the buffer ends the answer

  source_location source_;       // the source of the current request
  std::string connected_host_;   // host_name:port of the open server connection
  bool head_request_ = false;
  answer_framer framer_;
};

}  // namespace flowpipe

#endif  // CIRROLACINE_RELAY_SESSION_H_
