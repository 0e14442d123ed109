#include <gtest/gtest.h>

#include "server_address.h"

namespace kls {
namespace {

TEST(ServerAddress, LoopbackIsPlainHttpEverythingElseHttps) {
  const struct {
    const char* host;
    uint16_t port;
    const char* url;
  } cases[] = {
      {"127.0.0.1", 8080, "http://127.0.0.1:8080"},
      {"127.1.2.3", 81, "http://127.1.2.3:81"},
      {"localhost", 9, "http://localhost:9"},
      {"::1", 443, "http://[::1]:443"},
      {"drive.example.com", 443, "https://drive.example.com:443"},
      {"10.0.0.1", 8443, "https://10.0.0.1:8443"},
      {"127.example.com", 443, "https://127.example.com:443"},  // a name, not a loopback address
      {"2001:db8::1", 443, "https://[2001:db8::1]:443"},
      // Anything that could change the URL around the host is refused.
      {"evil.com/x", 80, ""},
      {"user@127.0.0.1", 80, ""},
      {"127.0.0.1:99", 80, ""},
      {"host name", 80, ""},
      {"-rf", 80, ""},
      {"", 80, ""},
      {"127.0.0.1", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ServerBaseUrl(c.host, c.port), c.url) << c.host;
}

}  // namespace
}  // namespace kls
