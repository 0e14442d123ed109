// The relay end to end: a loopback HTTPS server with a test authority that only
// these tests trust, the relay in front of it, and a plain HTTP client in the
// role of the player.
#include "proxy_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "https_test_server.h"
#include "relay_log.h"
#include "relay_test_support.h"
#include "session.h"
#include "test_pki.h"

namespace flowpipe {
namespace {

using cirrola_testing::https_test_server;
using cirrola_testing::test_pki;
using relay_test::get_request;
using relay_test::header_in;
using relay_test::player_connection;
using relay_test::reply;

// One test authority per test process, made on first use, removed at the end.
test_pki* the_pki = nullptr;

// Creation takes no lock, so the first call has to come from the test's main thread, before any
// player threads start; the fixture's SetUp does that.
test_pki& pki() {
  if (!the_pki) the_pki = new test_pki;
  return *the_pki;
}

// Silences the traces for the whole run; a test that wants them installs its own sink and puts
// nullptr back afterwards.
class QuietTraces : public ::testing::Environment {
 public:
  void SetUp() override { set_trace_sink(nullptr); }
  void TearDown() override {
    delete the_pki;
    the_pki = nullptr;
  }
};
// Runs during static initialization, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object, so it must not be deleted here.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new QuietTraces);

// Relays built with these options accept the certificates of the local test servers, because the
// test authority is their trust anchor.
relay_options test_options() {
  relay_options o;
  o.ca_file = pki().ca_file();
  return o;
}

// Waits, at most 20 s, until the relay's live set is empty.
bool sessions_drain(const proxy_server& relay) {
  for (int i = 0; i < 400 && relay.session_count() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Reads the count again instead of judging by i: the set may have emptied during the last sleep.
  return relay.session_count() == 0;
}

// Gives each test its own HTTPS server with a 300000-byte file at /v/a.mp4. The fixed seed makes
// the content repeatable, so tests can compare any slice of it with what the player received.
class RelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<https_test_server>(pki().localhost().cert_file, pki().localhost().key_file);
    file_ = relay_test::random_bytes(300000, 7);
    server_->add_file("/v/a.mp4", file_);
  }

  // The query reaches the server unchanged, and tests use it to pick the form of the answer, such
  // as cut=5000 or chunked=1. An empty query leaves a bare question mark at the end of the URL.
  std::string source(const std::string& query = "sig=1", const std::string& host = "localhost") {
    return "https://" + host + ":" + std::to_string(server_->port()) + "/v/a.mp4?" + query;
  }

  // Serves `size` pseudo-random bytes at /big; returns its source URL.
  std::string big_source(size_t size, uint32_t seed) {
    // Kept in the fixture because the test compares the relayed body with it later.
    big_ = relay_test::random_bytes(size, seed);
    server_->add_file("/big", big_);
    return "https://localhost:" + std::to_string(server_->port()) + "/big";
  }

  // Shortens the time-out of one step and leaves the others at their defaults, so that a session
  // ending early can be put down to that step.
  static relay_options with_timeout(step s, std::chrono::milliseconds timeout) {
    relay_options o = test_options();
    o.timeouts[s] = timeout;
    return o;
  }

  // A relay is a local of the test body and is destroyed before this member, so the source
  // outlives the relay that talks to it.
  std::unique_ptr<https_test_server> server_;
  std::string file_;
  std::string big_;
};

TEST_F(RelayTest, RegistrationWaitsForThePortAndHandsOutTokens) {
  proxy_server relay(test_options());
  relay.start();
  const std::string a = relay.register_source(source(), "sid=1");
  const std::string b = relay.register_source(source(), "sid=2");
  const uint16_t port = relay.port();
  EXPECT_GE(port, 30000);
  EXPECT_LE(port, 59999);
  // The dots and the question mark are escaped because this text becomes part of a regular
  // expression.
  const std::string prefix = "http://127\\.0\\.0\\.1:" + std::to_string(port) + "/\\?index=";
  std::smatch m;
  ASSERT_TRUE(std::regex_match(a, m, std::regex(prefix + "0&token=([0-9a-f]{32})"))) << a;
  // Copied out because the next match overwrites m.
  const std::string token_a = m[1];
  ASSERT_TRUE(std::regex_match(b, m, std::regex(prefix + "1&token=([0-9a-f]{32})"))) << b;
  EXPECT_NE(token_a, m[1]);
  EXPECT_EQ(relay.source_url(0), source());
  EXPECT_EQ(relay.cookie(1), "sid=2");
  // Two entries exist, so index 2 is just past the end; that and a negative index both give an
  // empty string rather than an error.
  EXPECT_EQ(relay.source_url(2), "");
  EXPECT_EQ(relay.cookie(-1), "");
}

TEST_F(RelayTest, RegistrationBeforeStartCarriesPortZero) {
  proxy_server relay(test_options());
  // rfind with position 0 can match at the very start only, which makes this a starts-with check.
  // The token is random, so the comparison stops before it.
  EXPECT_EQ(relay.register_source(source(), "c=1").rfind("http://127.0.0.1:0/?index=0&token=", 0), 0u);
}

// A registration made before the start keeps its index; the ones made after
// it get indices of their own, and their URLs work.
TEST_F(RelayTest, RegistrationsBeforeAndAfterStartKeepTheirOwnEntries) {
  proxy_server relay(test_options());
  relay.register_source(source("early=1"), "sid=early");
  relay.start();
  const std::string url = relay.register_source(source(), "sid=late");
  EXPECT_NE(url.find("index=1&"), std::string::npos) << url;
  EXPECT_EQ(relay.source_url(0), source("early=1"));
  EXPECT_EQ(relay.cookie(0), "sid=early");
  player_connection player(relay.port());
  ASSERT_TRUE(player.send(get_request(url, "Range: bytes=0-99\r\n")));
  reply r;
  ASSERT_TRUE(player.read_reply(&r));
  EXPECT_EQ(r.status, 206);
  EXPECT_TRUE(r.body == file_.substr(0, 100));
  // One request in total: registering the early source did not cause any traffic to it.
  ASSERT_EQ(server_->requests().size(), 1u);
  EXPECT_EQ(header_in(server_->requests()[0].head, "Cookie"), "sid=late");
}

TEST_F(RelayTest, RangedFetchIsRelayedByteForByte) {
  proxy_server relay(test_options());
  relay.start();
  const std::string url = relay.register_source(source(), "sid=42");
  player_connection player(relay.port());
  ASSERT_TRUE(player.connected());

  // Both ends of a byte range are inclusive: 200999 - 1000 + 1 = 200000 bytes.
  ASSERT_TRUE(player.send(get_request(url, "Range: bytes=1000-200999\r\n")));
  reply r;
  ASSERT_TRUE(player.read_reply(&r));
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.headers["content-range"], "bytes 1000-200999/300000");
  EXPECT_EQ(r.headers["content-length"], "200000");
  ASSERT_EQ(r.body.size(), 200000u);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two bodies of 200000 bytes.
  EXPECT_TRUE(r.body == file_.substr(1000, 200000));

  // The next request on the same connection goes over the same TLS connection.
  ASSERT_TRUE(player.send(get_request(url, "Range: bytes=-10\r\n")));
  ASSERT_TRUE(player.read_reply(&r));
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.headers["content-range"], "bytes 299990-299999/300000");
  // The suffix range bytes=-10 asks for the last 10 bytes, which start at 300000 - 10 = 299990.
  EXPECT_TRUE(r.body == file_.substr(299990));
  ASSERT_TRUE(player.send(get_request(url)));
  ASSERT_TRUE(player.read_reply(&r));
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.body == file_);
  // Three requests and one handshake: the session kept its TLS connection to the source between
  // them.
  EXPECT_EQ(server_->handshakes(), 1);

  const auto seen = server_->requests();
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& s : seen) {
    // The player asked for the relay's own target with index and token; the source must see its
    // registered path and query instead.
    EXPECT_EQ(s.head.substr(0, s.head.find("\r\n")), "GET /v/a.mp4?sig=1 HTTP/1.1");
    EXPECT_EQ(header_in(s.head, "Host"), "localhost:" + std::to_string(server_->port()));
    EXPECT_EQ(header_in(s.head, "Cookie"), "sid=42");
    EXPECT_EQ(s.sni, "localhost");
  }
}

TEST_F(RelayTest, AddressSourceIsVerifiedAgainstTheAddress) {
  proxy_server relay(test_options());
  relay.start();
  const std::string url = relay.register_source(source("sig=2", "127.0.0.1"), "sid=1");
  player_connection player(relay.port());
  ASSERT_TRUE(player.send(get_request(url, "Range: bytes=0-99\r\n")));
  reply r;
  ASSERT_TRUE(player.read_reply(&r));
  EXPECT_EQ(r.status, 206);
  EXPECT_TRUE(r.body == file_.substr(0, 100));
  const auto seen = server_->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].sni, "");  // no SNI for an address
  // The Host header still names the address and port although the handshake carried no server
  // name.
  EXPECT_EQ(header_in(seen[0].head, "Host"), "127.0.0.1:" + std::to_string(server_->port()));
}

TEST_F(RelayTest, EachCookieGoesOnlyToItsOwnSource) {
  // Same certificate, path and content as the fixture's server; the port is what tells the two
  // sources apart, so a session that compared host names alone would reuse the wrong connection.
  https_test_server other(pki().localhost().cert_file, pki().localhost().key_file);
  other.add_file("/v/a.mp4", file_);
  std::mutex traces_lock;
  std::string traces;
  // The relay's thread may call the sink while the test runs, hence the lock. The lambda refers to
  // locals of this test, so it has to be removed before they go out of scope.
  set_trace_sink([&](const std::string& line) {
    std::lock_guard<std::mutex> guard(traces_lock);
    traces += line;
  });

  proxy_server relay(test_options());
  relay.start();
  const std::string url_a = relay.register_source(source("sig=secret-a"), "a=cookie-of-a");
  const std::string url_b = relay.register_source(
      "https://localhost:" + std::to_string(other.port()) + "/v/a.mp4?sig=secret-b", "b=cookie-of-b");
  player_connection player(relay.port());
  reply r;
  // The player's own cookie is replaced; a switch of source opens a new
  // connection to the new source's host.
  ASSERT_TRUE(player.send(get_request(url_a, "Cookie: player=own\r\nRange: bytes=0-9\r\n")));
  ASSERT_TRUE(player.read_reply(&r));
  EXPECT_TRUE(r.body == file_.substr(0, 10));
  ASSERT_TRUE(player.send(get_request(url_b, "Range: bytes=10-19\r\n")));
  ASSERT_TRUE(player.read_reply(&r));
  EXPECT_TRUE(r.body == file_.substr(10, 10));
  // Back to the first source: its earlier connection was given up at the switch, which is why that
  // server counts two handshakes below and the other one.
  ASSERT_TRUE(player.send(get_request(url_a, "Range: bytes=20-29\r\n")));
  ASSERT_TRUE(player.read_reply(&r));
  EXPECT_TRUE(r.body == file_.substr(20, 10));
  set_trace_sink(nullptr);

  const auto seen_a = server_->requests();
  const auto seen_b = other.requests();
  ASSERT_EQ(seen_a.size(), 2u);
  ASSERT_EQ(seen_b.size(), 1u);
  for (const auto& s : seen_a) {
    int count = 0;
    EXPECT_EQ(header_in(s.head, "Cookie", &count), "a=cookie-of-a");
    // Exactly one Cookie header shows that the player's own was taken out rather than the
    // registered one added beside it.
    EXPECT_EQ(count, 1);
    EXPECT_NE(s.head.find("sig=secret-a"), std::string::npos);
  }
  EXPECT_EQ(header_in(seen_b[0].head, "Cookie"), "b=cookie-of-b");
  EXPECT_EQ(server_->handshakes(), 2);
  EXPECT_EQ(other.handshakes(), 1);

  // Neither cookies nor query texts nor tokens reach the traces.
  ASSERT_FALSE(traces.empty());
  // The token is the last parameter of the URL, so everything after the 6 characters of "token="
  // belongs to it. The check above that traces were written at all keeps these searches from
  // passing on empty text.
  for (const std::string& secret : {std::string("cookie-of-a"), std::string("cookie-of-b"),
                                    std::string("player=own"), std::string("secret-a"),
                                    std::string("secret-b"), url_a.substr(url_a.find("token=") + 6)}) {
    EXPECT_EQ(traces.find(secret), std::string::npos) << secret;
  }
}

struct refused_case {
  const char* name;
  bool untrusted;   // else: a certificate for another host
  const char* host;
};

class RefusedServerTest : public ::testing::TestWithParam<refused_case> {};

TEST_P(RefusedServerTest, CertificateOrHostIsRefused) {
  const refused_case& c = GetParam();
  // Two separate reasons for refusal: a certificate from an authority the relay does not trust, or
  // one that is issued to a different host than the URL names.
  const auto& keys = c.untrusted ? pki().untrusted() : pki().other_host();
  https_test_server server(keys.cert_file, keys.key_file);
  server.add_file("/v", "body");
  proxy_server relay(test_options());
  relay.start();
  const std::string url = relay.register_source(
      std::string("https://") + c.host + ":" + std::to_string(server.port()) + "/v", "sid=1");
  player_connection player(relay.port());
  ASSERT_TRUE(player.send(get_request(url)));
  std::string got;
  // The player gets a plain close without a single byte, not an error answer from the relay.
  ASSERT_TRUE(player.read_until_close(&got));
  EXPECT_EQ(got, "");
  // The handshake must fail before the request is written, because the request carries the
  // registered cookie.
  EXPECT_TRUE(server.requests().empty()) << "the cookie reached an unverified server";
  EXPECT_TRUE(sessions_drain(relay));
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedServerTest,
                         ::testing::Values(refused_case{"untrusted authority", true, "localhost"},
                                           refused_case{"untrusted authority by address", true, "127.0.0.1"},
                                           refused_case{"name of another host", false, "localhost"},
                                           refused_case{"address not in certificate", false, "127.0.0.1"}),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so "name of another host" becomes "name_of_another_host". The
                           // cast keeps isalnum defined for negative char values.
                           std::string n = info.param.name;
                           for (char& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// The counterpart of the tests above: without ca_file the same server and certificate must be
// refused, so the test authority counts only where it is configured.
TEST_F(RelayTest, SystemTrustStoreDoesNotTrustTheTestAuthority) {
  proxy_server relay;  // default options: the system's trust store
  relay.start();
  const std::string url = relay.register_source(source(), "sid=1");
  player_connection player(relay.port());
  ASSERT_TRUE(player.send(get_request(url)));
  std::string got;
  ASSERT_TRUE(player.read_until_close(&got));
  EXPECT_EQ(got, "");
  EXPECT_TRUE(server_->requests().empty());
}

struct bad_request_case {
  const char* name;
  int kind;
};

// Takes the parameter through WithParamInterface because RelayTest already derives from
// testing::Test; TestWithParam would bring in that base a second time.
class BadRequestTest : public RelayTest, public ::testing::WithParamInterface<bad_request_case> {};

TEST_P(BadRequestTest, ClosesWithoutReachingTheSource) {
  proxy_server relay(test_options());
  relay.start();
  const std::string url = relay.register_source(source(), "sid=1");
  // Keeps the "token=" prefix, so the cases below can append it to a query directly.
  const std::string token = url.substr(url.find("token="));
  std::string request;
  switch (GetParam().kind) {
    case 0:  // a head longer than the buffer, without an end
      request = "GET /?index=0&" + token + " HTTP/1.1\r\nX-Long: " + std::string(20000, 'a');
      break;
    case 1:  // exactly fills the buffer without an end
      request = "GET /?index=0&" + token + " HTTP/1.1\r\nX-Long: ";
      // The filler is sized so that the whole request is exactly kBufferSize = 16384 bytes. The
      // buffer is then full with no blank line in it, and the session can neither read on nor
      // start parsing.
      request += std::string(session::kBufferSize - request.size(), 'b');
      break;
    case 2:  // complete, but the rewrite no longer fits the buffer
      request = "GET /?index=0&" + token + " HTTP/1.1\r\nX-Long: ";
      // The 4 bytes held back make room for the closing blank line, so this head also totals 16384
      // bytes but is complete. It passes the read and fails in the rewrite.
      request += std::string(session::kBufferSize - request.size() - 4, 'c') + "\r\n\r\n";
      break;
    case 3:
      request = "GET /?index=0&token=00000000000000000000000000000000 HTTP/1.1\r\n\r\n";
      break;
    case 4:
      request = "GET /?index=0 HTTP/1.1\r\n\r\n";
      break;
    case 5:
      // Index 0 is the one registration, so its token is presented here for an index that has no
      // entry.
      request = "GET /?index=5&" + token + " HTTP/1.1\r\n\r\n";
      break;
    case 6:
      request = "GET /v/a.mp4 HTTP/1.1\r\n\r\n";
      break;
    case 7:  // a cookie of the player's behind a bare LF
      // If the relay split lines at CRLF alone, it would take this for one X-A header, while a
      // source that accepts a bare LF would see a second Cookie. Such a head is refused whole.
      request = "GET /?index=0&" + token + " HTTP/1.1\r\nX-A: 1\nCookie: mine=1\r\n\r\n";
      break;
  }
  player_connection player(relay.port());
  player.send(request);  // the relay may close before taking all of it
  std::string got;
  ASSERT_TRUE(player.read_until_close(&got));
  EXPECT_EQ(got, "");
  // Whatever is wrong with the request, it has to be found before anything is sent on to the
  // source.
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_TRUE(sessions_drain(relay));
}

INSTANTIATE_TEST_SUITE_P(Cases, BadRequestTest,
                         ::testing::Values(bad_request_case{"OversizedHead", 0},
                                           bad_request_case{"FullBufferWithoutEnd", 1},
                                           bad_request_case{"RewriteTooLong", 2},
                                           bad_request_case{"WrongToken", 3},
                                           bad_request_case{"NoToken", 4},
                                           bad_request_case{"TokenOfAnotherIndex", 5},
                                           bad_request_case{"NoIndex", 6},
                                           bad_request_case{"BareLineFeed", 7}),
                         [](const auto& info) { return std::string(info.param.name); });

struct answer_case {
  const char* name;
  const char* query;
  const char* method;
};

class AnswerFormTest : public RelayTest, public ::testing::WithParamInterface<answer_case> {};

// Each form of answer is relayed whole, and the connection then serves the
// next request.
TEST_P(AnswerFormTest, RelayedAndConnectionReused) {
  proxy_server relay(test_options());
  relay.start();
  const std::string url = relay.register_source(source(GetParam().query), "sid=1");
  player_connection player(relay.port());
  // An answer to HEAD announces the length of a body that does not follow, so the reader must be
  // told not to wait for one.
  const bool head = std::string(GetParam().method) == "HEAD";
  // The second round shows that the first answer's end was found exactly: a miscounted end would
  // leave the session waiting or put stray bytes before the next answer.
  for (int round = 0; round < 2; ++round) {
    // Bytes 5 to 50004 inclusive are 50000 bytes.
    ASSERT_TRUE(player.send(get_request(url, "Range: bytes=5-50004\r\n", GetParam().method)));
    reply r;
    ASSERT_TRUE(player.read_reply(&r, head)) << "round " << round;
    EXPECT_EQ(r.status, 206);
    if (!head) {
      EXPECT_TRUE(r.body == file_.substr(5, 50000));
    }
  }
  EXPECT_EQ(server_->handshakes(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnswerFormTest,
                         ::testing::Values(answer_case{"Plain", "", "GET"},
                                           answer_case{"LowerCaseNames", "lower=1", "GET"},
                                           answer_case{"Chunked", "chunked=1", "GET"},
                                           answer_case{"ChunkedLowerCase", "chunked=1&lower=1", "GET"},
                                           answer_case{"Head", "", "HEAD"}),
                         [](const auto& info) { return std::string(info.param.name); });

// With close=1 the end of the source's connection marks the end of the body. The session cannot
// serve another request after that, so it ends too, and the live set must drain.
TEST_F(RelayTest, AnswerEndingWithTheConnectionIsRelayed) {
  proxy_server relay(test_options());
  relay.start();
  const std::string url = relay.register_source(source("close=1"), "sid=1");
  player_connection player(relay.port());
  ASSERT_TRUE(player.send(get_request(url)));
  reply r;
  ASSERT_TRUE(player.read_reply(&r));
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.body == file_);
  EXPECT_TRUE(sessions_drain(relay));
}

// The head promises 300000 bytes and the source closes after 5000. The player must still get those
// 5000 and then a close, so that it can tell from the length that the answer is short.
TEST_F(RelayTest, SourceClosingMidAnswerEndsTheSession) {
  proxy_server relay(test_options());
  relay.start();
  const std::string url = relay.register_source(source("cut=5000"), "sid=1");
  player_connection player(relay.port());
  ASSERT_TRUE(player.send(get_request(url)));
  std::string got;
  ASSERT_TRUE(player.read_until_close(&got));
  const size_t head_end = got.find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos);
  EXPECT_NE(got.find("Content-Length: 300000"), std::string::npos);
  // The 4 is the length of the blank line that separates head and body.
  EXPECT_EQ(got.size() - head_end - 4, 5000u);
  EXPECT_TRUE(got.substr(head_end + 4) == file_.substr(0, 5000));
  EXPECT_TRUE(sessions_drain(relay));
}

// The source falls silent after 5000 body bytes but keeps its connection open, so nothing except
// the read time-out can end the session. What arrived earlier still has to reach the player.
TEST_F(RelayTest, StalledSourceEndsTheSessionAfterItsTimeout) {
  proxy_server relay(with_timeout(step_read_server, std::chrono::milliseconds(1500)));
  relay.start();
  const std::string url = relay.register_source(source("stall=5000"), "sid=1");
  player_connection player(relay.port());
  ASSERT_TRUE(player.send(get_request(url)));
  std::string got;
  ASSERT_TRUE(player.read_until_close(&got));
  const size_t head_end = got.find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos);
  EXPECT_EQ(got.size() - head_end - 4, 5000u);
  EXPECT_TRUE(sessions_drain(relay));
}

TEST_F(RelayTest, StalledPlayerRequestEndsTheSessionAfterItsTimeout) {
  proxy_server relay(with_timeout(step_read_client, std::chrono::milliseconds(1000)));
  relay.start();
  // The URL is not needed, but the call returns once the port is settled, and the connection below
  // needs that port.
  relay.register_source(source(), "sid=1");
  player_connection player(relay.port());
  // The head stops in the middle of the request line, so the session keeps waiting for the rest
  // until its 1000 ms are over.
  ASSERT_TRUE(player.send("GET /?index=0"));
  std::string got;
  ASSERT_TRUE(player.read_until_close(&got));
  EXPECT_EQ(got, "");
  EXPECT_TRUE(sessions_drain(relay));
}

// Each side keeps its own deadline: while the player is slow to read, the
// source waits for the player side without its read time-out running out.
TEST_F(RelayTest, SlowPlayerDoesNotRunTheSourcesTimeOut) {
  proxy_server relay(with_timeout(step_read_server, std::chrono::milliseconds(600)));
  relay.start();
  // 8 MiB is far more than the session's three blocks of 256 KiB (768 KiB), so the rest has to
  // wait at the source while the player is idle.
  const std::string url = relay.register_source(big_source(8 << 20, 11), "sid=1");
  player_connection player(relay.port());
  ASSERT_TRUE(player.send(get_request(url)));
  // The player reads nothing for well over the source's time-out: every
  // buffer on the way fills and the relay stops reading from the source.
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  // After 2000 ms, more than three times the source's 600 ms, the session is still there: a pause
  // caused by the player does not count against the source.
  EXPECT_EQ(relay.session_count(), 1u);
  reply r;
  ASSERT_TRUE(player.read_reply(&r));
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.body == big_);
}

// Several players at once, each taking a big answer twice over one connection:
// every answer arrives whole. The relay's loop thread then serves many source
// sockets side by side; an answer left short (a wait that missed its data)
// ends with the source's read time-out instead of hanging the test.
TEST_F(RelayTest, ConcurrentBigAnswersArriveWhole) {
  proxy_server relay(with_timeout(step_read_server, std::chrono::milliseconds(5000)));
  relay.start();
  const std::string url = relay.register_source(big_source(16 << 20, 13), "sid=1");
  constexpr int kPlayers = 4;
  std::vector<std::thread> players;
  // Each thread writes its own element and the vector is sized before the threads start, so no
  // lock is needed; join() makes the results visible to the checks below.
  std::vector<int> whole(kPlayers, 0);
  for (int p = 0; p < kPlayers; ++p) {
    players.emplace_back([&, p] {
      player_connection player(relay.port());
      for (int round = 0; round < 2; ++round) {
        reply r;
        // An early return leaves this player's count below 2, which the check after the joins
        // reports.
        if (!player.send(get_request(url)) || !player.read_reply(&r)) return;
        if (r.status == 200 && r.body == big_) ++whole[p];
      }
    });
  }
  for (auto& t : players) t.join();
  for (int p = 0; p < kPlayers; ++p) EXPECT_EQ(whole[p], 2) << "player " << p;
}

// The relay's ends of the connections accepted on `port` in this process.
std::vector<int> accepted_sockets(uint16_t port) {
  std::vector<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return fds;
  while (dirent* e = ::readdir(dir)) {
    const int fd = std::atoi(e->d_name);
    // The entries "." and ".." turn into 0 under atoi, so this test drops them together with the
    // standard streams. The directory's own descriptor is skipped because it belongs to this scan.
    if (fd <= 2 || fd == ::dirfd(dir)) continue;
    sockaddr_in local{}, peer{};
    socklen_t n = sizeof local, m = sizeof peer;
    // Descriptors that are not sockets fail here and are passed over.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &n) != 0 || local.sin_family != AF_INET) continue;
    // The player lives in the same process, but on its end the relay's port is the peer's, not the
    // local one, so only the relay's side stays.
    if (ntohs(local.sin_port) != port) continue;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &m) != 0) continue;  // the listener
    // The relay still owns these descriptors; the caller may query them but must not close them.
    fds.push_back(fd);
  }
  ::closedir(dir);
  return fds;
}

// Gives an empty string where the file cannot be read, and the pacing test is then skipped.
std::string system_congestion_control() {
  std::ifstream in("/proc/sys/net/ipv4/tcp_congestion_control");
  std::string name;
  in >> name;
  return name;
}

// On a machine whose TCP default paces (BBR), the player's loopback connection
// sends without pacing, so the relay's thread arms no timer per segment.
TEST_F(RelayTest, PlayerConnectionDoesNotPace) {
  if (system_congestion_control() != "bbr") GTEST_SKIP() << "the system's TCP default is not BBR";
  proxy_server relay(test_options());
  relay.start();
  const std::string url = relay.register_source(source(), "sid=1");
  player_connection player(relay.port());
  ASSERT_TRUE(player.send(get_request(url)));
  reply r;
  ASSERT_TRUE(player.read_reply(&r));
  EXPECT_TRUE(r.body == file_);
  // The player is still connected and the session waits for its next request, so the relay's end
  // is open and can be inspected.
  const std::vector<int> fds = accepted_sockets(relay.port());
  ASSERT_EQ(fds.size(), 1u);
  char name[16] = {0};
  // One byte less than the zero-filled array, so the name stays terminated whatever length the
  // kernel returns.
  socklen_t length = sizeof name - 1;
  ASSERT_EQ(::getsockopt(fds[0], IPPROTO_TCP, TCP_CONGESTION, name, &length), 0);
  EXPECT_NE(std::string(name), "bbr");
}

// A player that stops reading is let go after the time-out of writing to it.
TEST_F(RelayTest, StalledPlayerEndsTheSessionAfterTheWriteTimeOut) {
  proxy_server relay(with_timeout(step_write_client, std::chrono::milliseconds(800)));
  relay.start();
  // 32 MiB is meant to exceed what the session's blocks and the socket buffers can take, so a
  // write to the idle player stays pending until its 800 ms are up.
  const std::string url = relay.register_source(big_source(32 << 20, 12), "sid=1");
  player_connection player(relay.port());
  ASSERT_TRUE(player.send(get_request(url)));
  // Waits until the session has been accepted, at most 100 * 20 ms = 2 s; otherwise the drain
  // check could succeed on a set that is still empty.
  for (int i = 0; i < 100 && relay.session_count() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(relay.session_count(), 1u);
  EXPECT_TRUE(sessions_drain(relay));
  std::string got;
  ASSERT_TRUE(player.read_until_close(&got));
  // The player still receives what was already under way in the socket buffers, but not the whole
  // answer.
  EXPECT_LT(got.size(), big_.size());
}

TEST_F(RelayTest, ManySessionsAtOnce) {
  proxy_server relay(test_options());
  relay.start();
  std::vector<std::string> urls;
  // Registration i carries i both in its query and in its cookie, so the requests seen by the
  // server can later be matched to the cookies they brought.
  for (int i = 0; i < 4; ++i) urls.push_back(relay.register_source(source("n=" + std::to_string(i)), "sid=" + std::to_string(i)));
  constexpr int kPlayers = 24;
  std::atomic<int> good{0};
  std::vector<std::thread> players;
  for (int p = 0; p < kPlayers; ++p) {
    players.emplace_back([&, p] {
      player_connection player(relay.port());
      if (!player.connected()) return;
      bool ok = true;
      for (int k = 0; k < 3 && ok; ++k) {
        // Each player and round asks for a different slice, so an answer delivered to the wrong
        // session would show. The furthest one, p = 23 and k = 2, starts at 209468 and takes 22300
        // bytes, which ends well inside the 300000-byte file.
        const size_t first = static_cast<size_t>(p * 9000 + k * 1234);
        const size_t length = 20000 + static_cast<size_t>(p) * 100;
        const std::string range = "Range: bytes=" + std::to_string(first) + "-" +
                                  std::to_string(first + length - 1) + "\r\n";
        reply r;
        ok = player.send(get_request(urls[p % urls.size()], range)) && player.read_reply(&r) &&
             r.status == 206 && r.body == file_.substr(first, length);
      }
      if (ok) ++good;
    });
  }
  for (auto& t : players) t.join();
  EXPECT_EQ(good.load(), kPlayers);
  EXPECT_TRUE(sessions_drain(relay));
  // Each request carried the cookie of the registration it named.
  for (const auto& s : server_->requests()) {
    // One character is enough because the four registrations are numbered 0 to 3.
    const std::string n = s.head.substr(s.head.find("?n=") + 3, 1);
    EXPECT_EQ(header_in(s.head, "Cookie"), "sid=" + n);
  }
}

TEST_F(RelayTest, ShutdownRefusesNewConnectionsWhileAStreamGoesOn) {
  proxy_server relay(test_options());
  relay.start();
  const std::string url = relay.register_source(big_source(4 << 20, 9), "sid=1");
  player_connection streaming(relay.port());
  ASSERT_TRUE(streaming.send(get_request(url)));
  // A successful connect can precede the relay's accept, so this waits for the session to be in
  // the live set before the shutdown is asked for.
  for (int i = 0; i < 400 && relay.session_count() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(relay.session_count(), 1u);
  relay.shutdown();
  // Once the shutdown has run on the relay thread, nothing new is accepted.
  bool refused = false;
  // The shutdown takes effect later on the relay's thread, so the first tries may still get
  // through. The loop allows 200 * 50 ms = 10 s for the refusal.
  for (int i = 0; i < 200 && !refused; ++i) {
    player_connection late(relay.port());
    refused = !late.connected();
    if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(refused);
  reply r;
  // The streaming player reads its answer after the shutdown and must get all of it: closing the
  // listener leaves running sessions alone.
  ASSERT_TRUE(streaming.read_reply(&r));
  EXPECT_TRUE(r.body == big_);
}

TEST(RelayBind, BusyPortsAreSkippedAndLogged) {
  namespace asio = boost::asio;
  asio::io_context io;
  std::vector<std::unique_ptr<asio::ip::tcp::acceptor>> held;
  std::vector<uint16_t> busy;
  for (int i = 0; i < 3; ++i) {
    // Port 0 lets the system pick a free port. Keeping the acceptor open in held is what makes
    // that port busy for the relay.
    auto a = std::make_unique<asio::ip::tcp::acceptor>(
        io, asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    busy.push_back(a->local_endpoint().port());
    held.push_back(std::move(a));
  }
  std::mutex lock;
  std::vector<std::string> records;
  set_log_hook([&](const std::string& r) {
    std::lock_guard<std::mutex> guard(lock);
    records.push_back(r);
  });
  relay_options options;
  std::atomic<size_t> calls{0};
  // The first three calls return the ports held above; from the fourth on the result is 0, and the
  // relay then binds to a port of the system's choice.
  options.choose_port = [&]() -> uint16_t {
    size_t n = calls++;
    return n < busy.size() ? busy[n] : 0;  // then any free port
  };
  {
    // The inner scope destroys the relay before the hook is removed and the records are read.
    proxy_server relay(options);
    relay.start();
    relay.register_source("https://localhost/v", "c=1");
    EXPECT_NE(relay.port(), 0);
    for (uint16_t b : busy) EXPECT_NE(relay.port(), b);
  }
  set_log_hook(nullptr);
  // Three failed tries give three records; the successful fourth leaves none. The tries are
  // counted from 1, so record i must say i + 1.
  ASSERT_EQ(records.size(), 3u);
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_NE(records[i].find("tries: " + std::to_string(i + 1)), std::string::npos) << records[i];
    EXPECT_NE(records[i].find("port: " + std::to_string(busy[i])), std::string::npos) << records[i];
  }
}

TEST(RelayBind, AllTriesFailingLeavesPortZero) {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::acceptor held(io, asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  const uint16_t busy = held.local_endpoint().port();
  std::atomic<int> records{0};
  std::mutex traces_lock;
  std::string traces;
  set_log_hook([&](const std::string&) { ++records; });
  set_trace_sink([&](const std::string& line) {
    std::lock_guard<std::mutex> guard(traces_lock);
    traces += line;
  });
  relay_options options;
  // Every try gets the same occupied port, so the relay has to use up all its tries.
  options.choose_port = [busy] { return busy; };
  {
    proxy_server relay(options);
    relay.start();
    const std::string url = relay.register_source("https://localhost/v", "c=1");
    // Registration still returns when no port could be bound; the URL carries port 0, as it does
    // before the start.
    EXPECT_EQ(url.rfind("http://127.0.0.1:0/?index=0&token=", 0), 0u) << url;
  }
  set_log_hook(nullptr);
  set_trace_sink(nullptr);
  // One log record for each try, so the count also pins down that the relay stops after
  // kBindTries.
  EXPECT_EQ(records.load(), proxy_server::kBindTries);
  EXPECT_NE(traces.find("unable to get a usable port after so many tries.\n"), std::string::npos);
}

TEST(RelaySessions, UnknownSessionRemovalOnlyTraces) {
  proxy_server relay;
  std::string traces;
  set_trace_sink([&](const std::string& line) { traces += line; });
  // The live set of this relay is empty, so a null pointer stands for a session it does not know.
  // The call must leave exactly one trace line and do no harm otherwise.
  relay.remove_session(nullptr);
  set_trace_sink(nullptr);
  EXPECT_EQ(traces, "wtf! shutdown session isn't found in server?! \n");
}

}  // namespace
}  // namespace flowpipe
