/*
 * Checks how source URLs are split, how index and token are read from a local target, how a
 * request head is found and how it is rewritten for the source. The tables pair an input with its
 * expected result, and one parameterized body runs for each row, so a new case usually needs only
 * a new row. Refused inputs are listed beside accepted ones, because both are part of the
 * contract. Rewritten heads are compared byte for byte, which fixes header order and spelling too.
 */
#include "request_rewrite.h"

#include <gtest/gtest.h>

namespace flowpipe {
namespace {

// One URL and its expected parts. The fields after ok are compared only when ok is true, so
// refused rows fill them with empty values.
struct url_case {
  const char* url;
  bool ok;
  // Keeps the brackets of an IPv6 address and a port written in the URL, as in "[::1]:4433".
  const char* host;
  // The same host without brackets or port, as in "::1".
  const char* host_name;
  uint16_t port;
  bool literal;
  const char* path;
};

class SourceUrlTest : public ::testing::TestWithParam<url_case> {};

// ASSERT_EQ ends the test on a wrong verdict, so the parts of a failed parse are not compared. A
// refusal must also leave a reason in why.
TEST_P(SourceUrlTest, Splits) {
  const url_case& c = GetParam();
  source_location loc;
  std::string why;
  ASSERT_EQ(parse_source_url(c.url, &loc, &why), c.ok) << c.url << ": " << why;
  if (!c.ok) {
    EXPECT_FALSE(why.empty());
    return;
  }
  EXPECT_EQ(loc.host, c.host);
  EXPECT_EQ(loc.host_name, c.host_name);
  EXPECT_EQ(loc.port, c.port);
  EXPECT_EQ(loc.literal_address, c.literal);
  EXPECT_EQ(loc.path, c.path);
}

// The accepted rows fix the defaults: port 443, https when no scheme is given, and "/" as the
// path, also put before a bare query, so "?x=1" becomes "/?x=1". The refused rows cover brackets
// around anything but a plain IPv6 address, ports outside 1 to 65535 such as 0 and 70000, a user
// part, and blanks or line ends that would break the request line built from the path.
INSTANTIATE_TEST_SUITE_P(
    Cases, SourceUrlTest,
    ::testing::Values(
        url_case{"https://cdn.example/v/a.mp4?sig=1", true, "cdn.example", "cdn.example", 443, false, "/v/a.mp4?sig=1"},
        url_case{"https://cdn.example", true, "cdn.example", "cdn.example", 443, false, "/"},
        url_case{"https://cdn.example?x=1", true, "cdn.example", "cdn.example", 443, false, "/?x=1"},
        url_case{"HTTPS://cdn.example:8443/v", true, "cdn.example:8443", "cdn.example", 8443, false, "/v"},
        url_case{"https://10.1.2.3/v", true, "10.1.2.3", "10.1.2.3", 443, true, "/v"},
        url_case{"https://127.0.0.1:4433/v", true, "127.0.0.1:4433", "127.0.0.1", 4433, true, "/v"},
        url_case{"https://[::1]:4433/v", true, "[::1]:4433", "::1", 4433, true, "/v"},
        url_case{"cdn.example/v", true, "cdn.example", "cdn.example", 443, false, "/v"},
        // A fragment is not sent: it names no part of the host, port or target.
        url_case{"https://cdn.example/v/a.mp4?sig=1#t=10", true, "cdn.example", "cdn.example", 443, false,
                 "/v/a.mp4?sig=1"},
        url_case{"https://cdn.example#frag", true, "cdn.example", "cdn.example", 443, false, "/"},
        url_case{"https://cdn.example:8443#x/y", true, "cdn.example:8443", "cdn.example", 8443, false, "/"},
        url_case{"https://[::1]#x?y", true, "[::1]", "::1", 443, true, "/"},
        url_case{"https://[cdn.example]/v", false, "", "", 0, false, ""},
        url_case{"https://[10.1.2.3]/v", false, "", "", 0, false, ""},
        url_case{"https://[fe80::1%eth0]/v", false, "", "", 0, false, ""},
        url_case{"https://[::%[::14]/v", false, "", "", 0, false, ""},
        url_case{"http://cdn.example/v", false, "", "", 0, false, ""},
        url_case{"https:///v", false, "", "", 0, false, ""},
        url_case{"https://cdn.example:0/v", false, "", "", 0, false, ""},
        url_case{"https://cdn.example:70000/v", false, "", "", 0, false, ""},
        url_case{"https://cdn.example:44x/v", false, "", "", 0, false, ""},
        url_case{"https://user@cdn.example/v", false, "", "", 0, false, ""},
        url_case{"https://cdn.example/v a", false, "", "", 0, false, ""},
        url_case{"https://cdn.example/v\r\nX-Evil: 1", false, "", "", 0, false, ""}));

// One local request target; index and token count only when ok is true.
struct target_case {
  const char* target;
  bool ok;
  int32_t index;
  const char* token;
};

class LocalTargetTest : public ::testing::TestWithParam<target_case> {};

TEST_P(LocalTargetTest, Reads) {
  const target_case& c = GetParam();
  local_target t;
  ASSERT_EQ(parse_local_target(c.target, &t), c.ok) << c.target;
  if (!c.ok) return;
  EXPECT_EQ(t.index, c.index);
  EXPECT_EQ(t.token, c.token);
}

// What decides success is an index parameter after the "?", not its value. "x" and 99999999999,
// which does not fit in 32 bits, both read as 0, "4abc" reads as 4 and -3 is kept, so range checks
// are left to the caller. A missing token reads as empty, and a fragment is cut off before the
// token is taken.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalTargetTest,
    ::testing::Values(target_case{"/?index=1&token=ab", true, 1, "ab"},
                      target_case{"/?token=ab&index=12", true, 12, "ab"},
                      target_case{"/?index=7", true, 7, ""},
                      target_case{"/?index=x&token=t", true, 0, "t"},
                      target_case{"/?index=-3&token=t", true, -3, "t"},
                      target_case{"/?index=99999999999&token=t", true, 0, "t"},
                      target_case{"/?index=4abc&token=t#frag", true, 4, "t"},
                      target_case{"/?token=t", false, 0, ""},
                      target_case{"/index=1", false, 0, ""},
                      target_case{"/", false, 0, ""}));

TEST(RequestLine, Splits) {
  std::string method, target;
  EXPECT_TRUE(parse_request_line("GET /?index=1 HTTP/1.1\r\n\r\n", &method, &target));
  EXPECT_EQ(method, "GET");
  EXPECT_EQ(target, "/?index=1");
  // Two blanks in a row leave an empty target, which is refused like a missing one.
  EXPECT_FALSE(parse_request_line("GET  HTTP/1.1\r\n\r\n", &method, &target));
  EXPECT_FALSE(parse_request_line("GET\r\n\r\n", &method, &target));
  EXPECT_FALSE(parse_request_line(" /x HTTP/1.1\r\n\r\n", &method, &target));
}

// The result is the offset just past the first empty line, here 16 + 6 + 2 = 24, where "rest"
// starts; the second empty line must not matter. Zero means the head is not complete yet.
TEST(HeadEnd, FindsFirstEmptyLine) {
  const std::string text = "GET / HTTP/1.1\r\nA: b\r\n\r\nrest\r\n\r\n";
  EXPECT_EQ(find_head_end(text.data(), text.size()), text.find("rest"));
  EXPECT_EQ(find_head_end(text.data(), 3), 0u);
  // All but the last byte of the empty line: 14 characters, then CR, LF and CR, make 17.
  EXPECT_EQ(find_head_end("GET / HTTP/1.1\r\n\r", 17), 0u);
}

// A player's head and the exact head expected for the source; name only labels a failure.
struct rewrite_case {
  const char* name;
  const char* head;
  const char* expected;
};

class RewriteTest : public ::testing::TestWithParam<rewrite_case> {};

// Target, host and cookie are the same for each row, so the results differ only through the
// incoming head.
TEST_P(RewriteTest, Rewrites) {
  const rewrite_case& c = GetParam();
  rewritten_request r;
  ASSERT_TRUE(rewrite_request_head(c.head, "/v/a.mp4?sig=1", "H:8443", "sid=42", &r)) << c.name;
  EXPECT_EQ(r.head, c.expected) << c.name;
  EXPECT_EQ(r.method.empty(), false);
}

// Together the rows fix where the new lines go. Host and Cookie each take the place of their first
// occurrence and later ones are dropped; a missing Host goes right after the request line, a
// missing Cookie at the end. Names match in any case but only as whole names, so Set-Cookie and a
// value containing "Cookie:" pass through. Method and HTTP version are kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, RewriteTest,
    ::testing::Values(
        rewrite_case{"host and no cookie",
                     "GET /?index=1 HTTP/1.1\r\nHost: 127.0.0.1:4000\r\nRange: bytes=0-\r\n\r\n",
                     "GET /v/a.mp4?sig=1 HTTP/1.1\r\nHost: H:8443\r\nRange: bytes=0-\r\nCookie: sid=42\r\n\r\n"},
        rewrite_case{"no host",
                     "GET /?index=1 HTTP/1.1\r\nRange: bytes=0-\r\n\r\n",
                     "GET /v/a.mp4?sig=1 HTTP/1.1\r\nHost: H:8443\r\nRange: bytes=0-\r\nCookie: sid=42\r\n\r\n"},
        rewrite_case{"cookie keeps its place",
                     "GET /?index=1 HTTP/1.1\r\nCookie: mine=1\r\nHost: x\r\nAccept: */*\r\n\r\n",
                     "GET /v/a.mp4?sig=1 HTTP/1.1\r\nCookie: sid=42\r\nHost: H:8443\r\nAccept: */*\r\n\r\n"},
        rewrite_case{"names in any case, duplicates dropped",
                     "GET /?index=1 HTTP/1.1\r\nhOST: x\r\ncookie: a=1\r\nCOOKIE: b=2\r\nhost: y\r\n\r\n",
                     "GET /v/a.mp4?sig=1 HTTP/1.1\r\nHost: H:8443\r\nCookie: sid=42\r\n\r\n"},
        rewrite_case{"header values that merely mention the names",
                     "GET /?index=1 HTTP/1.1\r\nX-Note: Cookie: no\r\nSet-Cookie: z\r\n\r\n",
                     "GET /v/a.mp4?sig=1 HTTP/1.1\r\nHost: H:8443\r\nX-Note: Cookie: no\r\nSet-Cookie: z\r\nCookie: sid=42\r\n\r\n"},
        rewrite_case{"HTTP/1.0 request line",
                     "HEAD /?index=1&token=t HTTP/1.0\r\n\r\n",
                     "HEAD /v/a.mp4?sig=1 HTTP/1.0\r\nHost: H:8443\r\nCookie: sid=42\r\n\r\n"}));

TEST(Rewrite, RefusesBadInput) {
  rewritten_request r;
  const std::string head = "GET /?index=1 HTTP/1.1\r\n\r\n";
  // A line end inside the cookie would add a header of its own to the head.
  EXPECT_FALSE(rewrite_request_head(head, "/p", "h", "a=1\r\nX-Evil: 1", &r));
  // A blank in the target would split the request line into four parts.
  EXPECT_FALSE(rewrite_request_head(head, "/p q", "h", "a=1", &r));
  // Without the empty line the head is incomplete.
  EXPECT_FALSE(rewrite_request_head("GET /?index=1 HTTP/1.1\r\n", "/p", "h", "a=1", &r));
  EXPECT_FALSE(rewrite_request_head("GET HTTP/1.1\r\n\r\n", "/p", "h", "a=1", &r));
}

// A source that takes a bare LF as a line end, or a line starting with a blank
// as the continuation of the one before, would see the player's own Host or
// Cookie beside the rewritten ones: such heads are not sent at all.
TEST(Rewrite, RefusesLinesASourceCouldSplitOtherwise) {
  const struct {
    const char* name;
    // A std::string rather than a char pointer, since the NUL row would end at that byte as a C
    // string.
    std::string head;
  } cases[] = {
      {"bare LF before a cookie", "GET /?index=1 HTTP/1.1\r\nX-A: 1\nCookie: mine=1\r\n\r\n"},
      {"bare LF before a host", "GET /?index=1 HTTP/1.1\r\nRange: bytes=0-\nHost: other.example\r\n\r\n"},
      {"bare LF in the request line", "GET\nCookie: mine=1 /?index=1 HTTP/1.1\r\n\r\n"},
      {"empty line of bare LFs", "GET /?index=1 HTTP/1.1\r\nX-A: 1\n\nGET /other HTTP/1.1\r\n\r\n"},
      {"bare CR", "GET /?index=1 HTTP/1.1\r\nX-A: 1\rCookie: mine=1\r\n\r\n"},
      {"NUL", std::string("GET /?index=1 HTTP/1.1\r\nX-A: 1") + '\0' + "\r\n\r\n"},
      {"cookie continued on a folded line", "GET /?index=1 HTTP/1.1\r\nCookie: a=1\r\n mine=1\r\n\r\n"},
      {"host continued on a tab-folded line", "GET /?index=1 HTTP/1.1\r\nHost: x\r\n\tother\r\n\r\n"},
  };
  for (const auto& c : cases) {
    // A new result for each case, so nothing carries over from the one before.
    rewritten_request r;
    EXPECT_FALSE(rewrite_request_head(c.head, "/v/a.mp4?sig=1", "H:8443", "sid=42", &r)) << c.name;
  }
}

}  // namespace
}  // namespace flowpipe
