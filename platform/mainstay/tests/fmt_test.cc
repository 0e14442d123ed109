/*
 * Tests CFmtString, which keeps named values and puts them in place of {NAME} in a template.
 * Values are set first, and DoFormat can then run on many templates over the same set.
 */
#include <gtest/gtest.h>

#include "mainstay/OVFmtString.h"
#include "win/utf.h"

namespace {

TEST(CFmtString, FillsNamedPlaceholders) {
  CFmtString fmt;
  fmt.PropertyStr(u"UIN", u"10001");
  fmt.PropertyStr(u"KEY", u"AB12");
  fmt.PropertyDWord(u"LANG", 2052);
  fmt.PropertyDWord(u"WHERE", 1007, u"%lu");
  fmt.PropertyDWord(u"HEX", 255, u"%04lX");
  fmt.PropertyDWord(u"BAD", 7, u"%s");    // not an unsigned long: written as %lu
  fmt.PropertyDWord(u"TWO", 8, u"%lu%lu");
  fmt.PropertyStr(u"EMPTY", nullptr);
  fmt.PropertyStr(u"SELF", u"{UIN}");     // a value is never read again
  struct Case {
    const char16_t* templ;
    const char16_t* want;
  } cases[] = {
      {u"https://h/p?uin={UIN}&key={KEY}&lang={LANG}", u"https://h/p?uin=10001&key=AB12&lang=2052"},
      {u"no placeholders at all", u"no placeholders at all"},
      {u"{UIN}{UIN}", u"1000110001"},
      {u"{uin} {MISSING} { UIN} {UIN-1} {} {", u"{uin} {MISSING} { UIN} {UIN-1} {} {"},
      {u"{{UIN}}", u"{10001}"},
      {u"w={WHERE} h={HEX} b={BAD} t={TWO} e=[{EMPTY}]", u"w=1007 h=00FF b=7 t=8 e=[]"},
      {u"s={SELF}", u"s={UIN}"},
      {u"登录失败（{KEY}）", u"登录失败（AB12）"},
      {u"", u""},
  };
  // Names match exactly, including case and blanks, and what matches none stays as it stands. In
  // {{UIN}} the inner pair is the placeholder, so the outer braces remain. A null value gives
  // empty text, unlike a missing name.
  for (const auto& c : cases) EXPECT_EQ(fmt.DoFormat(c.templ), COVStringW(c.want)) << Utf16ToUtf8(c.templ);
  EXPECT_EQ(fmt.DoFormat(nullptr), COVStringW());
  // Replacing a value; reading one back.
  fmt.PropertyStr(u"KEY", u"CD");
  ASSERT_NE(fmt.Property(u"KEY"), nullptr);
  EXPECT_EQ(*fmt.Property(u"KEY"), COVStringW(u"CD"));
  EXPECT_EQ(fmt.Property(u"NOPE"), nullptr);
  fmt.Clear();
  // With the names gone, the placeholder is plain text again.
  EXPECT_EQ(fmt.DoFormat(u"{KEY}"), COVStringW(u"{KEY}"));
}

}  // namespace
