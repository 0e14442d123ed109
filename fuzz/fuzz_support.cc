/*
 * Gives fuzz targets a disk area and a network peer of their own, so that code taking a path, an
 * environment variable or a socket can be fed their input. UsePrivateXdgFolders builds on
 * PrivateFolder's path and has to run before the code under test looks its folders up.
 * ReadHttpRequest and WriteAll work on a connected socket and leave closing it to the caller.
 */
#include "fuzz_support.h"

#include <arpa/inet.h>
#include <ftw.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace fuzz {
namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

void RemovePrivateFolder() {
  const std::string& dir = PrivateFolder();
  nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

const std::string& PrivateFolder() {
  static const std::string dir = [] {
    const char* tmp = getenv("TMPDIR");
    // A relative or empty TMPDIR falls back to /tmp; mkdtemp then fills in the X's in place.
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/cirrola-fuzz-XXXXXX";
    if (!mkdtemp(&pattern[0])) abort();
    std::atexit(RemovePrivateFolder);
    return pattern;
  }();
  return dir;
}

void UsePrivateXdgFolders() {
  const std::string& dir = PrivateFolder();
  const char* names[][2] = {{"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                            {"XDG_CACHE_HOME", "cache"},   {"XDG_STATE_HOME", "state"},
                            {"XDG_RUNTIME_DIR", "runtime"}};
  for (auto& n : names) {
    const std::string path = dir + "/" + n[1];
    mkdir(path.c_str(), 0700);
    setenv(n[0], path.c_str(), 1);
  }
  setenv("HOME", dir.c_str(), 1);
}

bool WriteWholeFile(const std::string& path, const uint8_t* data, size_t size) {
  const std::string tmp = path + ".new";
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t off = 0;
  // Loops because write may take only part; on failure the old file at path stays as it was.
  while (off < size) {
    const ssize_t n = write(fd, data + off, size - off);
    if (n <= 0) {
      close(fd);
      unlink(tmp.c_str());
      return false;
    }
    off += static_cast<size_t>(n);
  }
  close(fd);
  return rename(tmp.c_str(), path.c_str()) == 0;
}

int ListenOnLoopback(uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in addr is still 0, so bind picks a free one and getsockname reads it back.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    abort();
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

bool ReadHttpRequest(int fd, std::string* path, std::string* body) {
  constexpr size_t kMax = 1u << 20;
  std::string data;
  char buf[4096];
  size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0 || data.size() > kMax) return false;
    data.append(buf, static_cast<size_t>(n));
  }
  size_t length = 0;
  for (const char* name : {"Content-Length:", "content-length:"}) {
    const size_t at = data.find(name);
    // 15 is the length of either spelling with its colon, and strtoul skips the space after it. A
    // match past head_end is body text and doesn't count.
    if (at != std::string::npos && at < head_end) length = std::strtoul(data.c_str() + at + 15, nullptr, 10);
  }
  if (length > kMax) return false;
  // The header reads may already have brought part of the body. With head_end 40 and length 5,
  // reading stops at 49 bytes or more.
  while (data.size() < head_end + 4 + length) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    data.append(buf, static_cast<size_t>(n));
  }
  const size_t sp = data.find(' ');
  // "GET /a?b HTTP/1.1" has sp 3 and sp2 6, giving "/a".
  const size_t sp2 = sp == std::string::npos ? sp : data.find_first_of(" ?", sp + 1);
  if (sp2 == std::string::npos) return false;
  *path = data.substr(sp + 1, sp2 - sp - 1);
  *body = data.substr(head_end + 4, length);
  return true;
}

void WriteAll(int fd, const std::string& text) {
  size_t off = 0;
  while (off < text.size()) {
    const ssize_t n = write(fd, text.data() + off, text.size() - off);
    // The caller isn't told that the text was cut short.
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
}

}  // namespace fuzz
