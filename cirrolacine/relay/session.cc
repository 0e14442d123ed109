#include "session.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>

#include <boost/asio/connect.hpp>
#include <boost/asio/ssl/error.hpp>

#include "relay_log.h"
#include "session_manager.h"

namespace flowpipe {

namespace asio = boost::asio;
using boost::system::error_code;
using asio::ip::tcp;

namespace {

const char* step_name(step s) {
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

// The source ended the stream: a plain close, or a TLS stream cut without its
// closing exchange.
bool is_end_of_stream(const error_code& ec) {
  return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
}

}  // namespace

session::session(session_manager& manager, std::shared_ptr<asio::ssl::context> tls,
                 const step_timeouts& timeouts)
    : manager_(manager),
      io_(manager.io_service()),
      tls_(std::move(tls)),
      timeouts_(timeouts),
      client_(io_),
      resolver_(io_) {}

session::~session() = default;

void session::arm(step s) {
  auto timer = std::make_unique<asio::steady_timer>(io_);
  timer->expires_after(timeouts_[s]);
  uint64_t generation = ++timer_generation_[s];
  timer->async_wait([self = shared_from_this(), s, generation](const error_code& ec) {
    self->on_timer(s, generation, ec);
  });
  timers_[s] = std::move(timer);
}

void session::disarm(step s) {
  ++timer_generation_[s];
  timers_[s].reset();  // cancels the wait
}

void session::on_timer(step s, uint64_t generation, const error_code& ec) {
  if (stopped_ || ec == asio::error::operation_aborted || !timers_[s] ||
      timer_generation_[s] != generation) {
    return;
  }
  trace("%s timeout of %lldms, timer id: %p\n", step_name(s),
        static_cast<long long>(timeouts_[s].count()), static_cast<void*>(timers_[s].get()));
  shutdown();
}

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
  read_request(0);
  return true;
}

void session::read_request(size_t offset) {
  if (offset == 0) {
    trace_step("#1 read from client start.\n");
    std::fill(buffer_.begin(), buffer_.end(), 0);
    held_ = 0;
    written_ = 0;
  }
  trace_step("#1 read from client: (%zu).\n", offset);
  if (offset >= kBufferSize) {
    // The buffer is full and holds no complete head: the request is too long.
    trace("#1 request head longer than %zu bytes.\n", kBufferSize);
    shutdown();
    return;
  }
  arm(step_read_client);
  client_.async_read_some(asio::buffer(buffer_.data() + offset, kBufferSize - offset),
                          [self = shared_from_this()](const error_code& ec, size_t n) {
                            self->on_request_read(ec, n);
                          });
}

void session::on_request_read(const error_code& ec, size_t n) {
  disarm(step_read_client);
  if (stopped_) return;
  if (ec) {
    trace_step("#1 read failed from client: (%d)%s\n", ec.value(), ec.message().c_str());
    shutdown();
    return;
  }
  held_ += n;
  size_t head_end = find_head_end(buffer_.data(), held_);
  if (head_end == 0) {
    read_request(held_);
    return;
  }
  if (!rewrite_request(head_end)) {
    trace_step("#1.5 request parse failed.\n");
    shutdown();
    return;
  }
  std::string target_host = source_.host_name + ":" + std::to_string(source_.port);
  if (server_connected_ && target_host == connected_host_) {
    written_ = 0;
    write_server(0);
    return;
  }
  if (server_connected_) {
    // The open connection belongs to another source; its host must not see this
    // request or its cookie.
    trace("#1.5 source moved from %s to %s, reconnecting.\n", connected_host_.c_str(),
          target_host.c_str());
    close_server();
  }
  connect();
}

bool session::rewrite_request(size_t head_end) {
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
    trace("[parse] rewritten request of %zu bytes does not fit the buffer.\n",
          rewritten.head.size() + tail);
    return false;
  }
  std::memmove(buffer_.data() + rewritten.head.size(), buffer_.data() + head_end, tail);
  std::memcpy(buffer_.data(), rewritten.head.data(), rewritten.head.size());
  held_ = rewritten.head.size() + tail;
  buffer_[held_] = 0;
  trace("[parse3] request => %s %s\n", rewritten.method.c_str(), without_query(loc.path).c_str());
  head_request_ = rewritten.method == "HEAD";
  source_ = std::move(loc);
  return true;
}

void session::close_server() {
  if (server_) {
    error_code ignored;
    server_->lowest_layer().cancel(ignored);
    server_->lowest_layer().close(ignored);
  }
  server_connected_ = false;
  connected_host_.clear();
}

void session::connect() {
  close_server();
  server_ = std::make_unique<tls_stream>(io_, *tls_);

  // The certificate must chain to the trust anchors and name the source: the
  // host name, or the address when the URL gives one. Names travel as SNI.
  SSL* ssl = server_->native_handle();
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  int set_ok = source_.literal_address
                   ? X509_VERIFY_PARAM_set1_ip_asc(param, source_.host_name.c_str())
                   : X509_VERIFY_PARAM_set1_host(param, source_.host_name.c_str(), 0);
  if (set_ok != 1 ||
      (!source_.literal_address && SSL_set_tlsext_host_name(ssl, source_.host_name.c_str()) != 1)) {
    trace("#3 unable to set up verification for %s.\n", source_.host_name.c_str());
    shutdown();
    return;
  }
  server_->set_verify_mode(asio::ssl::verify_peer);
  server_->set_verify_callback([](bool preverified, asio::ssl::verify_context& ctx) {
    char subject[256] = {0};
    X509* cert = X509_STORE_CTX_get_current_cert(ctx.native_handle());
    if (cert) X509_NAME_oneline(X509_get_subject_name(cert), subject, sizeof subject);
    trace("Verifying %s\n", subject);
    return preverified;
  });

  if (source_.literal_address) {
    trace_step("#2 connect IP server directly.\n");
    error_code ec;
    asio::ip::address address = asio::ip::make_address(source_.host_name, ec);
    tcp::endpoint endpoint(address, source_.port);
    trace_step("#3 connect to server start directly %s:%d.\n", address.to_string().c_str(),
               source_.port);
    arm(step_connect);
    server_->lowest_layer().async_connect(endpoint, [self = shared_from_this()](const error_code& ec) {
      self->on_connected(ec);
    });
    return;
  }
  trace_step("#2 resolve server start.\n");
  arm(step_resolve);
  resolver_.async_resolve(source_.host_name, std::to_string(source_.port),
                          tcp::resolver::numeric_service,
                          [self = shared_from_this()](const error_code& ec,
                                                      const tcp::resolver::results_type& results) {
                            self->on_resolved(ec, results);
                          });
}

void session::on_resolved(const error_code& ec, const tcp::resolver::results_type& results) {
  disarm(step_resolve);
  if (stopped_) return;
  if (ec) {
    trace_step("#2 resolve failed: (%d)%s\n", ec.value(), ec.message().c_str());
    shutdown();
    return;
  }
  const tcp::endpoint first = results.begin()->endpoint();
  trace_step("#2 resolve %s into %s:%d\n", source_.host_name.c_str(),
             first.address().to_string().c_str(), first.port());
  connect_to(results);
}

void session::connect_to(const tcp::resolver::results_type& results) {
  trace_step("#3 connect to server start.\n");
  arm(step_connect);
  asio::async_connect(server_->lowest_layer(), results,
                      [self = shared_from_this()](const error_code& ec, const tcp::endpoint&) {
                        self->on_connected(ec);
                      });
}

void session::on_connected(const error_code& ec) {
  disarm(step_connect);
  if (stopped_) return;
  if (ec) {
    trace_step("#3 connect failed: (%d)%s\n", ec.value(), ec.message().c_str());
    shutdown();
    return;
  }
  arm(step_handshake);
  server_->async_handshake(asio::ssl::stream_base::client,
                           [self = shared_from_this()](const error_code& ec) {
                             self->on_handshake(ec);
                           });
}

void session::on_handshake(const error_code& ec) {
  disarm(step_handshake);
  if (stopped_) return;
  if (ec) {
    trace_step("#3 connect failed: (%d)%s\n", ec.value(), ec.message().c_str());
    shutdown();
    return;
  }
  server_connected_ = true;
  connected_host_ = source_.host_name + ":" + std::to_string(source_.port);
  error_code ignored;
  tcp::endpoint peer = server_->lowest_layer().remote_endpoint(ignored);
  trace_step("#3 connected to %s:%d.\n", peer.address().to_string().c_str(), peer.port());
  written_ = 0;
  write_server(0);
}

void session::write_server(size_t offset) {
  trace_step("#4 write to server start from %zu, rest %zu bytes.\n", offset, held_ - offset);
  arm(step_write_server);
  server_->async_write_some(asio::buffer(buffer_.data() + offset, held_ - offset),
                            [self = shared_from_this()](const error_code& ec, size_t n) {
                              self->on_server_written(ec, n);
                            });
}

void session::on_server_written(const error_code& ec, size_t n) {
  disarm(step_write_server);
  if (stopped_) return;
  if (ec) {
    trace_step("#4 write to server failed: (%d)%s\n", ec.value(), ec.message().c_str());
    shutdown();
    return;
  }
  written_ += n;
  if (written_ < held_) {
    write_server(written_);
    return;
  }
  held_ = 0;
  framer_.reset(head_request_);
  read_server();
}

void session::read_server() {
  trace_step("#5 read from server, has read %zu bytes.\n", held_);
  arm(step_read_server);
  server_->async_read_some(asio::buffer(buffer_.data(), kBufferSize),
                           [self = shared_from_this()](const error_code& ec, size_t n) {
                             self->on_server_read(ec, n);
                           });
}

void session::on_server_read(const error_code& ec, size_t n) {
  disarm(step_read_server);
  if (stopped_) return;
  if (ec) {
    if (is_end_of_stream(ec) && framer_.ends_with_close()) {
      trace("response ended with the connection.\n");
    } else {
      trace_step("#5 read from server failed: (%d)%s\n", ec.value(), ec.message().c_str());
    }
    shutdown();
    return;
  }
  size_t used = 0;
  const bool had_head = framer_.status() != 0;
  answer_framer::result r = framer_.feed(buffer_.data(), n, &used);
  if (r == answer_framer::result::bad_answer) {
    trace_step("#5 parse response failed.\n");
    trace("%s\n", framer_.error().c_str());
    shutdown();
    return;
  }
  if (!had_head && framer_.status() != 0) {
    trace("header_len = %zu, status %d, content length: %lld, chunked: %d\n", framer_.head_length(),
          framer_.status(), static_cast<long long>(framer_.content_length()),
          framer_.chunked() ? 1 : 0);
  }
  if (used < n) trace("dropping %zu bytes after the end of the response.\n", n - used);
  answer_complete_ = r == answer_framer::result::complete;
  held_ = used;
  trace_step("#5 read %zu bytes from server.\n", n);
  written_ = 0;
  if (held_ == 0) {
    on_client_written(error_code(), 0);
    return;
  }
  write_client(0);
}

void session::write_client(size_t offset) {
  trace_step("#6 write to client, from %zu bytes, rest %zu bytes.\n", offset, held_ - offset);
  arm(step_write_client);
  client_.async_write_some(asio::buffer(buffer_.data() + offset, held_ - offset),
                           [self = shared_from_this()](const error_code& ec, size_t n) {
                             self->on_client_written(ec, n);
                           });
}

void session::on_client_written(const error_code& ec, size_t n) {
  disarm(step_write_client);
  if (stopped_) return;
  if (ec) {
    trace_step("#6 write to client failed: (%d)%s\n", ec.value(), ec.message().c_str());
    shutdown();
    return;
  }
  written_ += n;
  if (written_ < held_) {
    write_client(written_);
    return;
  }
  held_ = 0;
  if (answer_complete_) {
    trace("response success. continue reading...\n");
    read_request(0);
    return;
  }
  read_server();
}

void session::shutdown() {
  if (stopped_) return;
  trace("session is shutdown.\n");
  stopped_ = true;
  for (int s = 0; s < step_count; ++s) disarm(static_cast<step>(s));
  error_code ignored;
  resolver_.cancel();
  if (client_.is_open()) {
    client_.cancel(ignored);
    client_.close(ignored);
  }
  close_server();
  manager_.remove_session(shared_from_this());
}

}  // namespace flowpipe
