/*
 * Cuts queries out of addresses, turns libvlc's printf messages into strings and log levels, and
 * thins out repeated messages. The text functions keep no state; the repeat filter uses the number
 * mask as its key for a message. Its shared state is a list of recent messages, touched only under
 * its lock. Taking a message and flushing both hand back lines instead of writing them, so the
 * caller has to log what it gets, and a final flush brings out counts still pending.
 */
#include "log_text.h"

#include <cctype>
#include <cstdio>
#include <iterator>

namespace LogText {

namespace {

bool EndsAddress(char c) {
  return std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\0';
}

bool SchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::string WithoutQueries(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t mark = text.find("://", pos);
    // A mark without a scheme character before it is plain text, copied and passed over so that
    // the loop moves on. Testing mark == 0 first keeps mark - 1 in range.
    if (mark == std::string::npos || mark == 0 || !SchemeChar(text[mark - 1])) {
      if (mark == std::string::npos) {
        out.append(text, pos, std::string::npos);
        break;
      }
      out.append(text, pos, mark + 3 - pos);
      pos = mark + 3;
      continue;
    }
    // The address runs from the mark to the next character that ends it.
    size_t end = mark + 3;
    while (end < text.size() && !EndsAddress(text[end])) ++end;
    const size_t query = text.find_first_of("?#", mark + 3);
    if (query != std::string::npos && query < end) {
      out.append(text, pos, query - pos);
      out += "?...";
    } else {
      out.append(text, pos, end - pos);
    }
    pos = end;
  }
  return out;
}

std::string FormatVlcMessage(const char* format, va_list args) {
  if (!format) return std::string();
  char buf[kVlcMessageBuffer];
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(buf, sizeof buf, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  // vsnprintf returns the length the whole message needs, not what it stored: for 3000 the string
  // takes the 2047 bytes that fit.
  return std::string(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

int LogLevelOfVlc(int vlcLevel) {
  // libvlc: 0 debug, 2 notice, 3 warning, 4 error.
  if (vlcLevel <= 0) return 3;
  if (vlcLevel <= 2) return 2;
  return 1;
}

std::string WithNumbersMasked(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  const auto digit = [&text](size_t at) { return at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); };
  const auto hex = [&text](size_t at) { return at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at])); };
  while (i < text.size()) {
    // Digits inside a word stay, so "h264" is kept whole, while "a-1" becomes "a-#" and " -3"
    // becomes " #".
    const bool wordBefore = i > 0 && (std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_');
    size_t at = i;
    // A sign belongs to the number unless it joins two words ("a-1").
    if ((text[at] == '-' || text[at] == '+') && !wordBefore) ++at;
    if (!wordBefore && digit(at)) {
      size_t end = at;
      if (text[end] == '0' && end + 1 < text.size() && (text[end + 1] == 'x' || text[end + 1] == 'X') && hex(end + 2)) {
        end += 2;
        while (hex(end)) ++end;
      } else {
        while (digit(end)) ++end;
        if (end + 1 < text.size() && text[end] == '.' && digit(end + 1)) {
          ++end;
          while (digit(end)) ++end;
        }
      }
      out += '#';
      i = end;
      continue;
    }
    out += text[i];
    ++i;
  }
  return out;
}

RepeatFilter::Line RepeatFilter::CountLine(const Entry& e, uint64_t times) {
  return Line{e.level, e.last + " (repeated " + std::to_string(times) + (times == 1 ? " time)" : " times)")};
}

std::vector<RepeatFilter::Line> RepeatFilter::Take(int level, const std::string& text, Clock::time_point now) {
  std::vector<Line> out;
  const std::string key = WithNumbersMasked(text);
  std::lock_guard<std::mutex> hold(m_lock);
  auto same = m_recent.end();
  for (auto it = m_recent.begin(); it != m_recent.end();) {
    if (it->level == level && it->key == key) {
      // At most one entry has this level and key, since the old one is erased before a new one is
      // added. Erasing other list entries leaves this iterator valid.
      same = it++;
      continue;
    }
    // Counts of other messages whose window has passed are written now.
    if (it->repeats > 0 && now - it->written >= kRepeatWindow) {
      out.push_back(CountLine(*it, it->repeats));
      it = m_recent.erase(it);
      continue;
    }
    ++it;
  }
  // The window runs from the last writing and repeats do not extend it, so a steady message still
  // gets a line about once a second.
  if (same != m_recent.end() && now - same->written < kRepeatWindow) {
    ++same->repeats;
    same->last = text;
    return out;
  }
  if (same != m_recent.end()) {
    // This occurrence and the ones counted since the message was written.
    same->last = text;
    // Written at 0 s and seen again at 0.3, 0.6 and 1.1 s: two were counted, and the line at 1.1 s
    // says 3 times.
    out.push_back(same->repeats > 0 ? CountLine(*same, same->repeats + 1) : Line{level, text});
    m_recent.erase(same);
  } else {
    out.push_back(Line{level, text});
  }
  m_recent.push_front(Entry{level, key, text, now, 0});
  // One entry is added per call, so dropping one is enough to keep the limit.
  if (m_recent.size() > kRemembered) {
    if (m_recent.back().repeats > 0) out.push_back(CountLine(m_recent.back(), m_recent.back().repeats));
    m_recent.pop_back();
  }
  return out;
}

std::vector<RepeatFilter::Line> RepeatFilter::Flush() {
  std::vector<Line> out;
  std::lock_guard<std::mutex> hold(m_lock);
  // Oldest first, as they came.
  for (auto it = m_recent.rbegin(); it != m_recent.rend(); ++it)
    if (it->repeats > 0) out.push_back(CountLine(*it, it->repeats));
  m_recent.clear();
  return out;
}

}  // namespace LogText
