/*
 * Checks WideFromUtf8 on sequences of one to four bytes and on broken ones.
 */
#include "utf8.h"

#include <gtest/gtest.h>

namespace liftnode {
namespace {

TEST(Utf8Test, DecodesEveryLengthAndReplacesBrokenBytes) {
  // Some literals are split, as in "\xff" "b", because a hex escape would otherwise take the
  // following letter "b" as another digit.
  struct Case {
    std::string in;
    std::wstring out;
  } cases[] = {
      {"", L""},
      {"abc/d.mov", L"abc/d.mov"},
      {"\xc3\xa9", L"\u00e9"},
      {"\xe8\xa7\x86\xe9\xa2\x91", L"\u89c6\u9891"},
      {"\xf0\x9f\x8e\xa5", L"\U0001F3A5"},
      {"a\xff" "b", L"a\uFFFDb"},
      {"\xc3", L"\uFFFD"},
      {"\xe8\xa7" "x", L"\uFFFDx"},
      {"\xc0\x80", L"\uFFFD"},           // overlong
      {"\xed\xa0\x80", L"\uFFFD"},       // surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(WideFromUtf8(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace liftnode
