// What the player writes to its log: no address's query, libvlc's messages
// cut and written as text, its debug output kept below the normal level.
#include "log_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>
#include <string>
#include <vector>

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

// Repeated libvlc messages: counted, written at most once a second with
// their count, and every occurrence accounted for.
class RepeatFilterTest : public ::testing::Test {
 protected:
  using Clock = LogText::RepeatFilter::Clock;
  using Line = LogText::RepeatFilter::Line;

  // Feeds a message at t milliseconds; keeps what is written.
  void At(int64_t ms, const std::string& text, int level = 1) {
    for (const Line& l : filter_.Take(level, text, start_ + std::chrono::milliseconds(ms))) written_.push_back(l);
  }
  void Flush() {
    for (const Line& l : filter_.Flush()) written_.push_back(l);
  }
  // Occurrences each message's lines stand for (a count line for its count).
  std::map<std::string, uint64_t> Occurrences() const {
    std::map<std::string, uint64_t> out;
    static const std::regex count(R"((.*) \(repeated (\d+) times?\)$)");
    for (const Line& l : written_) {
      std::smatch m;
      if (std::regex_match(l.text, m, count)) out[m[1]] += std::stoull(m[2]);
      else out[l.text] += 1;
    }
    return out;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const Line& l : written_) out.push_back(l.text);
    return out;
  }

  LogText::RepeatFilter filter_;
  Clock::time_point start_ = Clock::now();
  std::vector<Line> written_;
};

TEST_F(RepeatFilterTest, ABurstIsOneLineAndItsCount) {
  // No sound device: the same error many times a second.
  for (int i = 0; i < 500; ++i) At(i, "failed to create audio output");
  EXPECT_EQ(Texts(), std::vector<std::string>{"failed to create audio output"});
  At(1200, "failed to create audio output");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"failed to create audio output",
                                               "failed to create audio output (repeated 500 times)"}));
  EXPECT_EQ(Occurrences()["failed to create audio output"], 501u);
}

TEST_F(RepeatFilterTest, AtMostOnceASecondForTenSeconds) {
  int sent = 0;
  for (int ms = 0; ms < 10000; ms += 2, ++sent) At(ms, "playback way too early: playing silence", 1);
  Flush();
  EXPECT_LE(written_.size(), 12u);
  EXPECT_GE(written_.size(), 10u);
  EXPECT_EQ(Occurrences()["playback way too early: playing silence"], static_cast<uint64_t>(sent));
}

TEST_F(RepeatFilterTest, ACountWhoseMessageStopsIsWrittenByTheNextMessageOrTheFlush) {
  for (int i = 0; i < 300; ++i) At(i, "A");
  At(1500, "B");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"A", "A (repeated 299 times)", "B"}));
  At(1600, "B");
  Flush();
  EXPECT_EQ(Texts().back(), "B (repeated 1 time)");
  // After the flush the filter starts afresh.
  At(1800, "B");
  EXPECT_EQ(Texts().back(), "B");
  EXPECT_EQ(Occurrences()["A"], 300u);
  EXPECT_EQ(Occurrences()["B"], 3u);
}

TEST_F(RepeatFilterTest, InterleavedMessagesAndLevelsAreCountedApart) {
  for (int i = 0; i < 100; ++i) {
    At(i * 5, "A");
    At(i * 5 + 1, "B");
    At(i * 5 + 2, "A", 2);
  }
  EXPECT_EQ(written_.size(), 3u);
  EXPECT_EQ(written_[2].level, 2);
  Flush();
  EXPECT_EQ(Occurrences()["A"], 200u);
  EXPECT_EQ(Occurrences()["B"], 100u);
  EXPECT_EQ(written_.size(), 6u);
}

TEST_F(RepeatFilterTest, ManyDifferentMessagesAreAllWrittenWithinABound) {
  // Distinct messages pass; a count pushed out by newer messages is written
  // when it goes, so nothing is lost however many there are.
  // (Their texts differ in words: messages that differ only in their
  // numbers are one message.)
  const auto name = [](int i) {
    std::string word = "message ";
    for (int k = 0; k < 3; ++k, i /= 10) word += static_cast<char>('a' + i % 10);
    return word;
  };
  At(0, "old");
  At(1, "old");
  for (int i = 0; i < 1000; ++i) At(2 + i / 100, name(i));
  EXPECT_EQ(Occurrences()["old"], 2u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(Occurrences()[name(i)], 1u);
  EXPECT_EQ(written_.size(), 1002u);
  Flush();
  EXPECT_EQ(written_.size(), 1002u) << "nothing was left to count";
}

TEST(LogTextTest, NumbersAreMasked) {
  const std::pair<const char*, const char*> cases[] = {
      {"playback way too early (-31994): playing silence", "playback way too early (#): playing silence"},
      {"playback way too early (12): playing silence", "playback way too early (#): playing silence"},
      {"picture is too late to be displayed (missing 133 ms)", "picture is too late to be displayed (missing # ms)"},
      {"resampling stopped (drift: 0.25 ms)", "resampling stopped (drift: # ms)"},
      {"buffer 0x7f3a12bc00 too late (+4021 us)", "buffer # too late (# us)"},
      // Numbers inside words are parts of names, not values.
      {"using mp4a decoder avcodec-hw h264 x264", "using mp4a decoder avcodec-hw h264 x264"},
      {"no numbers", "no numbers"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LogText::WithNumbersMasked(c.first), c.second) << c.first;
}

TEST_F(RepeatFilterTest, MessagesThatDifferInTheirNumbersFoldTogether) {
  // ALSA's null device: the audio output is early by a new amount each time,
  // every few milliseconds for a minute.
  int sent = 0;
  for (int ms = 0; ms < 60000; ms += 3, ++sent)
    At(ms, "playback way too early (-" + std::to_string(20000 + (ms * 7) % 9000) + "): playing silence");
  Flush();
  EXPECT_LE(written_.size(), 62u);
  uint64_t occurrences = 0;
  for (const auto& o : Occurrences()) {
    EXPECT_EQ(LogText::WithNumbersMasked(o.first), "playback way too early (#): playing silence") << o.first;
    occurrences += o.second;
  }
  EXPECT_EQ(occurrences, static_cast<uint64_t>(sent));
  // A count line carries the numbers of the occurrence it is written with.
  written_.clear();
  At(70000, "late by 5 ms");
  At(70100, "late by 6 ms");
  At(71200, "late by 7 ms");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"late by 5 ms", "late by 7 ms (repeated 2 times)"}));
}

}  // namespace
