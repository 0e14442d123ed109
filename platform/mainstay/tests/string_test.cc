/*
 * Checks the string classes and the UTF-8/UTF-16 conversions against fixed expected values. The
 * formatting table goes through F, which runs FormatV on its arguments and returns UTF-8, so that
 * wanted text can be written as plain narrow literals. The remaining tests build strings, edit
 * them in place and compare after each step, so within one test the order of the steps matters.
 * The tests share no state with one another.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "mainstay/OVString.h"
#include "win/utf.h"

namespace {

// The arguments pass unchecked through the variadic list, so each must have the type its format
// names: char16_t text for %s, char text for %S and %hs.
std::string F(const char16_t* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  COVStringW s;
  s.FormatV(fmt, ap);
  va_end(ap);
  return s.ToUtf8();
}

// The h size keeps the low 16 bits: 70000 - 65536 gives 4464. Null text prints as (null), and a
// lone or unknown % stays as written.
TEST(Format, WideFormatsOfTheNativePrograms) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {F(u"%d|%i|%u", -12, 34, 4000000000u), "-12|34|4000000000"},
      {F(u"%5d|%-5d|%05d|%+d", 42, 42, 42, 42), "   42|42   |00042|+42"},
      {F(u"%x|%X|%#x|%o", 255, 255, 255, 8), "ff|FF|0xff|10"},
      {F(u"%lld|%I64d|%I64u|%llu", -9000000000LL, 9000000000LL, 18446744073709551615ULL, 1ULL), "-9000000000|9000000000|18446744073709551615|1"},
      {F(u"%ld|%lu|%hd|%hu|%zu", -5L, 5UL, 70000, 70000, size_t(7)), "-5|5|4464|4464|7"},
      {F(u"%I32d|%I32u", -1, 3u), "-1|3"},
      {F(u"%s and %ls", u"wide ✓", u"also wide"), "wide ✓ and also wide"},
      {F(u"%S|%hs", "narrow ü", "8-bit"), "narrow ü|8-bit"},
      {F(u"[%10s][%-6s][%.3s]", u"right", u"left", u"truncate"), "[     right][left  ][tru]"},
      {F(u"[%*d][%-*d][%.*s]", 4, 7, 3, 8, 2, u"abc"), "[   7][8  ][ab]"},
      {F(u"%c%c%C", u'中', u'x', 'y'), "中xy"},
      {F(u"%.2f|%e|%g", 3.14159, 1500.0, 0.5), "3.14|1.500000e+03|0.5"},
      {F(u"100%% done"), "100% done"},
      {F(u"%s|%S", static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr)), "(null)|(null)"},
      {F(u"%p", reinterpret_cast<void*>(uintptr_t(0xABC))), "0000000000000ABC"},
      {F(u"Operation_Type(%d), nErrorCode(%i)", 3, 510005), "Operation_Type(3), nErrorCode(510005)"},
      {F(u"%d%s", 2, u"天"), "2天"},
      {F(u"trailing %"), "trailing %"},
      {F(u"%y unknown"), "%y unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, AppendFormatAndLongOutput) {
  COVStringW s(u"a");
  s.AppendFormat(u"-%d", 1);
  EXPECT_EQ(s.ToUtf8(), "a-1");
  std::u16string big(5000, u'x');
  COVStringW t;
  // Format returns the length of the result: 5000 units plus the two brackets.
  EXPECT_EQ(t.Format(u"<%s>", big.c_str()), 5002);
}

TEST(StringW, CountsUtf16UnitsAndConverts) {
  COVStringW s(UTF8, "a\xF0\x9D\x84\x9E中");  // a, a surrogate pair, 中
  // The middle character takes four bytes in UTF-8 but two UTF-16 units, so the length is 1 + 2 +
  // 1.
  EXPECT_EQ(s.GetLength(), 4);
  EXPECT_EQ(s.ToUtf8(), "a\xF0\x9D\x84\x9E中");
  EXPECT_EQ(COVStringW(UTF8, "abcdef", 3).ToUtf8(), "abc");
  EXPECT_EQ(Util::Convert::Utf8FromWS(u"中文", -1).str(), "中文");
  // The count is in UTF-16 units of the source; -1 reads up to the terminator.
  EXPECT_EQ(Util::Convert::Utf8FromWS(u"中文", 1).str(), "中");
  EXPECT_EQ(Util::Convert::Utf8ToWS("é", -1), COVStringW(u"é"));
  EXPECT_EQ(COVStringA(UTF8, u"ü").GetLength(), 2);
  EXPECT_TRUE(COVStringW(0).IsEmpty());
  // A null source must still yield a readable, terminated string: EXPECT_STREQ would fail on a
  // null pointer here.
  EXPECT_STREQ(reinterpret_cast<const char*>(COVStringW(static_cast<LPCWSTR>(nullptr)).GetString()), "");
}

TEST(StringW, EditingOperations) {
  COVStringW s(u"  a,b,,c  ");
  EXPECT_EQ(s.Find(u','), 3);
  EXPECT_EQ(s.Find(u',', 4), 5);
  EXPECT_EQ(s.Find(u'z'), -1);
  EXPECT_EQ(s.Find(u',', 100), -1);
  s.Trim();
  EXPECT_EQ(s, COVStringW(u"a,b,,c"));
  EXPECT_EQ(s.Replace(u",", u";;"), 3);
  EXPECT_EQ(s, COVStringW(u"a;;b;;;;c"));
  // Replaced text is not scanned again: the three pairs become single semicolons, and the two that
  // then stand side by side stay.
  EXPECT_EQ(s.Replace(u";;", u";"), 3);
  EXPECT_EQ(s, COVStringW(u"a;b;;c"));
  s.Insert(0, u'[');
  // An index past the end appends.
  s.Insert(100, u']');
  EXPECT_EQ(s, COVStringW(u"[a;b;;c]"));
  EXPECT_EQ(s.Left(2), COVStringW(u"[a"));
  EXPECT_EQ(s.Right(2), COVStringW(u"c]"));
  EXPECT_EQ(s.Mid(1, 3), COVStringW(u"a;b"));
  EXPECT_EQ(s.Left(-1), COVStringW(u""));
  EXPECT_EQ(COVStringW(u"AbC").MakeLower(), COVStringW(u"abc"));
  EXPECT_EQ(COVStringW(u"AbC").CompareNoCase(u"aBc"), 0);
  EXPECT_TRUE(COVStringW(u"a") < COVStringW(u"b"));
  COVStringW sum = COVStringW(u"x") + u"y" + COVStringW(u"z");
  EXPECT_EQ(sum, COVStringW(u"xyz"));
  LPWSTR buf = sum.GetBuffer(10);
  buf[0] = u'Q';
  buf[1] = 0;
  // Sets the length anew from the terminator written above, which cuts the text to one unit.
  sum.ReleaseBuffer();
  EXPECT_EQ(sum, COVStringW(u"Q"));
}

TEST(Bstr, OwnsItsTextAndCompares) {
  COVBSTR a(u"abc");
  COVBSTR b(a);
  EXPECT_EQ(a, b);
  // The copy has its own allocation, so each object can free its text.
  EXPECT_NE(a.GetBSTR(), b.GetBSTR());
  COVBSTR empty;
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_TRUE(empty < a);
  EXPECT_EQ(COVStringW(a), COVStringW(u"abc"));
  COVBSTR out;
  *(&out) = SysAllocString(u"filled");
  EXPECT_EQ(COVStringW(out), COVStringW(u"filled"));
  // Detach hands the text to the caller, who must free it; out no longer holds it.
  BSTR d = out.Detach();
  EXPECT_TRUE(out.IsEmpty());
  SysFreeString(d);
  COVBSTR fromW(COVStringW(u"w"));
  EXPECT_EQ(fromW.Length(), 1u);
}

}  // namespace
