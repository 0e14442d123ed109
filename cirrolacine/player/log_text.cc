#include "log_text.h"

#include <cctype>
#include <cstdio>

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
  return std::string(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

int LogLevelOfVlc(int vlcLevel) {
  // libvlc: 0 debug, 2 notice, 3 warning, 4 error.
  if (vlcLevel <= 0) return 3;
  if (vlcLevel <= 2) return 2;
  return 1;
}

}  // namespace LogText
