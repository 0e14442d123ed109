/*
 * Serves HTTP on loopback with answers that are correct or broken on purpose, chosen by the first
 * segment of the request path. The accept thread gives each connection its own worker, which reads
 * one request, records it, answers and closes. For most kinds the second segment is the file size,
 * and bodies come from patternBytes by offset. m_mutex guards the recorded requests, open sockets
 * and workers, while m_stop ends the loops at shutdown.
 */
#include "fault_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "sample_files.h"
#include "testing/net/loopback_listener.h"

namespace fetchtest {
namespace {

bool sendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL turns a write to a departed client into an error; without it SIGPIPE could end
    // the test process.
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::string statusText(int code) {
  switch (code) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

std::string head(int code, const std::vector<std::string>& headers) {
  std::string h = "HTTP/1.1 " + std::to_string(code) + " " + statusText(code) + "\r\n";
  for (const auto& line : headers) h += line + "\r\n";
  h += "Connection: close\r\n\r\n";
  return h;
}

// Accepts a range with both ends given and cuts the end to the file. For size 100, "bytes=90-200"
// becomes 90-99, while "bytes=100-200" fails because the cut end lies before the start. "bytes=5-"
// fails as well, and a failed range is answered like a request without one.
bool parseRange(const std::string& value, long long& first, long long& last, long long size) {
  if (std::sscanf(value.c_str(), "bytes=%lld-%lld", &first, &last) != 2) return false;
  if (last >= size) last = size - 1;
  return first <= last;
}

// Empty segments are skipped, so "/ok//1000" gives "ok" and "1000".
std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> parts;
  std::stringstream ss(path);
  std::string part;
  while (std::getline(ss, part, '/'))
    if (!part.empty()) parts.push_back(part);
  return parts;
}

}  // namespace

FaultServer::FaultServer() {
  const cirrola_testing::LoopbackSocket s = cirrola_testing::ListenLoopback(64, 0, /*reuse_address=*/true);
  if (!s.ok()) throw std::runtime_error("fault server cannot listen: " + s.error);
  m_listen = s.fd;
  m_port = s.port;
  // Started last, because acceptLoop uses m_listen at once.
  m_acceptThread = std::thread([this] { acceptLoop(); });
}

FaultServer::~FaultServer() {
  // Set before the shutdown, so that acceptLoop sees it when accept fails and returns instead of
  // trying again.
  m_stop = true;
  ::shutdown(m_listen, SHUT_RDWR);
  // Once this thread has ended no worker can be added, so the list taken below is complete.
  m_acceptThread.join();
  ::close(m_listen);
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Wakes workers blocked in recv or send on their client.
    for (int fd : m_clients) ::shutdown(fd, SHUT_RDWR);
    workers.swap(m_workers);
  }
  // Joined without the lock, because each worker takes m_mutex at its end to remove its socket;
  // holding it here would deadlock.
  for (auto& t : workers) t.join();
}

std::string FaultServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<SeenRequest> FaultServer::requests() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_seen;
}

void FaultServer::acceptLoop() {
  while (!m_stop) {
    int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (m_stop) return;
      continue;
    }
    // Held until both lists are updated. A fast worker has to wait for it, so its socket is listed
    // before it tries to remove it.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clients.push_back(fd);
    m_workers.emplace_back([this, fd] { serve(fd); });
  }
}

void FaultServer::serve(int fd) {
  std::string request;
  char buf[4096];
  // The head may arrive in pieces, so read until its blank line. If the client leaves early,
  // whatever came is still parsed and recorded.
  while (request.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    request.append(buf, static_cast<size_t>(n));
  }
  std::string path, range;
  {
    std::istringstream in(request);
    std::string method, line;
    in >> method >> path;
    std::getline(in, line);
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Header names ignore letter case in HTTP.
      if (strncasecmp(line.c_str(), "range:", 6) == 0) {
        range = line.substr(6);
        while (!range.empty() && range.front() == ' ') range.erase(0, 1);
      }
    }
  }
  {
    // Recorded before answering, so a client that has its answer will find the request in
    // requests().
    std::lock_guard<std::mutex> lock(m_mutex);
    m_seen.push_back(SeenRequest{path, range, request.substr(0, request.find("\r\n\r\n"))});
  }
  const auto parts = split(path);
  const std::string kind = parts.empty() ? "" : parts[0];
  const long long size = parts.size() > 1 ? std::atoll(parts[1].c_str()) : 0;
  // Range ends are inclusive: without a range, size 1000 means 0 to 999.
  long long first = 0, last = size - 1;
  const bool ranged = !range.empty() && parseRange(range, first, last, size);

  auto goodAnswer = [&](bool honourRange) {
    if (ranged && honourRange) {
      const std::string body = patternBytes(static_cast<uint64_t>(first), static_cast<uint64_t>(last - first + 1));
      return head(206, {"Content-Length: " + std::to_string(body.size()),
                        "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                            std::to_string(size)}) +
             body;
    }
    return head(200, {"Content-Length: " + std::to_string(size)}) + patternBytes(0, static_cast<uint64_t>(size));
  };

  if (kind == "ok") {
    sendAll(fd, goodAnswer(true));
  } else if (kind == "ignore-range") {
    sendAll(fd, goodAnswer(false));
  } else if (kind == "drop") {
    std::string answer = goodAnswer(true);
    const size_t headEnd = answer.find("\r\n\r\n") + 4;
    // Sends the full head but half the body: of 1000 promised bytes, 500 arrive before the
    // connection closes.
    sendAll(fd, answer.substr(0, headEnd + (answer.size() - headEnd) / 2));
  } else if (kind == "status") {
    const int code = parts.size() > 1 ? std::atoi(parts[1].c_str()) : 500;
    sendAll(fd, head(code, {"Content-Length: 5"}) + "error");
  } else if (kind == "stall") {
    std::string answer = goodAnswer(true);
    sendAll(fd, answer.substr(0, answer.find("\r\n\r\n") + 4));
    pollfd p{fd, POLLIN, 0};
    // The head is out but no body follows. The 100 ms poll lets the worker notice m_stop as well
    // as a client that leaves.
    while (!m_stop) {
      if (::poll(&p, 1, 100) > 0) {
        if (::recv(fd, buf, sizeof buf, 0) <= 0) break;  // the client went
      }
    }
  } else if (kind == "badrange") {
    // Shifts everything by one byte. A request for 0-99 of 1000 gets "bytes 1-100/1001" with the
    // matching bytes, so the answer agrees with itself but not with the request.
    const std::string body = patternBytes(static_cast<uint64_t>(first + 1), static_cast<uint64_t>(last - first + 1));
    sendAll(fd, head(206, {"Content-Length: " + std::to_string(body.size()),
                           "Content-Range: bytes " + std::to_string(first + 1) + "-" + std::to_string(last + 1) + "/" +
                               std::to_string(size + 1)}) +
                    body);
  } else if (kind == "short") {
    // Content-Range repeats the whole range while Content-Length and body cover half: for 0-99, 50
    // bytes are sent. The length is honest, so the gap shows only against the range.
    const long long half = (last - first + 1) / 2;
    const std::string body = patternBytes(static_cast<uint64_t>(first), static_cast<uint64_t>(half));
    sendAll(fd, head(206, {"Content-Length: " + std::to_string(body.size()),
                           "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                               std::to_string(size)}) +
                    body);
  } else if (kind == "usercode" || kind == "xerrno") {
    const std::string name = kind == "usercode" ? "User-ReturnCode" : "x-errno";
    const std::string value = parts.size() > 1 ? parts[1] : "";
    sendAll(fd, head(200, {name + ": " + value, "Content-Length: 1"}) + "x");
  } else if (kind == "chunked") {
    std::string answer = head(200, {"Transfer-Encoding: chunked"});
    const uint64_t chunk = 100000;
    // Size 250000 gives chunks of 100000, 100000 and 50000 bytes, each preceded by its length in
    // hex ("186a0" for the first). The zero chunk after the loop ends the body.
    for (uint64_t at = 0; at < static_cast<uint64_t>(size); at += chunk) {
      const uint64_t n = std::min<uint64_t>(chunk, static_cast<uint64_t>(size) - at);
      char len[32];
      std::snprintf(len, sizeof len, "%llx\r\n", static_cast<unsigned long long>(n));
      answer += len + patternBytes(at, n) + "\r\n";
    }
    answer += "0\r\n\r\n";
    sendAll(fd, answer);
  } else if (kind == "failrange") {
    // The third segment names the range start that fails: /failrange/1000/500 answers 500 to a
    // range starting at byte 500. Other requests wait 300 ms, so they tend to be still pending
    // when the failure arrives.
    const long long bad = parts.size() > 2 ? std::atoll(parts[2].c_str()) : -1;
    if (ranged && first == bad) {
      sendAll(fd, head(500, {"Content-Length: 5"}) + "error");
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      sendAll(fd, goodAnswer(true));
    }
  } else if (kind == "paced") {
    // Like /ok, the body sent in pieces of a twentieth of a second's worth.
    const long long rate = parts.size() > 2 ? std::max(1LL, std::atoll(parts[2].c_str())) : 65536;
    std::string answer = goodAnswer(true);
    const size_t headEnd = answer.find("\r\n\r\n") + 4;
    sendAll(fd, answer.substr(0, headEnd));
    // Rate 65536 gives 3276 bytes every 50 ms. Rates under 20 would round to zero and never
    // advance, hence the minimum of one byte.
    const size_t piece = static_cast<size_t>(std::max(1LL, rate / 20));
    for (size_t at = headEnd; at < answer.size() && !m_stop; at += piece) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (!sendAll(fd, answer.substr(at, piece))) break;
    }
  } else if (kind == "redirect-file") {
    sendAll(fd, head(302, {"Location: file:///etc/hostname", "Content-Length: 0"}));
  } else {
    sendAll(fd, head(404, {"Content-Length: 5"}) + "error");
  }
  ::shutdown(fd, SHUT_WR);
  // Let the client read everything before the socket goes.
  pollfd p{fd, POLLIN, 0};
  // Closing with unread input can reset the connection and lose data the client has not read yet.
  // The wait ends when the client closes, after 100 ms of silence, or after 20 rounds.
  for (int i = 0; i < 20 && ::poll(&p, 1, 100) > 0; ++i)
    if (::recv(fd, buf, sizeof buf, 0) <= 0) break;
  // Covers both the removal and the close. Otherwise the destructor could shut down a descriptor
  // number that had already been closed and reused.
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto it = m_clients.begin(); it != m_clients.end(); ++it)
    if (*it == fd) {
      m_clients.erase(it);
      break;
    }
  ::close(fd);
}

}  // namespace fetchtest
