/*
 * Checks conversion between UTF-8 and UTF-16, both ways for well-formed text and with U+FFFD
 * standing in for ill-formed parts.
 */
#include <gtest/gtest.h>

#include "win/utf.h"

namespace {

struct Case {
  std::string utf8;
  std::u16string utf16;
};

TEST(Utf, RoundTripsTheWholeRange) {
  // The last case needs explicit lengths, as a plain literal would end at the embedded null.
  const Case cases[] = {
      {"", u""},
      {"plain", u"plain"},
      {"\xC3\xA9t\xC3\xA9", u"été"},
      {"\xE4\xB8\xAD\xE6\x96\x87", u"中文"},
      {"\xF0\x9D\x84\x9E", u"\U0001D11E"},  // a surrogate pair
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
  }
}

TEST(Utf, IllFormedInputBecomesReplacementCharacters) {
  // The literal is split because the hex escape would otherwise take the b as another digit.
  EXPECT_EQ(Utf8ToUtf16(std::string("a\xFF" "b")), u"a\uFFFDb");
  EXPECT_EQ(Utf8ToUtf16(std::string("\xC0\xAF")), u"\uFFFD");      // overlong
  EXPECT_EQ(Utf8ToUtf16(std::string("\xE4\xB8")), u"\uFFFD");      // cut short
  // Three bytes give one U+FFFD, not one for each byte.
  EXPECT_EQ(Utf8ToUtf16(std::string("\xED\xA0\x80")), u"\uFFFD");  // encoded surrogate
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(u"x") + char16_t(0xDC00)), "x\xEF\xBF\xBD");
}

}  // namespace
