// Helpers the fuzz targets share: a private folder for the files a parser
// reads (removed when the process ends), whole-file writes, the pieces of a
// loopback HTTP server, and a reader of the fuzz input's leading fields.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace fuzz {

// A folder of this process's own under the temporary folder, made on first
// use and removed with what it holds at exit.
const std::string& PrivateFolder();

// Points the XDG folders (config, data, cache, state, runtime) into the
// private folder, so that what a parser reads or writes never touches the
// user's own files.
void UsePrivateXdgFolders();

// Replaces the file at path with bytes (written beside it, then renamed).
bool WriteWholeFile(const std::string& path, const uint8_t* data, size_t size);

// A socket listening on 127.0.0.1 at a free port (which goes to port); ends
// the process when there is none.
int ListenOnLoopback(uint16_t* port);

// Reads one HTTP request from fd: its target's path (without a query) and
// its body (of its Content-Length). False for a request that ends early or
// is larger than 1 MiB.
bool ReadHttpRequest(int fd, std::string* path, std::string* body);

// Writes all of text to fd, as far as the peer takes it.
void WriteAll(int fd, const std::string& text);

// Takes fixed-size fields off the front of the input; a field the input is
// too short for reads as 0.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  template <typename T>
  T Take() {
    T v{};
    const size_t k = n_ < sizeof(T) ? n_ : sizeof(T);
    std::memcpy(&v, p_, k);
    p_ += k;
    n_ -= k;
    return v;
  }
  // The rest of the input, up to max bytes.
  std::string TakeText(size_t max) {
    const size_t k = n_ < max ? n_ : max;
    std::string s(reinterpret_cast<const char*>(p_), k);
    p_ += k;
    n_ -= k;
    return s;
  }
  std::string Rest() { return TakeText(n_); }
  const uint8_t* data() const { return p_; }
  size_t size() const { return n_; }

 private:
  const uint8_t* p_;
  size_t n_;
};

}  // namespace fuzz
