/*
 * Feeds HTTP answers to the framer piece by piece and checks where it places their end. A helper
 * drives one framer over a whole stream and turns the outcome into a number: the byte count on
 * completion, or a negative code for refusal and for running out of input. The parameterized cases
 * repeat this for several piece sizes with a second answer appended, so a framer that reads past
 * the boundary is caught. The other tests cover answers ended by the connection's close, broken
 * and truncated answers, and the facts taken from the head.
 */
#include "answer_framer.h"

#include <gtest/gtest.h>

#include <string>

namespace flowpipe {
namespace {

// Feeds `stream` in pieces of `step` bytes; returns the bytes that belong to the
// answer, or -1 when the framer refuses it, or -2 when it never completes.
long long answer_size(const std::string& stream, size_t step, bool head_request = false) {
  answer_framer f;
  f.reset(head_request);
  size_t total = 0;
  for (size_t off = 0; off < stream.size(); off += step) {
    size_t n = std::min(step, stream.size() - off);
    size_t used = 0;
    answer_framer::result r = f.feed(stream.data() + off, n, &used);
    if (r == answer_framer::result::bad_answer) return -1;
    // On the completing piece, used may be smaller than n: the rest of the piece belongs to the
    // next answer and stays out of the total.
    total += used;
    if (r == answer_framer::result::complete) return static_cast<long long>(total);
  }
  return -2;
}

// Two chunks of 5 and hex 1a = 26 bytes, the second with an extension, then a trailer field. The
// body ends at the blank line after the trailer, not at the 0 line.
std::string chunked_body() {
  return "5\r\nhello\r\n1a;ext=1\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\nX-Trailer: 1\r\n\r\n";
}

struct framing_case {
  const char* name;
  std::string answer;  // one complete answer
  bool head_request;
};

class FramingTest : public ::testing::TestWithParam<framing_case> {};

// Every answer completes exactly at its end, whatever the read sizes, and bytes
// of a following answer are not counted.
TEST_P(FramingTest, CompletesAtTheEnd) {
  const framing_case& c = GetParam();
  const std::string stream = c.answer + "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nxyz";
  // Step 1 splits every line ending and chunk size across feeds; step 100000 delivers both answers
  // in one feed, so used alone has to mark the boundary.
  for (size_t step : {1u, 2u, 7u, 64u, 100000u}) {
    EXPECT_EQ(answer_size(stream, step, c.head_request), static_cast<long long>(c.answer.size()))
        << c.name << " step " << step;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FramingTest,
    ::testing::Values(
        framing_case{"content length", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/100\r\nContent-Length: 10\r\n\r\n0123456789", false},
        framing_case{"lower-case name", "HTTP/1.1 200 OK\r\ncontent-length: 4\r\n\r\nabcd", false},
        framing_case{"odd spacing", "HTTP/1.1 200 OK\r\nCONTENT-LENGTH:4  \r\n\r\nabcd", false},
        framing_case{"zero length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false},
        framing_case{"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked_body(), false},
        framing_case{"chunked wins over length", "HTTP/1.1 200 OK\r\ntransfer-encoding: gzip, Chunked\r\nContent-Length: 3\r\n\r\n" + chunked_body(), false},
        framing_case{"head request", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", true},
        framing_case{"no content", "HTTP/1.1 204 No Content\r\n\r\n", false},
        framing_case{"not modified", "HTTP/1.1 304 Not Modified\r\nContent-Length: 50\r\n\r\n", false},
        framing_case{"interim head first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false}));

TEST(Framing, AnswerWithoutLengthRunsToTheClose) {
  answer_framer f;
  f.reset(false);
  const std::string stream = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nsome body bytes";
  size_t used = 0;
  // The framer takes all the bytes yet cannot report completion itself; ends_with_close() tells
  // the caller that the end of the stream completes this answer.
  EXPECT_EQ(f.feed(stream.data(), stream.size(), &used), answer_framer::result::need_more);
  EXPECT_EQ(used, stream.size());
  EXPECT_TRUE(f.ends_with_close());
}

TEST(Framing, RefusesBrokenAnswers) {
  // The filler alone is kMaxHeadBytes long, so the head passes the limit before its blank line
  // comes.
  const std::string long_head = "HTTP/1.1 200 OK\r\nX: " + std::string(answer_framer::kMaxHeadBytes, 'a') + "\r\n\r\n";
  for (const std::string& bad : {
           std::string("ICY 200 OK\r\n\r\n"),
           std::string("HTTP/1.1 2x0 OK\r\n\r\n"),
           std::string("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n"),
           std::string("HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n"),
           std::string("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n"),
           std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"),
           std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n"),
           long_head}) {
    EXPECT_EQ(answer_size(bad, 5), -1) << bad.substr(0, 60);
  }
}

TEST(Framing, TruncatedAnswerNeverCompletes) {
  EXPECT_EQ(answer_size("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234", 3), -2);
  // The 5-byte chunk is whole, but the closing zero chunk is missing.
  EXPECT_EQ(answer_size("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", 3), -2);
}

TEST(Framing, ReportsHeadFacts) {
  answer_framer f;
  f.reset(false);
  const std::string a = "HTTP/1.1 206 Partial Content\r\nContent-Length: 10\r\n\r\n";
  size_t used = 0;
  f.feed(a.data(), a.size(), &used);
  EXPECT_EQ(f.status(), 206);
  EXPECT_EQ(f.content_length(), 10);
  // Only the head was fed, so its length is the whole string, blank line included; the 10 body
  // bytes are still to come.
  EXPECT_EQ(f.head_length(), a.size());
  EXPECT_FALSE(f.chunked());
}

}  // namespace
}  // namespace flowpipe
