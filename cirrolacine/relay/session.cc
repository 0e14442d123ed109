/*
 * Serves one player connection: it reads a request head, checks index and token, sends the
 * rewritten request to the registered https source and streams the answer back, then reads the
 * next request on the same connection. The source side fills blocks and the player side writes
 * them out; hand_over passes a block across and give_back returns it, and a capped pool makes a
 * fast source wait for a slow player. Handlers run on one strand and hold a shared_ptr to the
 * session, so one must own it before start. A failure or time-out after the accept ends in
 * shutdown.
 */
#include "session.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "relay_log.h"
#include "session_manager.h"
#include "tls_link.h"

namespace flowpipe {

namespace asio = boost::asio;
using boost::system::error_code;
using asio::ip::tcp;

namespace {

const char* step_name(int s) {
  switch (s) {
    case step_read_client: return "#1 read from client";
    case step_resolve: return "#2 resolve server";
    case step_connect: return "#3 connect server";
    case step_write_server: return "#5 write server";
    case step_read_server: return "#5 read server";
    case step_write_client: return "#6 write client";
    default: return "#? unknown action";
  }
}

// Counts on the steady clock, so a change of the wall clock moves no deadline; arm_watchdog turns
// the number back into a time point of that clock.
int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// The watchdog, the player's socket and the resolver sit on io_, not on the strand, so each
// asynchronous call on them has to bind its handler to strand_; an unbound one could run beside
// the others when several threads run io_.
session::session(session_manager& manager, std::shared_ptr<asio::ssl::context> tls, const step_timeouts& timeouts)
    : manager_(manager),
      io_(manager.io_service()),
      tls_(std::move(tls)),
      timeouts_(timeouts),
      strand_(asio::make_strand(io_)),
      watchdog_(io_),
      client_(io_),
      resolver_(io_) {}

session::~session() = default;

// --- Deadlines ---------------------------------------------------------------

void session::begin_step(deadline& side, step s) {
  // One timer serves both sides, and watchdog_at_ stays at or before each live deadline. With a
  // player write due in 5000 s, a source read due in 30 s moves the timer forward; the next source
  // read is due later than that and changes only side.at.
  const int64_t at = now_ns() + std::chrono::duration_cast<std::chrono::nanoseconds>(timeouts_[s]).count();
  bool earlier;
  {
    std::lock_guard<std::mutex> guard(deadline_lock_);
    side.step = s;
    side.at = at;
    earlier = at < watchdog_at_;
    if (earlier) watchdog_at_ = at;
  }
  // Only a deadline before the watchdog's moves it; the usual step starts
  // cost a clock read and this lock, no timer call.
  if (!earlier) return;
  // The timer is armed only on the strand; from elsewhere the arming is posted there.
  if (strand_.running_in_this_thread()) {
    arm_watchdog();
  } else {
    asio::post(strand_, [self = shared_from_this()] { self->arm_watchdog(); });
  }
}

void session::end_step(deadline& side) {
  std::lock_guard<std::mutex> guard(deadline_lock_);
  // The timer is left running; when it fires, on_watchdog skips a side whose step is -1 and sets
  // the timer for what is still live.
  side.step = -1;
}

void session::arm_watchdog() {
  if (stopped_) return;
  int64_t at;
  {
    std::lock_guard<std::mutex> guard(deadline_lock_);
    at = watchdog_at_;
  }
  if (at == INT64_MAX) return;
  // Setting a new expiry cancels the pending wait, whose handler then gets operation_aborted and
  // returns, so the waits do not pile up.
  watchdog_.expires_at(asio::steady_timer::time_point(std::chrono::nanoseconds(at)));
  watchdog_.async_wait(asio::bind_executor(
      strand_, [self = shared_from_this()](const error_code& ec) { self->on_watchdog(ec); }));
}

void session::on_watchdog(const error_code& ec) {
  if (stopped_ || ec == asio::error::operation_aborted) return;
  const int64_t now = now_ns();
  int expired = -1;
  {
    std::lock_guard<std::mutex> guard(deadline_lock_);
    int64_t next = INT64_MAX;
    // The timer may have fired for a step that is already over, so both sides are checked anew:
    // one past its time ends the session, otherwise the timer moves on to the nearest live
    // deadline.
    for (const deadline* side : {&player_deadline_, &source_deadline_}) {
      if (side->step < 0) continue;
      if (side->at <= now) expired = side->step;
      next = std::min(next, side->at);
    }
    watchdog_at_ = next;
  }
  if (expired >= 0) {
    trace("%s timeout of %lldms, timer id: %p\n", step_name(expired),
          static_cast<long long>(timeouts_[expired].count()), static_cast<void*>(&watchdog_));
    shutdown();
    return;
  }
  arm_watchdog();
}

// --- Player side -------------------------------------------------------------

bool session::start(const error_code& accept_error) {
  if (accept_error) {
    trace_step("#0 accept failed: (%d)%s\n", accept_error.value(), accept_error.message().c_str());
    error_code ignored;
    client_.cancel(ignored);
    client_.close(ignored);
    return false;
  }
  error_code ec;
  tcp::endpoint peer = client_.remote_endpoint(ec);
  trace_step("#0 session accepted from: %s:%d\n", peer.address().to_string().c_str(), peer.port());
  asio::dispatch(strand_, [self = shared_from_this()] { self->read_request(0); });
  return true;
}

// offset is the number of bytes already held: 0 starts a new request, anything else goes on with a
// head that has not ended yet. The time-out starts anew with each read.
void session::read_request(size_t offset) {
  if (stopped_) return;
  if (offset == 0) {
    trace_step("#1 read from client start.\n");
    held_ = 0;
  }
  trace_step("#1 read from client: (%zu).\n", offset);
  if (offset >= kBufferSize) {
    // The buffer is full and holds no complete head: the request is too long.
    trace("#1 request head longer than %zu bytes.\n", kBufferSize);
    shutdown();
    return;
  }
  begin_step(player_deadline_, step_read_client);
  client_.async_read_some(
      asio::buffer(buffer_.data() + offset, kBufferSize - offset),
      asio::bind_executor(strand_, [self = shared_from_this()](const error_code& ec, size_t n) {
        self->on_request_read(ec, n);
      }));
}

void session::on_request_read(const error_code& ec, size_t n) {
  end_step(player_deadline_);
  if (stopped_) return;
  if (ec) {
    trace_step("#1 read failed from client: (%d)%s\n", ec.value(), ec.message().c_str());
    shutdown();
    return;
  }
  held_ += n;
  const size_t head_end = find_head_end(buffer_.data(), held_);
  if (head_end == 0) {
    read_request(held_);
    return;
  }
  std::string request;
  source_location source;
  bool head_request = false;
  if (!rewrite_request(head_end, &request, &source, &head_request)) {
    trace_step("#1.5 request parse failed.\n");
    shutdown();
    return;
  }
  send_request(std::move(request), std::move(source), head_request);
}

// The order matters: the token is checked before the URL or the cookie of that index is looked up,
// and the output values are set only once nothing can fail. An index with no URL or no cookie is
// refused as well.
bool session::rewrite_request(size_t head_end, std::string* request, source_location* source, bool* head_request) {
  const std::string head(buffer_.data(), head_end);
  std::string method, target;
  if (!parse_request_line(head, &method, &target)) return false;
  local_target wanted;
  if (!parse_local_target(target, &wanted)) return false;
  if (!manager_.token_matches(wanted.index, wanted.token)) {
    trace("[parse] access token does not match index %d.\n", wanted.index);
    return false;
  }
  const std::string url = manager_.source_url(wanted.index);
  if (url.empty()) {
    trace("[parse] original url not found.\n");
    return false;
  }
  const std::string cookie = manager_.cookie(wanted.index);
  if (cookie.empty()) {
    trace("[parse] cookies not found.\n");
    return false;
  }
  trace("[parse] original url => %s\n", without_query(url).c_str());
  source_location loc;
  std::string why;
  if (!parse_source_url(url, &loc, &why)) {
    trace("[parse] %s.\n", why.c_str());
    return false;
  }
  trace("[parse] url host => %s\n", loc.host.c_str());
  trace("[parse] url path => %s\n", without_query(loc.path).c_str());
  rewritten_request rewritten;
  if (!rewrite_request_head(head, loc.path, loc.host, cookie, &rewritten)) {
    trace("unable to parse header.\n");
    return false;
  }
  // Bytes after the head travel along unchanged.
  const size_t tail = held_ - head_end;
  if (rewritten.head.size() + tail > kBufferSize - 1) {
    trace("[parse] rewritten request of %zu bytes does not fit the buffer.\n", rewritten.head.size() + tail);
    return false;
  }
  *request = std::move(rewritten.head);
  request->append(buffer_.data() + head_end, tail);
  trace("[parse3] request => %s %s\n", rewritten.method.c_str(), without_query(loc.path).c_str());
  *head_request = rewritten.method == "HEAD";
  *source = std::move(loc);
  return true;
}

// While a write is under way the block waits in the queue, and on_client_written gets to it
// through write_next. Two overlapping writes on client_ could mix their bytes.
void session::take_block(block b) {
  if (stopped_) return;
  to_player_.push_back(std::move(b));
  if (!writing_) write_next();
}

void session::write_next() {
  // With nothing to write the player's deadline is switched off, so a slow source does not count
  // against the player.
  if (to_player_.empty()) {
    writing_ = false;
    end_step(player_deadline_);
    return;
  }
  writing_ = true;
  // The block stays at the front of the queue during the write, because async_write reads from its
  // memory until the handler runs.
  block& b = to_player_.front();
  if (b.size == 0) {
    on_client_written(error_code());
    return;
  }
  trace_step("#6 write to client, %zu bytes.\n", b.size);
  begin_step(player_deadline_, step_write_client);
  asio::async_write(client_, asio::buffer(b.data.get(), b.size),
                    asio::bind_executor(strand_, [self = shared_from_this()](const error_code& ec, size_t) {
                      self->on_client_written(ec);
                    }));
}

void session::on_client_written(const error_code& ec) {
  if (stopped_) return;
  if (ec) {
    trace_step("#6 write to client failed: (%d)%s\n", ec.value(), ec.message().c_str());
    shutdown();
    return;
  }
  block b = std::move(to_player_.front());
  to_player_.pop_front();
  // Tested before last, since a block can carry both flags, as when an answer ends with the
  // connection; the session then ends instead of reading on.
  if (b.end_session) {
    shutdown();
    return;
  }
  // The block that ends an answer is also the last in the queue, because the source side produces
  // nothing more until the next request goes out. Its memory goes back before the read starts, so
  // the next answer finds the whole pool free.
  if (b.last) {
    trace("response success. continue reading...\n");
    writing_ = false;
    end_step(player_deadline_);
    if (b.data) give_back(std::move(b.data));
    read_request(0);
    return;
  }
  // The next block (if one is waiting) goes out first; then the source side
  // gets this one back and may read on into it.
  write_next();
  if (b.data) give_back(std::move(b.data));
}

// Closing makes pending reads and writes finish with an error; shutdown has set stopped_ by then,
// so their handlers return without doing more.
void session::close_client() {
  error_code ignored;
  watchdog_.cancel();
  if (client_.is_open()) {
    client_.cancel(ignored);
    client_.close(ignored);
  }
  to_player_.clear();
}

// --- Source side -------------------------------------------------------------

void session::send_request(std::string request, source_location source, bool head_request) {
  if (stopped_) return;
  request_ = std::move(request);
  head_request_ = head_request;
  const std::string target_host = source.host_name + ":" + std::to_string(source.port);
  source_ = std::move(source);
  if (server_connected_ && target_host == connected_host_) {
    write_request();
    return;
  }
  if (server_connected_) {
    // The open connection belongs to another source; its host must not see this
    // request or its cookie.
    trace("#1.5 source moved from %s to %s, reconnecting.\n", connected_host_.c_str(), target_host.c_str());
    close_server();
  }
  connect();
}

void session::close_server() {
  if (server_) server_->close();
  server_connected_ = false;
  connected_host_.clear();
}

void session::connect() {
  close_server();
  server_ = std::make_unique<tls_link>(strand_, tls_->native_handle());
  // If the expected peer cannot be set, no connection is tried, and neither the request nor the
  // cookie leaves the relay.
  if (!server_->expect_peer(source_.host_name, source_.literal_address)) {
    trace("#3 unable to set up verification for %s.\n", source_.host_name.c_str());
    shutdown();
    return;
  }
  if (source_.literal_address) {
    trace_step("#2 connect IP server directly.\n");
    error_code ec;
    asio::ip::address address = asio::ip::make_address(source_.host_name, ec);
    tcp::endpoint endpoint(address, source_.port);
    trace_step("#3 connect to server start directly %s:%d.\n", address.to_string().c_str(), source_.port);
    begin_step(source_deadline_, step_connect);
    server_->socket().async_connect(
        endpoint, asio::bind_executor(strand_, [self = shared_from_this()](const error_code& ec) {
          self->on_connected(ec);
        }));
    return;
  }
  trace_step("#2 resolve server start.\n");
  begin_step(source_deadline_, step_resolve);
  resolver_.async_resolve(
      source_.host_name, std::to_string(source_.port), tcp::resolver::numeric_service,
      asio::bind_executor(strand_, [self = shared_from_this()](const error_code& ec,
                                                                      const tcp::resolver::results_type& results) {
        self->on_resolved(ec, results);
      }));
}

void session::on_resolved(const error_code& ec, const tcp::resolver::results_type& results) {
  end_step(source_deadline_);
  if (stopped_) return;
  if (ec) {
    trace_step("#2 resolve failed: (%d)%s\n", ec.value(), ec.message().c_str());
    shutdown();
    return;
  }
  // A lookup that succeeds yields at least one endpoint, so begin() is valid; this one is only for
  // the trace. async_connect below tries the endpoints in turn, all within one connect time-out.
  const tcp::endpoint first = results.begin()->endpoint();
  trace_step("#2 resolve %s into %s:%d\n", source_.host_name.c_str(), first.address().to_string().c_str(),
             first.port());
  trace_step("#3 connect to server start.\n");
  begin_step(source_deadline_, step_connect);
  asio::async_connect(server_->socket(), results,
                      asio::bind_executor(strand_, [self = shared_from_this()](const error_code& ec,
                                                                                      const tcp::endpoint&) {
                        self->on_connected(ec);
                      }));
}

void session::on_connected(const error_code& ec) {
  end_step(source_deadline_);
  if (stopped_) return;
  if (ec) {
    trace_step("#3 connect failed: (%d)%s\n", ec.value(), ec.message().c_str());
    shutdown();
    return;
  }
  begin_step(source_deadline_, step_handshake);
  server_->async_handshake(asio::bind_executor(
      strand_, [self = shared_from_this()](const error_code& ec) { self->on_handshake(ec); }));
}

void session::on_handshake(const error_code& ec) {
  end_step(source_deadline_);
  if (stopped_) return;
  if (ec) {
    trace_step("#3 connect failed: (%d)%s\n", ec.value(), ec.message().c_str());
    shutdown();
    return;
  }
  // Set only after the handshake, so that send_request does not reuse a link that never completed
  // it. connected_host_ must be built the same way as target_host there, or the comparison would
  // fail and force a reconnect.
  server_connected_ = true;
  connected_host_ = source_.host_name + ":" + std::to_string(source_.port);
  error_code ignored;
  tcp::endpoint peer = server_->socket().remote_endpoint(ignored);
  trace_step("#3 connected to %s:%d.\n", peer.address().to_string().c_str(), peer.port());
  trace("[tls] %s\n", server_->protocol_and_cipher().c_str());
  write_request();
}

void session::write_request() {
  trace_step("#4 write to server start from 0, rest %zu bytes.\n", request_.size());
  begin_step(source_deadline_, step_write_server);
  server_->async_write(request_.data(), request_.size(),
                       asio::bind_executor(strand_, [self = shared_from_this()](const error_code& ec) {
                         self->on_request_written(ec);
                       }));
}

void session::on_request_written(const error_code& ec) {
  end_step(source_deadline_);
  if (stopped_) return;
  if (ec) {
    trace_step("#4 write to server failed: (%d)%s\n", ec.value(), ec.message().c_str());
    shutdown();
    return;
  }
  // The framer has to know of a HEAD request, since such an answer has no body even when its head
  // states a length.
  framer_.reset(head_request_);
  answer_open_ = true;
  read_answer();
}

void session::read_answer() {
  // Entered once the request is written, when the source becomes readable again, and when a block
  // comes back after the pool ran out. It reads until the source has nothing more for now, no
  // block is left or the answer ends.
  if (stopped_ || !answer_open_) return;
  for (;;) {
    if (!filling_) {
      if (!free_blocks_.empty()) {
        filling_ = std::move(free_blocks_.back());
        free_blocks_.pop_back();
      } else if (blocks_made_ < kBlocks) {
        filling_.reset(new char[kBlockBytes]);
        ++blocks_made_;
      } else {
        // Every block is on its way to the player: the source waits meanwhile
        // (its time-out does not run while the player is slow to read).
        waiting_block_ = true;
        return;
      }
      filled_ = 0;
    }
    size_t got = 0;
    error_code ec;
    const tls_link::read_status status =
        server_->read_some(filling_.get() + filled_, kBlockBytes - filled_, &got, &ec);
    if (status == tls_link::read_status::would_block) {
      // Nothing more to read now: what is here goes out unless the player side
      // is still busy with earlier blocks (then this block keeps gathering).
      if (filled_ > 0 && in_flight_ == 0) hand_over(false, false);
      trace_step("#5 read from server, has read %zu bytes.\n", filled_);
      waiting_readable_ = true;
      begin_step(source_deadline_, step_read_server);
      server_->async_wait_readable(asio::bind_executor(
          strand_, [self = shared_from_this()](const error_code& ec) { self->on_readable(ec); }));
      return;
    }
    if (status == tls_link::read_status::closed) {
      // An answer without a stated length may end when the source closes; for any other the close
      // came too early. Either way what was gathered still goes to the player, and its connection
      // is closed after that.
      if (framer_.ends_with_close()) {
        trace("response ended with the connection.\n");
        end_answer_with_session(true);
      } else {
        trace_step("#5 read from server failed: (%d)%s\n", asio::error::eof, "End of file");
        end_answer_with_session(false);
      }
      return;
    }
    if (status == tls_link::read_status::failed) {
      trace_step("#5 read from server failed: (%d)%s\n", ec.value(), ec.message().c_str());
      end_answer_with_session(false);
      return;
    }
    size_t used = 0;
    const bool had_head = framer_.status() != 0;
    // feed gets just the new bytes, which read_some placed at filled_. Since filled_ then moves on
    // by used, a read of 700 bytes with 500 used leaves the last 200 out of the block.
    const answer_framer::result r = framer_.feed(filling_.get() + filled_, got, &used);
    if (r == answer_framer::result::bad_answer) {
      trace_step("#5 parse response failed.\n");
      trace("%s\n", framer_.error().c_str());
      shutdown();
      return;
    }
    if (!had_head && framer_.status() != 0) {
      trace("header_len = %zu, status %d, content length: %lld, chunked: %d\n", framer_.head_length(),
            framer_.status(), static_cast<long long>(framer_.content_length()), framer_.chunked() ? 1 : 0);
    }
    if (used < got) trace("dropping %zu bytes after the end of the response.\n", got - used);
    filled_ += used;
    if (r == answer_framer::result::complete) {
      // The link to the source stays open here, so the next request can use it if it goes to the
      // same host and port.
      answer_open_ = false;
      hand_over(true, false);
      return;
    }
    // A full block has to leave now, or the next read would have no room; the loop then takes
    // another.
    if (filled_ == kBlockBytes) hand_over(false, false);
  }
}

void session::on_readable(const error_code& ec) {
  waiting_readable_ = false;
  end_step(source_deadline_);
  if (stopped_) return;
  if (ec) {
    trace_step("#5 read from server failed: (%d)%s\n", ec.value(), ec.message().c_str());
    end_answer_with_session(false);
    return;
  }
  read_answer();
}

void session::end_answer_with_session(bool complete) {
  answer_open_ = false;
  close_server();
  hand_over(complete, true);
}

void session::hand_over(bool last, bool end_session) {
  block b;
  b.data = std::move(filling_);
  b.size = filled_;
  b.last = last;
  b.end_session = end_session;
  filled_ = 0;
  if (b.size > 0) trace_step("#5 read %zu bytes from server.\n", b.size);
  // Counted before take_block, because an empty block runs through on_client_written within that
  // call.
  ++in_flight_;
  take_block(std::move(b));
}

void session::give_back(std::unique_ptr<char[]> data) {
  if (in_flight_ > 0) --in_flight_;
  free_blocks_.push_back(std::move(data));
  if (stopped_) return;
  // The two waits are never set together: waiting_block_ means that no block was left to read
  // into, waiting_readable_ that the source had nothing to read.
  if (waiting_block_) {
    waiting_block_ = false;
    read_answer();
  } else if (waiting_readable_ && filled_ > 0 && in_flight_ == 0) {
    // The player side is idle again: what gathered meanwhile goes out now;
    // later records go into a fresh block.
    hand_over(false, false);
  }
}

// --- Both --------------------------------------------------------------------

void session::shutdown() {
  // The exchange lets one caller through, so a second call does nothing. Closing is posted because
  // the caller may be in the middle of using the sockets or the queue; the copy of self in the
  // handler keeps the session alive until it has run, even if the manager lets go of it first.
  if (stopped_.exchange(true)) return;
  trace("session is shutdown.\n");
  auto self = shared_from_this();
  asio::post(strand_, [self] {
    self->close_client();
    self->resolver_.cancel();
    self->close_server();
  });
  manager_.remove_session(self);
}

}  // namespace flowpipe
