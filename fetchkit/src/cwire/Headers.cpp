/*
 * Turns raw header text into a map ordered without regard to letter case, so a lookup of
 * "content-range" finds "Content-Range".
 */
#include "cwire/Headers.h"

#include <cctype>

namespace cwire {

bool CaseInsensitiveCompare::operator()(const std::string& a, const std::string& b) const {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // tolower is undefined for negative values, which a plain char above 127 can be, hence the
    // cast.
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

HeaderMap parseHeaders(const std::string& text) {
  HeaderMap map;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    // A status line empties the map, so what earlier answers left there is gone.
    if (line.compare(0, 5, "HTTP/") == 0) {
      map.clear();
      continue;
    }
    if (line.empty()) continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    size_t v = colon + 1;
    while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
    std::string value = line.substr(v);
    // Lines are cut at the line feed, so a CRLF ending leaves its carriage return on the value.
    if (!value.empty() && value.back() == '\r') value.pop_back();
    map[name] = value;
  }
  return map;
}

}  // namespace cwire
