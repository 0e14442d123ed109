// Service addresses and proxy settings the sign-on objects accept.
#include <gtest/gtest.h>

#include <string>

#include "settings.h"
#include "test_support.h"

namespace {

// Checks the rules for service addresses and proxies by calling the settings functions directly,
// with no service running. ParseServiceUrl and ReadProxy are fed tables of accepted and refused
// input, and ResolveServiceSettings is run with and without a bag to show which source wins. Each
// function reports refusal by its return value and explains it in a text that the failure messages
// print.
TEST(ServiceAddress, HttpsAnywhereAndPlainHttpOnlyToLoopback) {
  struct Case {
    const char* url;
    bool ok;
    // Compared only for accepted rows. A trailing slash is dropped, so the path /api/ becomes
    // /api, while the port stays as given.
    const char* base;
    bool https;
  } cases[] = {
      {"https://sso.example.com", true, "https://sso.example.com", true},
      {"https://sso.example.com:8443/api/", true, "https://sso.example.com:8443/api", true},
      {"http://127.0.0.1:8080", true, "http://127.0.0.1:8080", false},
      {"http://127.9.9.9:1/", true, "http://127.9.9.9:1", false},
      {"http://localhost:9", true, "http://localhost:9", false},
      {"http://[::1]:9", true, "http://[::1]:9", false},
      {"http://sso.example.com", false, "", false},
      {"http://127.0.0.1.example.com", false, "", false},
      {"http://10.0.0.1", false, "", false},
      {"ftp://127.0.0.1", false, "", false},
      {"https://user:pw@sso.example.com", false, "", false},
      {"https://sso.example.com/?next=x", false, "", false},
      {"https://sso.example.com/#x", false, "", false},
      {"not a url", false, "", false},
      {"", false, "", false},
  };
  for (const auto& c : cases) {
    passgate::ServiceSettings s;
    std::string why;
    EXPECT_EQ(passgate::ParseServiceUrl(c.url, &s, &why), c.ok) << c.url << ": " << why;
    if (c.ok) {
      EXPECT_EQ(s.base_url, c.base) << c.url;
      EXPECT_EQ(s.https, c.https) << c.url;
    } else {
      EXPECT_FALSE(why.empty()) << c.url;
    }
  }
}

TEST(ServiceAddress, BagBeforeEnvironmentAndTimeoutFloor) {
  setenv("PASSGATE_SERVICE_URL", "https://from-environment.example", 1);
  setenv("PASSGATE_TIMEOUT_MS", "1234", 1);
  passgate::ServiceSettings s;
  std::string why;
  // With a null bag the environment alone supplies both values.
  ASSERT_TRUE(passgate::ResolveServiceSettings(nullptr, &s, &why)) << why;
  EXPECT_EQ(s.base_url, "https://from-environment.example");
  EXPECT_EQ(s.timeout_ms, 1234);
  CComPtr<IPGData> bag;
  PGCreateData(&bag);
  bag->PutString("strPassgate_ServiceUrl", u"http://127.0.0.1:5");
  bag->PutDWord("dwPassgate_TimeoutMs", 5);
  ASSERT_TRUE(passgate::ResolveServiceSettings(bag, &s, &why)) << why;
  EXPECT_EQ(s.base_url, "http://127.0.0.1:5");
  // The bag's 5 ms is raised to the floor of 100 ms; the 1234 ms from the environment no longer
  // counts.
  EXPECT_EQ(s.timeout_ms, 100);
  bag->PutString("strPassgate_ServiceUrl", u"http://example.com");
  // A refused address in the bag fails the call. It does not fall back to the environment, which
  // still holds an acceptable one.
  EXPECT_FALSE(passgate::ResolveServiceSettings(bag, &s, &why));
  // The environment belongs to the whole process, so later tests would otherwise pick up these
  // values.
  unsetenv("PASSGATE_SERVICE_URL");
  unsetenv("PASSGATE_TIMEOUT_MS");
}

TEST(ProxySettings, FromTheLoginBag) {
  struct Case {
    int type;
    const char16_t* host;
    int port;
    const char16_t* user;
    bool ok;
    passgate::ProxyKind kind;
    // A bare IPv6 host gains brackets and one that has them is not bracketed twice. The user name
    // stays out of the address, as the row with "me" shows.
    const char* url;
  } cases[] = {
      {0, u"", 0, u"", true, passgate::PROXY_NONE, ""},
      {4, u"127.0.0.1", 3128, u"", true, passgate::PROXY_HTTP, "http://127.0.0.1:3128"},
      {4, u"proxy.example", 80, u"me", true, passgate::PROXY_HTTP, "http://proxy.example:80"},
      {1, u"::1", 1080, u"", true, passgate::PROXY_SOCKS5, "socks5h://[::1]:1080"},
      {4, u"[::1]", 8080, u"", true, passgate::PROXY_HTTP, "http://[::1]:8080"},
      {9, u"127.0.0.1", 1, u"", false, passgate::PROXY_NONE, ""},
      {4, u"evil.example/path", 80, u"", false, passgate::PROXY_NONE, ""},
      {4, u"user@evil.example", 80, u"", false, passgate::PROXY_NONE, ""},
      {4, u"127.0.0.1", 0, u"", false, passgate::PROXY_NONE, ""},
  };
  for (const auto& c : cases) {
    CComPtr<IPGData> bag;
    PGCreateData(&bag);
    bag->PutByte("cProxy_Type", static_cast<BYTE>(c.type));
    bag->PutString("strProxy_Addr", c.host);
    bag->PutWord("wProxy_Port", static_cast<WORD>(c.port));
    // Name and password go in together or not at all, which the password check at the end of the
    // loop relies on.
    if (*c.user) {
      bag->PutString("strProxy_UserName", c.user);
      bag->PutString("strProxy_Password", u"secret");
    }
    passgate::ProxySettings p;
    std::string why;
    // Port 0 is refused for a real proxy but accepted with type 0, where no proxy is used and the
    // address is empty too.
    ASSERT_EQ(passgate::ReadProxy(bag, &p, &why), c.ok) << c.type << " " << Utf16ToUtf8(c.host);
    if (!c.ok) continue;
    EXPECT_EQ(p.kind, c.kind);
    if (p.kind != passgate::PROXY_NONE) { EXPECT_EQ(passgate::ProxyUrl(p), c.url); }
    // For the user "me" the right side is false, so a password must have been read; with no user
    // it must be empty.
    EXPECT_EQ(p.password.empty(), !*c.user);
  }
}

}  // namespace
