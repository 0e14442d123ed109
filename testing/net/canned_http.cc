/*
 * Serves canned HTTP replies from one background thread, one connection at a time. Serve accepts a
 * connection, ReadRequest collects the head and body, the request line is recorded, and answer_
 * supplies the reply that is sent before the connection closes. The list constructor wraps its
 * replies in such an answer. Only requests_ is shared under lock_; stop_ is atomic, and the
 * destructor sets it and joins the thread before closing the listening socket.
 */
#include "testing/net/canned_http.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <memory>

#include "testing/net/loopback_listener.h"

namespace cirrola_testing {
namespace {

// Reads one request whole; false when the peer went before its head ended.
bool ReadRequest(int c, std::string* line, std::string* target, std::string* body) {
  std::string data;
  char buf[4096];
  size_t head_end = std::string::npos;
  size_t want = 0;
  // want stays 0 until the head is complete. A head of 80 bytes with Content-Length 20 then reads
  // on until 100 bytes are held.
  while (head_end == std::string::npos || data.size() < head_end + want) {
    pollfd p{c, POLLIN, 0};
    // The five seconds apply to each wait, not to the whole request.
    if (poll(&p, 1, 5000) <= 0) break;
    const ssize_t n = recv(c, buf, sizeof buf, 0);
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
    if (head_end == std::string::npos && (head_end = data.find("\r\n\r\n")) != std::string::npos) {
      head_end += 4;
      std::string head = data.substr(0, head_end);
      for (char& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      // The head was lower-cased, so the header matches in whatever case it was sent; 17 is the
      // length of the searched text, line break included.
      const size_t at = head.find("\r\ncontent-length:");
      if (at != std::string::npos) want = std::strtoul(head.c_str() + at + 17, nullptr, 10);
    }
  }
  // A body cut short still counts as a request and is passed on as far as it came.
  if (head_end == std::string::npos) return false;
  *line = data.substr(0, data.find("\r\n"));
  const size_t sp = line->find(' ');
  *target = sp == std::string::npos ? "" : line->substr(sp + 1, line->find(' ', sp + 1) - sp - 1);
  *body = data.substr(head_end);
  return true;
}

}  // namespace

CannedHttp::CannedHttp(Answer answer) : answer_(std::move(answer)) {
  const LoopbackSocket s = ListenLoopback(8);
  // Without a socket no thread starts, and url() stays empty.
  if (!s.ok()) return;
  fd_ = s.fd;
  port_ = s.port;
  thread_ = std::thread([this] { Serve(); });
}

// std::function must be copyable, so the list and its position sit behind shared pointers that
// copies have in common.
CannedHttp::CannedHttp(std::vector<Reply> replies)
    : CannedHttp([list = std::make_shared<std::vector<Reply>>(std::move(replies)),
                  next = std::make_shared<size_t>(0)](const std::string&, const std::string&) {
        return *next < list->size() ? (*list)[(*next)++] : Reply{500, "{}"};
      }) {}

CannedHttp::~CannedHttp() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
}

std::string CannedHttp::url() const { return fd_ < 0 ? "" : "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> CannedHttp::requests() {
  std::lock_guard<std::mutex> hold(lock_);
  return requests_;
}

void CannedHttp::Serve() {
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    // The 50 ms timeout lets an idle loop look at stop_ again.
    if (poll(&p, 1, 50) <= 0) continue;
    const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    std::string line, target, body;
    if (ReadRequest(c, &line, &target, &body)) {
      {
        // Recorded before the reply goes out, so a client holding its answer finds its line; the
        // lock is released before answer_ runs.
        std::lock_guard<std::mutex> hold(lock_);
        requests_.push_back(line);
      }
      const Reply r = answer_(target, body);
      const std::string out = "HTTP/1.1 " + std::to_string(r.status) +
                              " Canned\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                              std::to_string(r.body.size()) + "\r\n\r\n" + r.body;
      for (size_t off = 0; off < out.size();) {
        // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that would end the
        // program.
        const ssize_t n = send(c, out.data() + off, out.size() - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
      }
      shutdown(c, SHUT_WR);
    }
    close(c);
  }
}

}  // namespace cirrola_testing
