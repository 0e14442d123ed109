#include "proxy_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <cstring>
#include <random>
#include <stdexcept>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>

#include "relay_log.h"
#include "session.h"

namespace flowpipe {

namespace asio = boost::asio;
using boost::system::error_code;
using asio::ip::tcp;

namespace {

// 128 random bits as hexadecimal text.
std::string new_token() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for a token");
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    text.push_back(kHex[b >> 4]);
    text.push_back(kHex[b & 15]);
  }
  return text;
}

// The player's connections are loopback ones. A congestion control that paces
// its sending (BBR, the system's default on some machines) spaces the
// answer's 64 KiB segments with a high-resolution timer, armed and fired on the
// relay's thread, for a link that needs no pacing; a loss-based one (cubic, or
// reno, which every process may choose) sends each at once. Set on the
// listening socket, before any connection exists: accepted connections take
// the listener's control from their start (switching a connection that began
// with BBR keeps its pacing on). Other controls are left as they are.
void send_without_pacing(tcp::acceptor& acceptor) {
  char current[16] = {0};
  socklen_t length = sizeof current - 1;
  if (::getsockopt(acceptor.native_handle(), IPPROTO_TCP, TCP_CONGESTION, current, &length) != 0) return;
  if (std::strncmp(current, "bbr", 3) != 0) return;
  for (const char* name : {"cubic", "reno"}) {
    if (::setsockopt(acceptor.native_handle(), IPPROTO_TCP, TCP_CONGESTION, name,
                     static_cast<socklen_t>(std::strlen(name))) == 0) {
      return;
    }
  }
}

std::shared_ptr<asio::ssl::context> make_tls_context(const std::string& ca_file) {
  auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  if (ca_file.empty()) {
    ctx->set_default_verify_paths();
  } else {
    ctx->load_verify_file(ca_file);
  }
  ctx->set_verify_mode(asio::ssl::verify_peer);
  // AES-128-GCM first, as browsers order them (OpenSSL's default puts
  // AES-256-GCM first): decrypting the video is a large part of the relay's own
  // CPU, and AES-128 takes about two thirds of AES-256's per byte. The rest
  // follow in OpenSSL's order.
  SSL_CTX_set_cipher_list(ctx->native_handle(), "ECDHE+AESGCM+AES128:DEFAULT");
  SSL_CTX_set_ciphersuites(ctx->native_handle(),
                           "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256");
  return ctx;
}

}  // namespace

proxy_server::proxy_server(relay_options options)
    : io_(1),
      accept_strand_(asio::make_strand(io_)),
      acceptor_(accept_strand_),
      tls_(make_tls_context(options.ca_file)),
      options_(std::move(options)) {}

proxy_server::~proxy_server() {
  io_.stop();
  if (thread_.joinable()) thread_.join();
  error_code ignored;
  acceptor_.close(ignored);
  pending_.reset();
  std::lock_guard<std::recursive_mutex> guard(lock_);
  sessions_.clear();
  registry_.clear();
}

void proxy_server::start() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (thread_.joinable()) return;
  // Indices go on from registrations made before the start: restarting them
  // would hand out an index whose entry is already taken.
  thread_ = std::thread([this] { run(); });
}

uint16_t proxy_server::next_port_candidate() {
  if (options_.choose_port) return options_.choose_port();
  static thread_local std::mt19937 random{std::random_device{}()};
  return static_cast<uint16_t>(std::uniform_int_distribution<int>(30000, 59999)(random));
}

bool proxy_server::bind_port(uint16_t port, std::string* failure) {
  try {
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    send_without_pacing(acceptor_);
    acceptor_.bind(endpoint);
    acceptor_.listen(asio::socket_base::max_listen_connections);
    return true;
  } catch (const std::exception& e) {
    *failure = e.what();
    error_code ignored;
    acceptor_.close(ignored);
    return false;
  }
}

void proxy_server::run() {
  bool bound = false;
  for (int tries = 1; tries <= kBindTries && !bound; ++tries) {
    const uint16_t port = next_port_candidate();
    std::string failure;
    if (!bind_port(port, &failure)) {
      log_failure("relay bind failed, tries: " + std::to_string(tries) +
                  ", port: " + std::to_string(port) + ", " + failure);
      continue;
    }
    bound = true;
    error_code ec;
    const uint16_t bound_port = acceptor_.local_endpoint(ec).port();
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      port_ = bound_port;
      started_ = true;
      bind_settled_ = true;
    }
    bind_settled_cv_.notify_all();
    trace("server is started @%d.\n", bound_port);
  }
  if (!bound) {
    trace("unable to get a usable port after so many tries.\n");
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      bind_settled_ = true;
    }
    bind_settled_cv_.notify_all();
  } else {
    asio::post(accept_strand_, [this] { accept_next(error_code()); });
    // Until shut down and no session is left.
    run_loop();
  }
  shutdown_on_relay_thread();
}

void proxy_server::run_loop() {
  // A failure escaping a step is logged and the loop goes on, so that streams
  // in progress keep going.
  for (;;) {
    try {
      io_.run();
      return;
    } catch (const std::exception& e) {
      log_failure(std::string("relay event loop failure: ") + e.what());
    }
  }
}

void proxy_server::accept_next(const error_code& ec) {
  if (pending_) {
    std::shared_ptr<session> accepted = std::move(pending_);
    // In the live set before it starts: its first step may already end it,
    // and its removal must find it.
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      sessions_.push_back(accepted);
    }
    if (!accepted->start(ec)) {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      sessions_.remove(accepted);
    }
  }
  if (!started_) return;
  pending_ = std::make_shared<session>(*this, tls_, options_.timeouts);
  acceptor_.async_accept(pending_->client_socket(),
                         asio::bind_executor(accept_strand_, [this](const error_code& ec) { accept_next(ec); }));
}

std::string proxy_server::register_source(const std::string& source_url, const std::string& cookie) {
  std::unique_lock<std::recursive_mutex> guard(lock_);
  if (thread_.joinable()) {
    bind_settled_cv_.wait(guard, [this] { return bind_settled_; });
  }
  const int32_t index = next_index_;
  source_entry entry{source_url, cookie, new_token()};
  const std::string token = entry.token;
  registry_.emplace(index, std::move(entry));
  ++next_index_;
  return "http://127.0.0.1:" + std::to_string(port_) + "/?" + "index=" + std::to_string(index) +
         "&token=" + token;
}

void proxy_server::shutdown() {
  if (thread_.joinable()) {
    // On the accept strand, whichever thread asks.
    asio::dispatch(accept_strand_, [this] { shutdown_on_relay_thread(); });
    return;
  }
  shutdown_on_relay_thread();
}

void proxy_server::shutdown_on_relay_thread() {
  if (started_) {
    error_code ec;
    acceptor_.close(ec);
    started_ = false;
    if (ec) trace("unable to shutdown server: %s\n", ec.message().c_str());
  }
  trace("server shutdown.\n");
}

uint16_t proxy_server::port() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return port_;
}

size_t proxy_server::session_count() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return sessions_.size();
}

void proxy_server::remove_session(const std::shared_ptr<session>& s) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    if (*it == s) {
      trace("session is removed from server.\n");
      sessions_.erase(it);
      return;
    }
  }
  trace("wtf! shutdown session isn't found in server?! \n");
}

std::string proxy_server::source_url(int32_t index) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = registry_.find(index);
  return it == registry_.end() ? std::string() : it->second.url;
}

std::string proxy_server::cookie(int32_t index) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = registry_.find(index);
  return it == registry_.end() ? std::string() : it->second.cookie;
}

bool proxy_server::token_matches(int32_t index, const std::string& token) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = registry_.find(index);
  if (it == registry_.end()) return false;
  const std::string& expected = it->second.token;
  return token.size() == expected.size() &&
         CRYPTO_memcmp(token.data(), expected.data(), token.size()) == 0;
}

}  // namespace flowpipe
