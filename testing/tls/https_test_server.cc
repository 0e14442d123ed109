/*
 * Serves in-memory files over HTTPS on a loopback port and can misbehave on request. One thread
 * accepts connections and hands each to a thread of its own, which runs a blocking loop of reading
 * a request head, recording it and answering. Query parameters choose the framing, the header case
 * and a cut or stalled body. lock_ guards the files, the recorded requests, the open descriptors,
 * the connection threads and stopping_; stop relies on these to wake and join the threads.
 */
#include "https_test_server.h"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <boost/asio/connect.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

namespace cirrola_testing {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

// Returns the value of the first pair whose key matches exactly, without percent-decoding. With
// "lower=1&cut=10", key "cut" gives "10"; a key that is absent or has no '=' gives an empty
// string.
std::string query_value(const std::string& query, const std::string& key) {
  size_t start = 0;
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    std::string pair = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    size_t eq = pair.find('=');
    if (eq != std::string::npos && pair.substr(0, eq) == key) return pair.substr(eq + 1);
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return std::string();
}

// name must be in lower case. The search runs on a lowered copy, while the value is cut from the
// original at the same offsets and so keeps its case. The leading line break in the key stops a
// match in the middle of another header's name.
std::string header_value(const std::string& head, const std::string& name) {
  std::string lower_head = head;
  std::transform(lower_head.begin(), lower_head.end(), lower_head.begin(), ::tolower);
  std::string key = "\r\n" + name + ":";
  size_t at = lower_head.find(key);
  if (at == std::string::npos) return std::string();
  size_t begin = at + key.size();
  size_t end = head.find("\r\n", begin);
  std::string value = head.substr(begin, end - begin);
  while (!value.empty() && value.front() == ' ') value.erase(value.begin());
  return value;
}

// Parses "bytes=a-b", "bytes=a-" and "bytes=-n" against `size`.
bool parse_range(const std::string& value, uint64_t size, uint64_t* first, uint64_t* last) {
  if (value.compare(0, 6, "bytes=") != 0 || size == 0) return false;
  std::string spec = value.substr(6);
  size_t dash = spec.find('-');
  // A list of several ranges is refused.
  if (dash == std::string::npos || spec.find(',') != std::string::npos) return false;
  std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
  try {
    if (a.empty()) {
      // A suffix range counts from the end: "bytes=-500" of 2000 bytes gives 1500 to 1999, and a
      // suffix longer than the file gives all of it.
      uint64_t n = std::stoull(b);
      if (n == 0) return false;
      *first = n >= size ? 0 : size - n;
      *last = size - 1;
    } else {
      *first = std::stoull(a);
      *last = b.empty() ? size - 1 : std::min<uint64_t>(std::stoull(b), size - 1);
    }
  } catch (...) {
    // stoull throws on text without digits and on overflow; both count as an unusable range.
    return false;
  }
  // An end past the file was already clamped, so "bytes=0-9999" of 2000 bytes ends at 1999, but a
  // start of 2000 fails here.
  return *first <= *last && *first < size;
}

}  // namespace

https_test_server::https_test_server(const std::string& cert_file, const std::string& key_file)
    : tls_(asio::ssl::context::tls_server), acceptor_(io_) {
  tls_.use_certificate_chain_file(cert_file);
  tls_.use_private_key_file(key_file, asio::ssl::context::pem);
  // Port 0 lets the system pick a free port, which is read back after the bind.
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(tcp::acceptor::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen();
  port_ = acceptor_.local_endpoint().port();
  // Started last, because the thread uses the acceptor at once and needs it listening.
  acceptor_thread_ = std::thread([this] { accept_loop(); });
}

https_test_server::~https_test_server() { stop(); }

void https_test_server::add_file(const std::string& path, std::string content) {
  std::lock_guard<std::mutex> guard(lock_);
  // The content is shared and constant, so replacing a path leaves a response in progress with the
  // old bytes.
  files_[path] = std::make_shared<const std::string>(std::move(content));
}

std::vector<seen_request> https_test_server::requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

void https_test_server::stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping_) return;
    stopping_ = true;
    // Shutdown wakes a thread blocked on the socket but leaves the descriptor open, as its
    // connection thread still owns it.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  stopping_cv_.notify_all();
  // Wake the blocking accept with a connection of our own.
  {
    asio::io_context io;
    tcp::socket waker(io);
    error_code ignored;
    waker.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port_), ignored);
  }
  // After this join no new connection thread can appear, so the swap below gets the complete set.
  if (acceptor_thread_.joinable()) acceptor_thread_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> guard(lock_);
    threads.swap(connection_threads_);
  }
  // Joined without holding lock_, because the connection threads take it themselves before they
  // end.
  for (std::thread& t : threads) t.join();
  error_code ignored;
  acceptor_.close(ignored);
}

void https_test_server::accept_loop() {
  for (;;) {
    error_code ec;
    tcp::socket socket(io_);
    acceptor_.accept(socket, ec);
    // The lock is held from the check of stopping_ until the descriptor is registered. Either stop
    // finds the descriptor and shuts it down, or this loop sees stopping_ and returns.
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping_) return;
    if (ec) continue;
    // Takes the descriptor out of the socket tied to io_, so the connection thread can attach it
    // to an io_context of its own.
    int fd = socket.release(ec);
    if (ec) continue;
    open_fds_.insert(fd);
    connection_threads_.emplace_back([this, fd] { serve(fd); });
  }
}

void https_test_server::serve(int fd) {
  asio::io_context io;
  asio::ssl::stream<tcp::socket> stream(io, tls_);
  error_code ec;
  stream.next_layer().assign(tcp::v4(), fd, ec);
  // Runs before the stream closes the descriptor; otherwise stop could shut down an unrelated
  // socket that got the same number.
  auto forget_fd = [this, fd] {
    std::lock_guard<std::mutex> guard(lock_);
    open_fds_.erase(fd);
  };
  if (ec) {
    forget_fd();
    return;
  }
  stream.handshake(asio::ssl::stream_base::server, ec);
  if (ec) {
    forget_fd();
    return;  // the stream's socket closes the descriptor
  }
  // Counts completed handshakes, so several requests on one kept connection add one.
  ++handshakes_;
  const char* sni = SSL_get_servername(stream.native_handle(), TLSEXT_NAMETYPE_host_name);

  asio::streambuf input;
  for (;;) {
    size_t n = asio::read_until(stream, input, "\r\n\r\n", ec);
    if (ec) break;
    std::string head(asio::buffers_begin(input.data()), asio::buffers_begin(input.data()) + n);
    // read_until may have read beyond the blank line. Consuming just n bytes keeps the rest for
    // the next request.
    input.consume(n);
    std::shared_ptr<const std::string> body;
    {
      std::lock_guard<std::mutex> guard(lock_);
      requests_.push_back(seen_request{sni ? sni : "", head});
    }
    size_t sp1 = head.find(' ');
    size_t sp2 = head.find(' ', sp1 + 1);
    std::string method = head.substr(0, sp1);
    std::string target = head.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t q = target.find('?');
    std::string path = target.substr(0, q);
    std::string query = q == std::string::npos ? std::string() : target.substr(q + 1);
    {
      std::lock_guard<std::mutex> guard(lock_);
      auto it = files_.find(path);
      // Copies the shared pointer under the lock, so the slow writes below need no lock.
      if (it != files_.end()) body = it->second;
    }
    const bool lower = query_value(query, "lower") == "1";
    auto name = [lower](std::string n) {
      if (lower) std::transform(n.begin(), n.end(), n.begin(), ::tolower);
      return n;
    };
    if (!body) {
      std::string answer = "HTTP/1.1 404 Not Found\r\n" + name("Content-Length") + ": 0\r\n\r\n";
      asio::write(stream, asio::buffer(answer), ec);
      if (ec) break;
      continue;
    }
    // An empty file has no last byte, so last is 0 here and the length is set to 0 separately
    // further down. A Range header on such a file gets 416.
    uint64_t first = 0, last = body->empty() ? 0 : body->size() - 1;
    std::string status = "200 OK";
    std::string extra;
    const std::string range = header_value(head, "range");
    if (!range.empty()) {
      if (!parse_range(range, body->size(), &first, &last)) {
        std::string answer = "HTTP/1.1 416 Range Not Satisfiable\r\n" + name("Content-Range") +
                             ": bytes */" + std::to_string(body->size()) + "\r\n" +
                             name("Content-Length") + ": 0\r\n\r\n";
        asio::write(stream, asio::buffer(answer), ec);
        if (ec) break;
        continue;
      }
      status = "206 Partial Content";
      extra = name("Content-Range") + ": bytes " + std::to_string(first) + "-" +
              std::to_string(last) + "/" + std::to_string(body->size()) + "\r\n";
    }
    // Both ends are inclusive: 0 to 499 is 500 bytes.
    const uint64_t length = body->empty() ? 0 : last - first + 1;
    const char* data = body->data() + first;
    const bool chunked = query_value(query, "chunked") == "1";
    const bool close_delimited = query_value(query, "close") == "1";
    const std::string cut = query_value(query, "cut");
    const std::string stall = query_value(query, "stall");

    std::string answer = "HTTP/1.1 " + status + "\r\n" + name("Content-Type") +
                         ": application/octet-stream\r\n" + extra;
    // The client finds the end of the body by chunks, by the connection closing or by
    // Content-Length; chunked wins if close is also set.
    if (chunked) answer += name("Transfer-Encoding") + ": chunked\r\n";
    else if (!close_delimited) answer += name("Content-Length") + ": " + std::to_string(length) + "\r\n";
    if (close_delimited) answer += name("Connection") + ": close\r\n";
    answer += "\r\n";
    asio::write(stream, asio::buffer(answer), ec);
    // HEAD gets the same headers as GET, including the length, but no body.
    if (ec || method == "HEAD") {
      if (ec) break;
      continue;
    }
    if (chunked) {
      // 2500 bytes go out as chunks of 1000, 1000 and 500, with the sizes 3e8, 3e8 and 1f4 in hex,
      // and then the zero chunk that ends the body.
      for (uint64_t off = 0; off < length && !ec; off += 1000) {
        uint64_t n = std::min<uint64_t>(1000, length - off);
        char size_line[32];
        std::snprintf(size_line, sizeof size_line, "%llx\r\n", static_cast<unsigned long long>(n));
        asio::write(stream, asio::buffer(std::string(size_line) + std::string(data + off, n) + "\r\n"), ec);
      }
      if (!ec) asio::write(stream, asio::buffer(std::string("0\r\n\r\n")), ec);
      if (ec) break;
      continue;
    }
    if (!cut.empty() || !stall.empty()) {
      // Sends at most the given number of bytes, though the headers may have promised more. If
      // both parameters are given, cut sets the count and stall still holds the connection.
      uint64_t sent = std::min<uint64_t>(std::stoull(cut.empty() ? stall : cut), length);
      asio::write(stream, asio::buffer(data, sent), ec);
      if (!stall.empty()) {
        std::unique_lock<std::mutex> guard(lock_);
        // The wait releases lock_, so other connections go on, and stop ends it early through
        // stopping_.
        stopping_cv_.wait_for(guard, std::chrono::seconds(120), [this] { return stopping_; });
      }
      break;  // closes without the TLS closing exchange
    }
    // Large bodies go out in pieces so a slow reader holds no huge buffer.
    for (uint64_t off = 0; off < length && !ec; off += 1 << 20) {
      asio::write(stream, asio::buffer(data + off, std::min<uint64_t>(1 << 20, length - off)), ec);
    }
    if (ec || close_delimited) {
      // The TLS closing exchange tells the client that a body without a length is complete, which
      // sets it apart from a cut one.
      if (!ec) stream.shutdown(ec);
      break;
    }
  }
  // Done while the stream still owns the descriptor, which is closed when the function returns.
  forget_fd();
  error_code ignored;
  stream.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
}

}  // namespace cirrola_testing
