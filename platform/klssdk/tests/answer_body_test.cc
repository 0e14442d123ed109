// The body of an answer as it comes: whatever the sizes of the pieces it
// comes in and wherever they fall against the body's string and blocks, what
// is taken is every byte in order; a body that would pass the limit keeps
// nothing.
#include "answer_body.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using kls::AnswerBody;

constexpr size_t kInline = AnswerBody::kInline;
constexpr size_t kBlock = AnswerBody::kBlock;

// Byte i of every test body: a prime period, so no piece or block size lines up with it.
char At(size_t i) { return static_cast<char>(i % 251); }

// Feeds |total| bytes in pieces of |piece| bytes (the last one shorter);
// false as soon as a piece is refused.
bool Feed(AnswerBody* body, size_t total, size_t piece, size_t first = 0) {
  std::string bytes;
  for (size_t at = first; at < first + total; at += piece) {
    const size_t n = std::min(piece, first + total - at);
    bytes.resize(n);
    for (size_t k = 0; k < n; ++k) bytes[k] = At(at + k);
    if (!body->Append(bytes.data(), n)) return false;
  }
  return true;
}

// The first position where |got| is not the test body of |total| bytes; -1 when it is.
int64_t FirstWrong(const std::string& got, size_t total) {
  if (got.size() != total) return static_cast<int64_t>(std::min(got.size(), total));
  for (size_t i = 0; i < total; ++i) {
    if (got[i] != At(i)) return static_cast<int64_t>(i);
  }
  return -1;
}

TEST(AnswerBodyTest, TakesEveryByteInOrderWhateverThePieces) {
  const struct {
    const char* what;
    int64_t announced;  // -1: the head gave no length
    size_t total;
    size_t piece;
  } cases[] = {
      {"empty", -1, 0, 1},
      {"a small answer", 300, 300, 16384},
      {"a small answer of unknown length", -1, 5000, 1000},
      {"all in the string, to its last byte", -1, kInline, 16384},
      {"one byte past the string", -1, kInline + 1, 16384},
      {"a piece across the end of the string", -1, kInline + 5000, 10000},
      {"pieces across the ends of several blocks", -1, 3 * kBlock + kInline + 7, 65537},
      {"one piece larger than a block", -1, kInline + 2 * kBlock + 3, kInline + 2 * kBlock + 3},
      {"one byte at a time across a block's end", -1, kInline + kBlock + 2, 1},
      {"announced and as long", static_cast<int64_t>(3 * kBlock), 3 * kBlock, 16384},
      {"more than announced", 1000, kInline + kBlock + 9, 4096},
      {"less than announced", static_cast<int64_t>(kBlock), 70000, 16384},
      {"announced beyond the limit, its body within", int64_t{1} << 40, 2 * kBlock, 16384},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AnswerBody body(8 * kBlock);
    body.Expect(c.announced);
    ASSERT_TRUE(Feed(&body, c.total, c.piece));
    EXPECT_EQ(body.size(), c.total);
    EXPECT_EQ(body.empty(), c.total == 0);
    const std::string got = body.Take();
    EXPECT_EQ(FirstWrong(got, c.total), -1);
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(body.Take(), std::string());
    // Once taken it holds nothing of the old body and takes a new one.
    ASSERT_TRUE(Feed(&body, 2000, 700));
    EXPECT_EQ(FirstWrong(body.Take(), 2000), -1);
  }
}

TEST(AnswerBodyTest, ABodyThatWouldPassTheLimitKeepsNothing) {
  const struct {
    const char* what;
    size_t limit;
    int64_t announced;
    size_t piece;
  } cases[] = {
      {"within the string", 100000, -1, 4096},
      {"in the blocks", kInline + 2 * kBlock + 1, -1, 16384},
      {"announced at the limit", kInline + 2 * kBlock + 1, static_cast<int64_t>(kInline + 2 * kBlock + 1), 16384},
      {"a block's end at the limit", kInline + kBlock, -1, 65536},
      {"one piece beyond it", kInline + kBlock, -1, kInline + kBlock + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AnswerBody whole(c.limit);
    whole.Expect(c.announced);
    ASSERT_TRUE(Feed(&whole, c.limit, c.piece)) << "the limit itself is taken";
    EXPECT_EQ(FirstWrong(whole.Take(), c.limit), -1);

    AnswerBody over(c.limit);
    over.Expect(c.announced);
    if (c.piece <= c.limit) {
      ASSERT_TRUE(Feed(&over, c.limit, c.piece));
    }
    const char one = 1;
    EXPECT_FALSE(c.piece <= c.limit ? over.Append(&one, 1) : Feed(&over, c.piece, c.piece));
    EXPECT_EQ(over.size(), 0u);
    EXPECT_EQ(over.Take(), std::string());
  }
}

}  // namespace
