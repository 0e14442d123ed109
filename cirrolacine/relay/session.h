// One connection that the player opened to the relay: reads each request, finds
// the registered source, rewrites the head for it, sends it over a verified TLS
// connection to the source, and relays the answer back byte for byte.
//
// Two sides, both on the session's one strand (the relay runs its event loop
// on one thread, so a session's bytes never change threads on their way):
// - the player side: the player's socket; reads requests and writes the
//   answer's blocks in order;
// - the source side: resolver, connection and TLS link; sends requests and
//   reads the answer into blocks of up to kBlockBytes. A block goes to the
//   player side as soon as the source has nothing more to read now (or the
//   block is full); while a write to the player is under way, what the source
//   sends meanwhile gathers in the next block, so each wake of the loop moves
//   everything that arrived in one large write.
// The sides hand each other requests and blocks by direct calls.
//
// Waiting steps keep one deadline per side instead of a timer per operation: a
// single watchdog timer checks both deadlines when it fires and is moved only
// when a step needs an earlier one than it is set for.
//
// A session stays alive while any of its operations, handoffs or its watchdog
// is pending (each holds a shared reference) and while the relay's live set
// holds it.
#ifndef CIRROLACINE_RELAY_SESSION_H_
#define CIRROLACINE_RELAY_SESSION_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "answer_framer.h"
#include "relay_options.h"
#include "request_rewrite.h"

namespace flowpipe {

class session_manager;
class tls_link;

class session : public std::enable_shared_from_this<session> {
 public:
  // The longest request head the session takes.
  static constexpr size_t kBufferSize = 16384;
  // Answer bytes written to the player at once, at most; blocks per session.
  static constexpr size_t kBlockBytes = 256 * 1024;
  static constexpr size_t kBlocks = 3;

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

  // Closes both connections and leaves the relay's live set. Any thread;
  // idempotent.
  void shutdown();

 private:
  using strand = boost::asio::strand<boost::asio::io_context::executor_type>;

  // A piece of an answer on its way to the player.
  struct block {
    std::unique_ptr<char[]> data;
    size_t size = 0;
    bool last = false;         // ends the answer: the next request may follow
    bool end_session = false;  // the session ends once it is written
  };

  // The waiting step of one side and when it times out (steady clock, ns).
  struct deadline {
    int step = -1;  // -1: the side waits for nothing
    int64_t at = 0;
  };

  // Deadlines.
  void begin_step(deadline& side, step s);
  void end_step(deadline& side);
  void arm_watchdog();  // to the claimed time
  void on_watchdog(const boost::system::error_code& ec);

  // Player side.
  void read_request(size_t offset);
  void on_request_read(const boost::system::error_code& ec, size_t n);
  bool rewrite_request(size_t head_end, std::string* request, source_location* source, bool* head_request);
  void take_block(block b);
  void write_next();
  void on_client_written(const boost::system::error_code& ec);
  void close_client();

  // Source side.
  void send_request(std::string request, source_location source, bool head_request);
  void connect();
  void on_resolved(const boost::system::error_code& ec,
                   const boost::asio::ip::tcp::resolver::results_type& results);
  void on_connected(const boost::system::error_code& ec);
  void on_handshake(const boost::system::error_code& ec);
  void write_request();
  void on_request_written(const boost::system::error_code& ec);
  void read_answer();
  void on_readable(const boost::system::error_code& ec);
  // Ends reading after a failure or the end of the stream: what was read goes
  // to the player first, then the session ends.
  void end_answer_with_session(bool complete);
  void hand_over(bool last, bool end_session);
  void give_back(std::unique_ptr<char[]> data);
  void close_server();

  session_manager& manager_;
  boost::asio::io_context& io_;
  std::shared_ptr<boost::asio::ssl::context> tls_;
  const step_timeouts timeouts_;
  strand strand_;
  std::atomic<bool> stopped_{false};

  // Deadlines of both sides and the watchdog's claimed time, under this lock.
  std::mutex deadline_lock_;
  deadline player_deadline_;
  deadline source_deadline_;
  int64_t watchdog_at_ = INT64_MAX;
  boost::asio::steady_timer watchdog_;

  // Player side.
  boost::asio::ip::tcp::socket client_;
  std::array<char, kBufferSize> buffer_;  // the request head as read
  size_t held_ = 0;
  std::deque<block> to_player_;
  bool writing_ = false;

  // Source side.
  std::unique_ptr<tls_link> server_;
  boost::asio::ip::tcp::resolver resolver_;
  bool server_connected_ = false;
  std::string connected_host_;  // host_name:port of the open server connection
  source_location source_;      // of the current request
  std::string request_;         // the rewritten request being sent
  bool head_request_ = false;
  answer_framer framer_;
  std::vector<std::unique_ptr<char[]>> free_blocks_;
  size_t blocks_made_ = 0;
  std::unique_ptr<char[]> filling_;  // the block being read into
  size_t filled_ = 0;
  size_t in_flight_ = 0;      // blocks handed to the player side, not back yet
  bool waiting_block_ = false;   // reading paused until a block comes back
  bool waiting_readable_ = false;
  bool answer_open_ = false;     // an answer is being read
};

}  // namespace flowpipe

#endif  // CIRROLACINE_RELAY_SESSION_H_
