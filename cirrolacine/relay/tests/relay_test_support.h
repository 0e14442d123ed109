// A plain HTTP/1.1 client over a loopback TCP socket with bounded waits, in the
// role of the player's media engine. One thread at a time.
#ifndef CIRROLACINE_RELAY_TESTS_RELAY_TEST_SUPPORT_H_
#define CIRROLACINE_RELAY_TESTS_RELAY_TEST_SUPPORT_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace relay_test {

struct reply {
  int status = 0;
  std::string head;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;                           // decoded when chunked
};

class player_connection {
 public:
  // Connects to 127.0.0.1:port; check connected().
  explicit player_connection(uint16_t port);
  ~player_connection();

  bool connected() const { return fd_ >= 0; }
  bool send(const std::string& bytes);

  // Reads one answer (Content-Length, chunked, or until close when it has
  // neither). False when the connection ends or the wait runs out first.
  bool read_reply(reply* out, bool head_request = false,
                  std::chrono::seconds limit = std::chrono::seconds(30));

  // Reads until the peer closes. False when the wait runs out first.
  bool read_until_close(std::string* out, std::chrono::seconds limit = std::chrono::seconds(30));

 private:
  // Makes `n` more bytes available in pending_ (or fewer at close). False on
  // time-out or close before any byte.
  bool fill(std::chrono::steady_clock::time_point deadline);
  bool take(size_t n, std::string* out, std::chrono::steady_clock::time_point deadline);
  bool take_line(std::string* out, std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::string pending_;
  bool closed_ = false;
};

// A GET request for a local URL ("http://127.0.0.1:port/?...") with extra
// header lines (each ending with "\r\n").
std::string get_request(const std::string& local_url, const std::string& extra_headers = "",
                        const std::string& method = "GET");

// The request target of a local URL.
std::string target_of(const std::string& local_url);

// `n` pseudo-random bytes, the same for the same seed.
std::string random_bytes(size_t n, uint32_t seed);

// A header's value in a request head (name matched without regard to case);
// empty when missing. `count` receives how often the header appears.
std::string header_in(const std::string& head, const std::string& name, int* count = nullptr);

}  // namespace relay_test

#endif  // CIRROLACINE_RELAY_TESTS_RELAY_TEST_SUPPORT_H_
