// What the player writes to its log: no address's query, libvlc's messages
// cut and written as text, its debug output kept below the normal level.
#include "log_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = LogText::FormatVlcMessage(format, args);
  va_end(args);
  return text;
}

TEST(LogTextTest, AddressQueriesAreDropped) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"creating access: http://127.0.0.1:41873/?index=0&token=abcd",
       "creating access: http://127.0.0.1:41873/?..."},
      {"open https://cdn.example/v/a.mp4?sig=SECRET&e=1 failed", "open https://cdn.example/v/a.mp4?... failed"},
      {"\"https://h/p?x=1\" and 'http://h2/q#frag'", "\"https://h/p?...\" and 'http://h2/q?...'"},
      {"no address here, a question? yes", "no address here, a question? yes"},
      {"https://h/path/only then ?not=a-query", "https://h/path/only then ?not=a-query"},
      {"<https://h/a?b=c>", "<https://h/a?...>"},
      {"://?odd", "://?odd"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LogText::WithoutQueries(c.text), c.expected) << c.text;
}

TEST(LogTextTest, VlcMessagesAreCutAndKeptAsText) {
  EXPECT_EQ(Format("%s has %d%% of %s", "cache", 50, "100%"), "cache has 50% of 100%");
  const std::string longText(5000, 'x');
  const std::string cut = Format("%s", longText.c_str());
  EXPECT_EQ(cut.size(), LogText::kVlcMessageBuffer - 1);
  EXPECT_EQ(cut, longText.substr(0, LogText::kVlcMessageBuffer - 1));
  EXPECT_EQ(Format(nullptr), "");
}

TEST(LogTextTest, DebugOutputStaysBelowTheNormalLevel) {
  // libvlc: 0 debug, 2 notice, 3 warning, 4 error; the log writes level 1 by
  // default.
  EXPECT_EQ(LogText::LogLevelOfVlc(0), 3);
  EXPECT_EQ(LogText::LogLevelOfVlc(2), 2);
  EXPECT_EQ(LogText::LogLevelOfVlc(3), 1);
  EXPECT_EQ(LogText::LogLevelOfVlc(4), 1);
}

}  // namespace
