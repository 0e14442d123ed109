/*
 * Implements a blocking HTTP/1.1 test client over loopback, with string helpers that build
 * requests and inspect heads. Bytes from the socket land in pending_ through fill, and the readers
 * cut lines, fixed lengths or the whole rest out of it, so bytes beyond one answer stay for the
 * next read_reply. Deadlines are absolute and handed down, so the small reads of one answer share
 * a time budget. Once closed_ is set nothing more is received, but what pending_ holds can still
 * be read.
 */
#include "relay_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>

namespace relay_test {

using clock = std::chrono::steady_clock;

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), ::tolower);
  return s;
}

}  // namespace

// fd_ is stored only once the connection stands; on a failure it stays -1, which connected()
// reports and the destructor skips.
player_connection::player_connection(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

player_connection::~player_connection() {
  if (fd_ >= 0) ::close(fd_);
}

// Loops because the kernel may accept only part: if 4 of 10 bytes go out, the next call starts at
// offset 4. MSG_NOSIGNAL turns a closed peer into a false return instead of a SIGPIPE that would
// end the test process.
bool player_connection::send(const std::string& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

bool player_connection::fill(clock::time_point deadline) {
  if (closed_) return false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    // One poll lasts a second at most; a quiet one goes round the loop, where the deadline is
    // checked again.
    int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    char buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // An orderly end and a receive error both count as closed.
      closed_ = true;
      return false;
    }
    pending_.append(buf, static_cast<size_t>(n));
    return true;
  }
}

// All or nothing: on a false return, out is untouched and the bytes received so far stay in
// pending_.
bool player_connection::take(size_t n, std::string* out, clock::time_point deadline) {
  while (pending_.size() < n) {
    if (!fill(deadline)) return false;
  }
  out->append(pending_, 0, n);
  pending_.erase(0, n);
  return true;
}

bool player_connection::take_line(std::string* out, clock::time_point deadline) {
  for (;;) {
    // Searching from the start each time also finds a line end whose CR and LF came in separate
    // receives.
    size_t eol = pending_.find("\r\n");
    if (eol != std::string::npos) {
      *out = pending_.substr(0, eol);
      pending_.erase(0, eol + 2);
      return true;
    }
    if (!fill(deadline)) return false;
  }
}

bool player_connection::read_reply(reply* out, bool head_request, std::chrono::seconds limit) {
  const clock::time_point deadline = clock::now() + limit;
  *out = reply();
  size_t end;
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill(deadline)) return false;
  }
  out->head = pending_.substr(0, end + 4);
  pending_.erase(0, end + 4);
  if (out->head.compare(0, 9, "HTTP/1.1 ") != 0) return false;
  // The prefix checked above is nine characters long, so the digits sit at 9 to 11: "HTTP/1.1 206
  // Partial Content" gives 206.
  out->status = std::stoi(out->head.substr(9, 3));
  size_t pos = out->head.find("\r\n") + 2;
  // Stopping two bytes short leaves out the empty line that ends the head.
  while (pos < out->head.size() - 2) {
    size_t eol = out->head.find("\r\n", pos);
    std::string line = out->head.substr(pos, eol - pos);
    pos = eol + 2;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(value.begin());
    out->headers[lower(line.substr(0, colon))] = value;
  }
  // These answers carry no body whatever their headers say; waiting for one would run into the
  // time limit.
  if (head_request || out->status == 204 || out->status == 304) return true;
  // Tested before Content-Length, so chunked framing wins when both are present.
  if (lower(out->headers["transfer-encoding"]) == "chunked") {
    for (;;) {
      std::string size_line;
      if (!take_line(&size_line, deadline)) return false;
      // Sizes are hexadecimal, and parsing stops at the first other character: "1a;x=y" gives 26.
      size_t size = std::stoul(size_line, nullptr, 16);
      if (size == 0) {
        std::string trailer;
        do {
          if (!take_line(&trailer, deadline)) return false;
        } while (!trailer.empty());
        return true;
      }
      if (!take(size, &out->body, deadline)) return false;
      std::string crlf;
      if (!take_line(&crlf, deadline) || !crlf.empty()) return false;
    }
  }
  auto length = out->headers.find("content-length");
  if (length != out->headers.end()) return take(std::stoull(length->second), &out->body, deadline);
  std::string rest;
  if (!read_until_close(&rest, limit)) return false;
  out->body = rest;
  return true;
}

bool player_connection::read_until_close(std::string* out, std::chrono::seconds limit) {
  const clock::time_point deadline = clock::now() + limit;
  while (!closed_) {
    // fill also returns false when it meets the close, so only a false without closed_ is a
    // time-out.
    if (!fill(deadline) && !closed_) return false;
  }
  out->append(pending_);
  pending_.clear();
  return true;
}

std::string target_of(const std::string& local_url) {
  size_t host = local_url.find("//");
  size_t slash = local_url.find('/', host + 2);
  return local_url.substr(slash);
}

std::string get_request(const std::string& local_url, const std::string& extra_headers,
                        const std::string& method) {
  return method + " " + target_of(local_url) +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test-player\r\n" + extra_headers + "\r\n";
}

std::string random_bytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xFF);
  return out;
}

// Starts at the first line end, which skips the request line. The first match supplies the value,
// and later ones only raise the count.
std::string header_in(const std::string& head, const std::string& name, int* count) {
  std::string value;
  int found = 0;
  size_t pos = head.find("\r\n");
  while (pos != std::string::npos && pos + 2 < head.size()) {
    size_t eol = head.find("\r\n", pos + 2);
    if (eol == std::string::npos) break;
    std::string line = head.substr(pos + 2, eol - pos - 2);
    size_t colon = line.find(':');
    if (colon != std::string::npos && lower(line.substr(0, colon)) == lower(name)) {
      if (found++ == 0) {
        value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(value.begin());
      }
    }
    // Stays on the CRLF, since the next round adds the two bytes itself.
    pos = eol;
  }
  if (count) *count = found;
  return value;
}

}  // namespace relay_test
