// Expansion of %NAME% in texts, with the process environment.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "win/environment.h"

// Covers names that match exactly, names that differ in case, an empty variable and a missing one.
// The empty one is replaced by nothing, while the missing one keeps its percent signs.
TEST(Environment, ExpandsKnownNamesWithoutRegardToCase) {
  setenv("CIRROLA_ENV_ROOT", "/opt/Win Root", 1);
  setenv("cirrola_env_lower", "low", 1);
  setenv("CIRROLA_ENV_EMPTY", "", 1);
  // Removes a value inherited from the calling environment, which would make the unknown-name
  // cases expand.
  unsetenv("CIRROLA_ENV_MISSING");
  struct Case {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"%CIRROLA_ENV_ROOT%\\system32", u"/opt/Win Root\\system32"},
      {u"\"%cirrola_env_root%\\rundll32.exe", u"\"/opt/Win Root\\rundll32.exe"},  // lower-cased name
      {u"%cirrola_env_lower%", u"low"},                                           // exact match
      {u"%CIRROLA_ENV_LOWER%", u"low"},
      {u"a%CIRROLA_ENV_EMPTY%b", u"ab"},
      {u"%CIRROLA_ENV_MISSING%\\x", u"%CIRROLA_ENV_MISSING%\\x"},                // unknown names stay
      {u"%CIRROLA_ENV_MISSING%CIRROLA_ENV_ROOT%", u"%CIRROLA_ENV_MISSING/opt/Win Root"},
      {u"100%", u"100%"},
      {u"%%", u"%%"},
      {u"no variables", u"no variables"},
      {u"", u""},
  };
  // In the case with three percent signs, the second one ends the missing name and also opens the
  // next, so CIRROLA_ENV_ROOT still expands.
  for (const Case& c : cases) {
    EXPECT_EQ(ExpandEnvironmentText(c.in), std::u16string(c.out)) << std::u16string(c.in).size();
  }
}

TEST(Environment, WindowsCallReportsTheSizeItNeeds) {
  setenv("CIRROLA_ENV_ROOT", "/opt/root", 1);
  const char16_t* src = u"%CIRROLA_ENV_ROOT%/bin";
  const DWORD needed = ExpandEnvironmentStringsW(src, nullptr, 0);
  EXPECT_EQ(needed, 14u);  // "/opt/root/bin" and the terminator
  WCHAR small[5] = {u'x', u'x', u'x', u'x', u'x'};
  // Five characters are too few, yet the result is again the full size of 14, so a caller can
  // allocate and retry.
  EXPECT_EQ(ExpandEnvironmentStringsW(src, small, 5), needed);
  // Exactly 13 characters and the terminator, the smallest buffer that can work.
  WCHAR exact[14];
  EXPECT_EQ(ExpandEnvironmentStringsW(src, exact, 14), needed);
  EXPECT_EQ(std::u16string(exact), u"/opt/root/bin");
  EXPECT_EQ(ExpandEnvironmentStringsW(nullptr, exact, 14), 0u);
}
