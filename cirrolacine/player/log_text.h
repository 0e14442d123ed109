// Texts on their way into the player's log.
//
// Signed source addresses carry their signature in the query, and the local
// relay's addresses carry an access token there: no address's query reaches
// the log. libvlc's own messages name the addresses it opens, so they pass
// through here too.
//
// Thread: any.
#pragma once

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

namespace LogText {

// The longest libvlc message written (in bytes, the terminating zero
// included); longer ones are cut.
constexpr size_t kVlcMessageBuffer = 2048;

// The text with the query (and fragment) of every address in it replaced by
// "?...": from a '?' that follows "scheme://" up to the next blank, quote or
// angle bracket.
std::string WithoutQueries(const std::string& text);

// libvlc's message (its printf format and arguments) as text, cut to fit
// kVlcMessageBuffer; the arguments are used once (a copy of the list).
std::string FormatVlcMessage(const char* format, va_list args);

// The log level a libvlc message is written at: errors and warnings at 1
// (written by default), notices at 2 and debug output at 3 (written only when
// "LogLevel" asks for that much).
int LogLevelOfVlc(int vlcLevel);

// The text with every number in it ("12", "-3", "0.25", "0x7f3a") replaced
// by "#": the messages that differ only in their numbers have one mask.
std::string WithNumbersMasked(const std::string& text);

// Keeps libvlc's repeated messages from filling the disk (without a sound
// device it says the same thing thousands of times a minute; with ALSA's
// null device it says "playback way too early" with another number each
// time). A message (its level and its text with the numbers masked) written
// less than kRepeatWindow ago is counted instead of written. When it comes
// again after the window, it is written once, with the numbers of that
// occurrence and " (repeated N times)": that line stands for N occurrences,
// itself and the ones counted since the message was last written. A count
// whose message does not come again is written the same way (with the
// numbers of its latest occurrence) by the next message after the window,
// or by Flush. So every occurrence is in the log: one for each plain line,
// N for each count line.
//
// Thread: any (libvlc logs from its own threads); one lock.
class RepeatFilter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kRepeatWindow = std::chrono::seconds(1);
  // Messages remembered at once; the oldest goes (with its count) first.
  static constexpr size_t kRemembered = 32;

  struct Line {
    int level;
    std::string text;
    bool operator==(const Line& o) const { return level == o.level && text == o.text; }
  };

  // The lines to write now for one message (none while it is counted).
  std::vector<Line> Take(int level, const std::string& text, Clock::time_point now);
  // The counts not written yet; the filter starts afresh.
  std::vector<Line> Flush();

 private:
  struct Entry {
    int level;
    std::string key;   // the text with its numbers masked
    std::string last;  // the text of the latest occurrence
    Clock::time_point written;
    uint64_t repeats;
  };
  static Line CountLine(const Entry& e, uint64_t times);

  std::mutex m_lock;
  std::list<Entry> m_recent;  // the most recently written first
};

}  // namespace LogText
