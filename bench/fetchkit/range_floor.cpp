// The least a download of the engine's shape costs: six connections, each
// fetching 512 KiB ranges of the file one after the other with keep-alive
// GETs (the next free range in file order), every body gathered into a block
// of 256 KiB and written with pwrite() at its offset into one file whose
// blocks are reserved first (fallocate, as a task does). Nothing else: no
// offset table, no records, no pool, no progress, no checks beyond the answer's
// status and length. The bench runs it beside the engine so that the engine's
// CPU can be read against what any client of this shape pays here.
//
//   --via curl    each connection is one libcurl easy handle (blocking
//                 curl_easy_perform, CURLOPT_RANGE), its pieces copied into the
//                 block: the floor of a client whose transfers run on libcurl,
//                 as the engine's do
//   --via pieces  the same over libcurl, but every piece libcurl hands over
//                 (at most 16 KiB) written at once from libcurl's buffer, no
//                 block and no copy: what the block saves
//   --via socket  each connection is a plain socket speaking HTTP/1.1 itself,
//                 each body received straight into the block: no library and
//                 no copy in user memory, the floor of any client of this shape
//
// Usage: fetchkit_range_floor --via curl|pieces|socket OUTPUT URL SIZE
// URL: http://127.0.0.1:PORT/PATH (socket: an IPv4 address and a port). Exits
// 1 with a line on standard error when an answer is not the range asked for.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ranges.h"

namespace {

using fetchbench::writeAll;
constexpr size_t kBlock = 256 * 1024;
constexpr int kConnections = 6;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "fetchkit_range_floor: %s\n", what.c_str());
  std::exit(1);
}

struct Job {
  int fd = -1;
  std::string url;
  std::unique_ptr<fetchbench::Ranges> ranges;
  bool take(int64_t& offset, int64_t& length) { return ranges->next(offset, length); }
};

// A block of the file being filled: written when full and at a range's end.
struct Block {
  std::vector<char> bytes = std::vector<char>(kBlock);
  size_t fill = 0;
  int64_t at = 0;  // the file offset of bytes[0]
  void flush(int fd) {
    if (fill) writeAll(fd, bytes.data(), fill, at);
    at += static_cast<int64_t>(fill);
    fill = 0;
  }
};

// ---- over libcurl ----

struct CurlSink {
  Job* job;
  bool direct;  // every piece written at once
  Block block;
  int64_t received = 0;
};

size_t curlPiece(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<CurlSink*>(user);
  const size_t length = size * count;
  if (sink->direct) {
    writeAll(sink->job->fd, data, length, sink->block.at + sink->received);
    sink->received += static_cast<int64_t>(length);
    return length;
  }
  for (size_t done = 0; done < length;) {
    const size_t n = std::min(kBlock - sink->block.fill, length - done);
    std::memcpy(sink->block.bytes.data() + sink->block.fill, data + done, n);
    sink->block.fill += n;
    done += n;
    if (sink->block.fill == kBlock) sink->block.flush(sink->job->fd);
  }
  sink->received += static_cast<int64_t>(length);
  return length;
}

void runCurl(Job* job, bool direct) {
  CURL* easy = curl_easy_init();
  if (!easy) die("curl_easy_init failed");
  CurlSink sink{job, direct, {}, 0};
  curl_easy_setopt(easy, CURLOPT_URL, job->url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 64L * 1024);  // as the engine's transport
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &curlPiece);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
  int64_t offset, length;
  while (job->take(offset, length)) {
    const std::string range = std::to_string(offset) + "-" + std::to_string(offset + length - 1);
    curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
    sink.block.at = offset;
    sink.received = 0;
    const CURLcode rc = curl_easy_perform(easy);
    if (rc != CURLE_OK) die(std::string("GET: ") + curl_easy_strerror(rc));
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status != 206 || sink.received != length)
      die("range " + range + ": status " + std::to_string(status) + ", " + std::to_string(sink.received) + " bytes");
    sink.block.flush(job->fd);
  }
  curl_easy_cleanup(easy);
}

// ---- over a plain socket ----

struct Target {
  sockaddr_in address{};
  std::string hostHeader, path;
};

Target parseUrl(const std::string& url) {
  const std::string scheme = "http://";
  if (url.compare(0, scheme.size(), scheme) != 0) die("socket: only http:// URLs");
  const size_t slash = url.find('/', scheme.size());
  const std::string hostPort = url.substr(scheme.size(), slash - scheme.size());
  const size_t colon = hostPort.rfind(':');
  Target t;
  t.address.sin_family = AF_INET;
  t.address.sin_port = htons(static_cast<uint16_t>(colon == std::string::npos ? 80 : std::atoi(hostPort.c_str() + colon + 1)));
  if (inet_pton(AF_INET, hostPort.substr(0, colon).c_str(), &t.address.sin_addr) != 1)
    die("socket: the host must be an IPv4 address: " + hostPort);
  t.hostHeader = hostPort;
  t.path = slash == std::string::npos ? "/" : url.substr(slash);
  return t;
}

int connectTo(const Target& t) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0 || ::connect(s, reinterpret_cast<const sockaddr*>(&t.address), sizeof t.address) != 0)
    die(std::string("connect: ") + std::strerror(errno));
  return s;
}

// Waits for the socket to be readable and reads what is there, as an event
// loop does; 0 at the peer's end.
size_t receive(int s, char* into, size_t room) {
  for (;;) {
    const ssize_t n = ::recv(s, into, room, MSG_DONTWAIT);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno == ECONNRESET) return 0;
    if (errno != EAGAIN) die(std::string("recv: ") + std::strerror(errno));
    pollfd p{s, POLLIN, 0};
    ::poll(&p, 1, -1);
  }
}

void runSocket(Job* job, const Target& target) {
  int s = connectTo(target);
  Block block;
  std::string head;
  char peek[4096];
  int64_t offset, length;
  while (job->take(offset, length)) {
    const std::string range = std::to_string(offset) + "-" + std::to_string(offset + length - 1);
    const std::string request = "GET " + target.path + " HTTP/1.1\r\nHost: " + target.hostHeader +
                                "\r\nRange: bytes=" + range + "\r\nUser-Agent: fetchkit_range_floor\r\n\r\n";
    bool reconnected = false;
    size_t headEnd;
    for (;;) {
      if (::send(s, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()) &&
          reconnected)
        die(std::string("send: ") + std::strerror(errno));
      head.clear();
      headEnd = std::string::npos;
      while (headEnd == std::string::npos) {
        const size_t n = receive(s, peek, sizeof peek);
        if (n == 0) break;
        head.append(peek, n);
        headEnd = head.find("\r\n\r\n");
        if (head.size() > 65536) die("range " + range + ": no end of the headers");
      }
      if (headEnd != std::string::npos) break;
      // The server closed an idle connection before the answer: once more on a new one.
      if (reconnected || !head.empty()) die("range " + range + ": the connection ended before the answer");
      ::close(s);
      s = connectTo(target);
      reconnected = true;
    }
    const std::string headers = head.substr(0, headEnd + 2);
    if (headers.compare(0, 13, "HTTP/1.1 206 ") != 0) die("range " + range + ": " + headers.substr(0, headers.find('\r')));
    const size_t cl = headers.find("\r\nContent-Length: ");
    if (cl == std::string::npos || std::atoll(headers.c_str() + cl + 18) != length)
      die("range " + range + ": not " + std::to_string(length) + " bytes long");
    // Body bytes that came with the headers, then the rest straight into the block.
    block.at = offset;
    block.fill = head.size() - (headEnd + 4);
    if (block.fill > static_cast<size_t>(length)) die("range " + range + ": more bytes than asked for");
    std::memcpy(block.bytes.data(), head.data() + headEnd + 4, block.fill);
    int64_t left = length - static_cast<int64_t>(block.fill);
    while (left > 0) {
      const size_t room = std::min<size_t>(kBlock - block.fill, static_cast<size_t>(left));
      const size_t n = receive(s, block.bytes.data() + block.fill, room);
      if (n == 0) die("range " + range + ": the connection ended in the body");
      block.fill += n;
      left -= static_cast<int64_t>(n);
      if (block.fill == kBlock) block.flush(job->fd);
    }
    block.flush(job->fd);
  }
  ::close(s);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string via = argc == 6 && std::strcmp(argv[1], "--via") == 0 ? argv[2] : "";
  if (via != "curl" && via != "pieces" && via != "socket") {
    std::fprintf(stderr, "usage: fetchkit_range_floor --via curl|pieces|socket OUTPUT URL SIZE\n");
    return 2;
  }
  const bool viaCurl = via != "socket";
  Job job;
  job.url = argv[4];
  const int64_t size = std::atoll(argv[5]);
  if (size <= 0) die("SIZE must be a positive number of bytes");
  job.ranges = std::make_unique<fetchbench::Ranges>(size);
  job.fd = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (job.fd < 0) die(std::string(argv[3]) + ": " + std::strerror(errno));
  if (::fallocate(job.fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP)
    die(std::string("fallocate: ") + std::strerror(errno));
  if (viaCurl) curl_global_init(CURL_GLOBAL_DEFAULT);
  Target target;
  if (!viaCurl) target = parseUrl(job.url);
  std::vector<std::thread> connections;
  for (int i = 0; i < kConnections; ++i)
    connections.emplace_back([&] { viaCurl ? runCurl(&job, via == "pieces") : runSocket(&job, target); });
  for (auto& t : connections) t.join();
  if (::close(job.fd) != 0) die(std::string("close: ") + std::strerror(errno));
  if (viaCurl) curl_global_cleanup();
  return 0;
}
