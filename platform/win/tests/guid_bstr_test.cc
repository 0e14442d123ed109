/*
 * Tests the text form of GUIDs and the length-carrying BSTR strings. GUIDs are parsed and printed,
 * with malformed text rejected; the BSTR checks cover lengths, terminators, embedded zeros and
 * null.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "win/bstr.h"
#include "win/guid.h"
#include "win/unknown.h"

namespace {

TEST(Guid, ParsesAndPrintsTheRegistryForm) {
  GUID g;
  ASSERT_EQ(CLSIDFromString(u"{529118ba-E7B4-400F-A49B-3A0F5BE54A2D}", &g), S_OK);
  EXPECT_EQ(g.Data1, 0x529118BAu);
  EXPECT_EQ(g.Data2, 0xE7B4);
  EXPECT_EQ(g.Data3, 0x400F);
  EXPECT_EQ(g.Data4[0], 0xA4);
  EXPECT_EQ(g.Data4[7], 0x2D);
  char16_t text[39];
  // The text takes 38 characters and a terminator, so 39 is both the smallest buffer that works
  // and the count returned; 38 gives 0 below.
  EXPECT_EQ(StringFromGUID2(g, text, 39), 39);
  EXPECT_EQ(std::u16string(text), u"{529118BA-E7B4-400F-A49B-3A0F5BE54A2D}");
  EXPECT_EQ(StringFromGUID2(g, text, 38), 0);
}

TEST(Guid, RejectsMalformedText) {
  const char16_t* bad[] = {
      u"", u"529118BA-E7B4-400F-A49B-3A0F5BE54A2D", u"{529118BA-E7B4-400F-A49B-3A0F5BE54A2D",
      u"{529118BA-E7B4-400F-A49B-3A0F5BE54A2}", u"{529118BA-E7B4-400F-A49B-3A0F5BE54A2DD}",
      u"{529118BA_E7B4-400F-A49B-3A0F5BE54A2D}", u"{529118BG-E7B4-400F-A49B-3A0F5BE54A2D}",
      u"{529118BA-E7B4-400F-A49B-3A0F5BE54A2D}x"};
  for (const char16_t* t : bad) {
    // Starts as a real id so that the check below proves a failed parse clears the result.
    GUID g = IID_IUnknown;
    EXPECT_EQ(CLSIDFromString(t, &g), CO_E_CLASSSTRING);
    EXPECT_EQ(g, GUID_NULL);
  }
  GUID g;
  EXPECT_EQ(CLSIDFromString(nullptr, &g), CO_E_CLASSSTRING);
  EXPECT_FALSE(GuidFromString("{bad}", &g));
  EXPECT_TRUE(GuidFromString("{00000001-0000-0000-C000-000000000046}", &g));
  EXPECT_EQ(g, IID_IClassFactory);
}

TEST(Bstr, KeepsLengthAndTerminator) {
  BSTR s = SysAllocString(u"abc");
  EXPECT_EQ(SysStringLen(s), 3u);
  // Two bytes for each of the three characters, with the terminator left out.
  EXPECT_EQ(SysStringByteLen(s), 6u);
  EXPECT_EQ(s[3], 0);
  SysFreeString(s);
  // A null source with a length still allocates that many characters, and the length stays 4
  // although the first one is zero.
  BSTR z = SysAllocStringLen(nullptr, 4);
  EXPECT_EQ(SysStringLen(z), 4u);
  EXPECT_EQ(z[0], 0);
  SysFreeString(z);
  // Embedded zeros count.
  BSTR e = SysAllocStringLen(u"a\0b", 3);
  EXPECT_EQ(SysStringLen(e), 3u);
  SysFreeString(e);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
}

}  // namespace
