// The engine's own transport against real servers on loopback: how each kind
// of answer maps to a result code, ranged answers checked, pinned addresses,
// cancellation, streaming and POST.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "fault_server.h"
#include "fetchkit/SessionCurlImpl.h"
#include "kxDownloadRequestMgr.h"
#include "kxDownloadSession.h"
#include "kxFetchKitPrv.h"
#include "nginx_server.h"
#include "test_pki.h"
#include "sample_files.h"

using namespace fetchtest;

namespace {

// Runs real transfers against loopback servers and compares the code, text and bytes that come
// back. A Waiter registers its callbacks with kxDownloadRequestMgr under a new request id, the
// test hands that id to SessionCurlImpl, and wait() blocks until the finish callback has filled
// the Outcome. The id has to be registered before the transfer starts. The callbacks keep a
// pointer to the Waiter, so it must stay in scope until the finish has come. TransportTest holds
// session 1 open around each of its tests.
struct Outcome {
  // A code that no case expects, so an outcome nobody filled in cannot pass for success.
  int code = -12345;
  std::string text;
  std::string body;
  std::string streamed;
  uint64_t lastProgress = 0;
};

// Serves one request: done is not cleared again, so a second expect() on the same object would let
// wait() return with the first outcome.
class Waiter {
 public:
  // Registers a request id whose outcome this waiter collects.
  uint32_t expect(bool stream = false) {
    const uint32_t id = kxDownloadSession::nextRequestId();
    kxDownloadRequestMgr::StreamSink sink;
    // Without stream the sink stays an empty function and the bytes are read from body; with it
    // they land in streamed and the tests expect body to be empty.
    if (stream)
      sink = [this](const char* d, size_t n) {
        std::lock_guard<std::mutex> l(m);
        out.streamed.append(d, n);
        return true;
      };
    kxDownloadRequestMgr::sharedInstance()->add(
        id,
        [this](uint64_t now, uint64_t) {
          std::lock_guard<std::mutex> l(m);
          out.lastProgress = now;
        },
        [this](int code, const std::string& text, std::string& body) {
          std::lock_guard<std::mutex> l(m);
          out.code = code;
          out.text = text;
          out.body = body;
          // Set under the same lock as the outcome, so the thread woken in wait() sees code, text
          // and body complete.
          done = true;
          cv.notify_all();
        },
        sink);
    return id;
  }
  Outcome wait() {
    std::unique_lock<std::mutex> l(m);
    // The predicate covers a finish that arrived before wait() was called, as well as spurious
    // wakeups. After 30 seconds the expectation fails and the outcome is returned as far as it
    // got.
    EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(30), [&] { return done; }));
    return out;
  }

 private:
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  Outcome out;
};

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override { transport.initSession(1); }
  void TearDown() override { transport.finiSession(1); }

  Outcome get(const std::string& url, std::map<std::string, std::string> headers, uint32_t limit = 100) {
    Waiter w;
    const uint32_t id = w.expect();
    // A started request returns its own id; 0 means nothing was started, as
    // UnknownSessionStartsNothing checks.
    EXPECT_EQ(transport.get(1, id, url, headers, limit), static_cast<int>(id));
    return w.wait();
  }

  FaultServer faults;
  // Declared after faults, so it is destroyed first, while the server it talks to still exists.
  SessionCurlImpl transport{""};
};

struct AnswerCase {
  const char* path;
  const char* range;  // "" for none
  int code;
};

// The bases can be read off the cases: 200000 plus an HTTP status, 100000 plus a libcurl code (18
// is a partial file), and -300000 plus a code the server sends in a header. So 7 gives -299993. A
// server code of 300000 would add up to 0 and read as success, and -2147183649 would add up to one
// below INT_MIN; both are reported as -300000.
TEST_F(TransportTest, AnswersMapToCodes) {
  const AnswerCase cases[] = {
      {"/ok/1000", "bytes=10-14", 0},
      {"/ok/1000", "", 0},
      {"/status/404", "", 200404},
      {"/status/500", "", 200500},
      {"/status/404", "bytes=0-9", 200404},
      // A ranged GET is complete only as a 206 with that very range and length.
      {"/ignore-range/1000", "bytes=0-99", 200200},
      {"/badrange/1000", "bytes=0-99", 100018},
      {"/short/1000", "bytes=0-99", 100018},
      {"/drop/1000", "bytes=0-99", 100018},
      {"/drop/100000", "", 100018},
      {"/usercode/-5", "", -300005},
      {"/usercode/0", "", 0},
      {"/usercode/abc", "", 0},
      {"/xerrno/7", "", -299993},
      // Server codes that would cancel the range's base or leave int are
      // still failures, carried as the base itself.
      {"/usercode/300000", "", -300000},
      {"/usercode/-2147483648", "", -300000},
      {"/xerrno/-2147183649", "", -300000},
      {"/usercode/2147483647", "", 2147183647},
      {"/redirect-file", "", 200302},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> headers;
    // An empty range must leave the header out altogether, since the same 200 answer that is
    // success for a plain GET is failure 200200 for a ranged one.
    if (*c.range) headers["Range"] = c.range;
    Outcome o = get(faults.url(c.path), headers);
    EXPECT_EQ(o.code, c.code) << c.path << " " << c.range;
  }
}

// A body handed on as it arrives (the engine writes it straight into the
// file): only the bytes of exactly the range asked for ever reach the sink.
TEST_F(TransportTest, StreamedRangeReachesTheSinkOnlyWhenItIsTheRange) {
  const AnswerCase cases[] = {
      {"/ok/1000", "bytes=10-14", 0},
      {"/ignore-range/1000", "bytes=0-99", 200200},
      {"/badrange/1000", "bytes=0-99", 100018},
      {"/status/404", "bytes=0-9", 200404},
      {"/short/1000", "bytes=0-99", 100018},
      {"/status/404", "", 200404},
      {"/ok/1000", "", 0},
  };
  for (const auto& c : cases) {
    Waiter w;
    const uint32_t id = w.expect(true);
    std::map<std::string, std::string> headers;
    if (*c.range) headers["Range"] = c.range;
    transport.get(1, id, faults.url(c.path), headers, 100);
    Outcome o = w.wait();
    EXPECT_EQ(o.code, c.code) << c.path << " " << c.range;
    EXPECT_TRUE(o.body.empty()) << c.path;
    const std::string path = c.path;
    if (c.code == 0) {
      // bytes=10-14 includes both ends, so five pattern bytes from offset 10 are expected.
      EXPECT_EQ(o.streamed, *c.range ? patternBytes(10, 5) : patternBytes(0, 1000)) << c.path;
    } else if (path != "/short/1000") {
      // /short/1000 is left out of this check: its answer fails by ending early, so bytes of the
      // right range may have reached the sink before the failure is known.
      EXPECT_TRUE(o.streamed.empty()) << c.path << " " << c.range;
    }
  }
}

TEST_F(TransportTest, RangedBodyAndText) {
  // The header name is in lower case on purpose: the range must be recognised, and its 206
  // accepted, whatever the case of the name.
  Outcome ok = get(faults.url("/ok/1000"), {{"range", "bytes=10-14"}});
  EXPECT_EQ(ok.code, 0);
  EXPECT_EQ(ok.text, "");
  EXPECT_EQ(ok.body, patternBytes(10, 5));
  Outcome nf = get(faults.url("/status/404"), {});
  EXPECT_EQ(nf.text, "无法连接服务器");
  // The flag sits in a singleton shared by the tests of this process, so it is put back straight
  // after the request.
  kxFetchKitPrv::sharedInstance()->english = true;
  nf = get(faults.url("/status/404"), {});
  kxFetchKitPrv::sharedInstance()->english = false;
  EXPECT_EQ(nf.text, "Not Found");
}

// A line break in a value would begin a header line of its own, and a colon in a name would move
// the point where the value starts. Such headers are dropped while the request itself still goes
// out. An empty value is legal and must be sent.
TEST_F(TransportTest, HeadersThatWouldSplitTheRequestAreNotSent) {
  Outcome o = get(faults.url("/ok/10"), {{"X-Good", "yes"},
                                         {"X-Bad", "1\r\nX-Injected: 1"},
                                         {"X-Bad2: evil", "v"},
                                         {"X-Empty", ""}});
  EXPECT_EQ(o.code, 0);
  auto seen = faults.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].head.find("X-Good: yes"), std::string::npos);
  EXPECT_NE(seen[0].head.find("X-Empty:"), std::string::npos);
  EXPECT_EQ(seen[0].head.find("X-Injected"), std::string::npos);
  // Covers X-Bad2 too, as the search matches the beginning of that name.
  EXPECT_EQ(seen[0].head.find("X-Bad"), std::string::npos);
  EXPECT_EQ(seen[0].head.find("evil"), std::string::npos);
}

// libcurl itself knows both schemes, so code 1, unsupported protocol, shows that the session
// limits what it may be used for.
TEST_F(TransportTest, OnlyWebSchemes) {
  EXPECT_EQ(get("file:///etc/hostname", {}).code, 100001);
  EXPECT_EQ(get("ftp://127.0.0.1:1/x", {}).code, 100001);
}

TEST_F(TransportTest, PinnedAddressKeepsHostName) {
  auto root = makeTempDir("pin");
  makePatternFile(root + "/f", 4096);
  {
    // The inner block stops nginx before its root folder is removed below.
    NginxServer nginx(root);
    Waiter w;
    const uint32_t id = w.expect();
    const std::string url = "http://fetch.test:" + std::to_string(nginx.port()) + "/f";
    transport.getPinned(1, id, url, "127.0.0.1", {{"Range", "bytes=0-4095"}}, 100);
    Outcome o = w.wait();
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.body, patternBytes(0, 4096));
    auto log = nginx.accessLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].host, "fetch.test");
    EXPECT_EQ(log[0].status, 206);
    // Without the pin the name does not resolve (a fresh session: no
    // connection to reuse).
    transport.initSession(2);
    Waiter w2;
    const uint32_t id2 = w2.expect();
    transport.get(2, id2, url, {}, 100);
    EXPECT_EQ(w2.wait().code, 100006);
    transport.finiSession(2);
  }
  removeTree(root);
}

// Over TLS the pinned name is what the certificate is checked against: the
// pinned request passes, the same server reached by its address does not.
TEST(TransportTls, PinnedAddressPassesCertificateAndHostChecks) {
  auto root = makeTempDir("tls");
  // Each failing case differs from the passing one in one respect, the name checked or the trust
  // in the issuer, and both end in 100000 plus libcurl's 60, failed peer verification.
  cirrola_testing::test_pki pki;  // its "other.invalid" certificate
  makePatternFile(root + "/f", 2048);
  {
    NginxServer nginx(root, "", pki.other_host().cert_file, pki.other_host().key_file);
    const std::string named = "https://other.invalid:" + std::to_string(nginx.port()) + "/f";
    struct Case {
      const char* what;
      std::string caPath, url, address;
      int code;
    };
    const Case cases[] = {
        {"pinned name, its certificate trusted", pki.ca_file(), named, "127.0.0.1", 0},
        {"address in the URL", pki.ca_file(), nginx.url("/f"), "", 100060},
        {"pinned name, certificate not trusted", "", named, "127.0.0.1", 100060},
    };
    uint32_t session = 10;
    for (const auto& c : cases) {
      // A new transport for each case, so no connection that already passed the checks can be
      // reused.
      SessionCurlImpl transport(c.caPath);
      transport.initSession(++session);
      Waiter w;
      const uint32_t id = w.expect();
      transport.getPinned(session, id, c.url, c.address, {{"Range", "bytes=0-2047"}}, 100);
      Outcome o = w.wait();
      EXPECT_EQ(o.code, c.code) << c.what;
      if (c.code == 0) {
        EXPECT_EQ(o.body, patternBytes(0, 2048));
      }
      transport.finiSession(session);
    }
  }
  removeTree(root);
}

TEST_F(TransportTest, CloseEndsARunningGetWith110) {
  Waiter w;
  const uint32_t id = w.expect();
  transport.get(1, id, faults.url("/stall/100000"), {}, 100);
  // Gives the transfer time to get under way, so that close() meets a running request.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  transport.close(id);
  Outcome o = w.wait();
  // close() must still lead to the finish callback; without it wait() would sit out its 30
  // seconds.
  EXPECT_EQ(o.code, 100110);
  EXPECT_TRUE(o.body.empty());
  // Closing again, or an unknown id, does nothing.
  EXPECT_EQ(transport.close(id), 0);
  EXPECT_EQ(transport.close(999999), 0);
}

TEST_F(TransportTest, WholeTransferLimitEndsAStall) {
  // A limit of 1 ends the stalled answer well before the Waiter gives up; 28 is libcurl's timeout
  // code.
  Outcome o = get(faults.url("/stall/100000"), {{"Range", "bytes=0-99"}}, 1);
  EXPECT_EQ(o.code, 100028);
  EXPECT_EQ(o.text, "操作超时");
}

TEST_F(TransportTest, UnknownSizeStreamsAndStopsOnLowSpeed) {
  {
    Waiter w;
    const uint32_t id = w.expect(true);
    // A limit of 0 sets no bound on the whole transfer, which suits a body of unknown size. What
    // ends a stall then is lowSpeedSeconds, tried below.
    transport.get(1, id, faults.url("/chunked/300000"), {}, 0);
    Outcome o = w.wait();
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.streamed, patternBytes(0, 300000));
    EXPECT_TRUE(o.body.empty());
  }
  auto* prv = kxFetchKitPrv::sharedInstance();
  prv->lowSpeedSeconds = 1;
  Waiter w;
  const uint32_t id = w.expect(true);
  transport.get(1, id, faults.url("/stall/100000"), {}, 0);
  Outcome o = w.wait();
  // Restored only after the transfer has ended, and before other tests read the shared setting.
  prv->lowSpeedSeconds = 60;
  EXPECT_EQ(o.code, 100028);
}

TEST_F(TransportTest, PostReportsTransferResultOnly) {
  auto root = makeTempDir("post");
  {
    NginxServer nginx(root);
    Waiter w;
    const uint32_t id = w.expect();
    // Unlike a GET, a POST does not turn the HTTP status into a code.
    transport.post(1, id, nginx.url("/report?op=all"), {{"Content-Type", "text/plain"}}, "{\"count\": 1}");
    Outcome o = w.wait();
    EXPECT_EQ(o.code, 0);  // nginx refuses the POST; the transfer itself went well
    EXPECT_EQ(o.text, "");
  }
  removeTree(root);
}

TEST_F(TransportTest, UnknownSessionStartsNothing) {
  // Id 5 has no callbacks registered, so the return value is all there is to check.
  EXPECT_EQ(transport.get(77, 5, faults.url("/ok/10"), {}, 100), 0);
  transport.initSession(1);  // a second init keeps the session
  EXPECT_GT(get(faults.url("/ok/10"), {}).body.size(), 0u);
}

}  // namespace
