/*
 * Turns the player's request and a registered source URL into the text a session sends to the
 * source. A session finds the end of the request head, splits the request line, reads index and
 * token from the target, splits the URL registered for that index, and then has the head rewritten
 * with the URL's path and host and the registered cookie. The functions share no state, and each
 * that fills output parameters sets its result only on success. The rewrite checks its own inputs
 * again and does not rely on the earlier steps.
 */
#include "request_rewrite.h"

#include <cstring>
#include <vector>

#include <boost/asio/ip/address.hpp>

namespace flowpipe {
namespace {

bool iequals(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool istarts_with(const std::string& text, const char* prefix) {
  size_t n = std::strlen(prefix);
  return text.size() >= n && iequals(text.substr(0, n), prefix);
}

// A path may hold no byte that would end or split the request line.
bool fits_request_target(const std::string& path) {
  // Read as unsigned so that bytes from 0x80 up count as large values; as signed chars they would
  // fall below 0x20 and be refused.
  for (unsigned char c : path) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

// Every line of the head ends with CRLF: a CR or LF on its own, or a NUL, is
// refused, since a source that reads a bare LF as a line end would see header
// lines (a Host or Cookie of the player's) that this rewrite never saw. So is
// a line that continues the one before it (starts with a space or tab): it
// would continue the replaced Host or Cookie line at the source.
bool plain_line_ends(const std::string& head) {
  for (size_t i = 0; i < head.size(); ++i) {
    const char c = head[i];
    if (c == '\0') return false;
    if (c == '\r' && (i + 1 == head.size() || head[i + 1] != '\n')) return false;
    if (c == '\n' && (i == 0 || head[i - 1] != '\r')) return false;
    if (c == '\n' && i + 1 < head.size() && (head[i + 1] == ' ' || head[i + 1] == '\t')) return false;
  }
  return true;
}

// Spaces and tabs before the colon are cut, so "Host : a" is matched as a Host line too and does
// not slip past the rewrite. A line without a colon is its own name.
std::string header_name(const std::string& line) {
  size_t colon = line.find(':');
  std::string name = colon == std::string::npos ? line : line.substr(0, colon);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  return name;
}

// Five digits at most keep the value under 100000, so it cannot overflow before the range check:
// "0443" gives 443, while "70000" and "0" fail. On failure *port keeps its old value.
bool parse_port(const std::string& text, uint16_t* port) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

// Reads "12abc" as 12, "-7" as -7 and "abc" as 0. The range check runs after each digit, so the
// 64-bit sum stays far from overflow however long the text is.
int32_t leading_decimal(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT32_MAX) return 0;  // out of range names no registration
  }
  return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace

bool fits_header_value(const std::string& text) {
  // The length is given because the set includes a NUL, which would otherwise end the literal
  // after two characters.
  return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

bool parse_source_url(const std::string& url, source_location* out, std::string* error) {
  std::string rest = url;
  if (istarts_with(rest, "https://")) {
    rest = rest.substr(8);
  } else if (rest.find("://") != std::string::npos) {
    *error = "source URL is not https";
    return false;
  }
  // A fragment names a place in what is fetched and is never sent.
  const size_t fragment = rest.find('#');
  // Cut before the search for '/' and '?', so that neither of them inside a fragment can be taken
  // for the end of the host.
  if (fragment != std::string::npos) rest.resize(fragment);
  size_t slash = rest.find('/');
  size_t question = rest.find('?');
  // npos is the largest size_t, so the minimum is whichever mark comes first, or npos when neither
  // is there. In "a.example?x=1/2" the '?' at 9 wins over the '/' at 13: the host is "a.example"
  // and the path becomes "/?x=1/2".
  size_t host_end = std::min(slash, question);
  source_location loc;
  loc.host = rest.substr(0, host_end);
  if (host_end == std::string::npos) {
    loc.path = "/";
  } else if (rest[host_end] == '?') {
    loc.path = "/" + rest.substr(host_end);
  } else {
    loc.path = rest.substr(host_end);
  }
  if (loc.host.empty()) {
    *error = "source URL has no host";
    return false;
  }
  if (loc.host.find('@') != std::string::npos) {
    *error = "source URL carries user information";
    return false;
  }
  std::string port_text;
  bool has_port = false;
  // "[::1]:8443" gives host_name "::1" and port 8443, while host keeps the whole text for the Host
  // header.
  if (loc.host[0] == '[') {
    size_t close = loc.host.find(']');
    if (close == std::string::npos) {
      *error = "source URL has an unclosed address";
      return false;
    }
    loc.host_name = loc.host.substr(1, close - 1);
    // Brackets hold an IPv6 address and nothing else (no zone either: it
    // names an interface of this machine, no part of a source's address).
    boost::system::error_code ec;
    boost::asio::ip::make_address_v6(loc.host_name, ec);
    if (ec || loc.host_name.find('%') != std::string::npos) {
      *error = "source URL has a bad address in brackets";
      return false;
    }
    std::string after = loc.host.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') {
        *error = "source URL has text after its address";
        return false;
      }
      has_port = true;
      port_text = after.substr(1);
    }
  } else {
    // Without brackets the first colon ends the name, so a bare "::1" leaves an empty name and
    // fails below. A colon with nothing after it fails as a bad port.
    size_t colon = loc.host.find(':');
    loc.host_name = loc.host.substr(0, colon);
    if (colon != std::string::npos) {
      has_port = true;
      port_text = loc.host.substr(colon + 1);
    }
  }
  if (loc.host_name.empty()) {
    *error = "source URL has no host";
    return false;
  }
  if (has_port && !parse_port(port_text, &loc.port)) {
    *error = "source URL has a bad port";
    return false;
  }
  if (!fits_request_target(loc.host) || !fits_request_target(loc.path)) {
    *error = "source URL holds spaces or control characters";
    return false;
  }
  boost::system::error_code ec;
  boost::asio::ip::make_address(loc.host_name, ec);
  loc.literal_address = !ec;
  *out = std::move(loc);
  return true;
}

// "/?index=3&token=ab" gives index 3 and token "ab". The first index counts and later ones are
// ignored; for the token it is the first non-empty value. Values are taken as written, with no
// percent-decoding.
bool parse_local_target(const std::string& target, local_target* out) {
  size_t q = target.find('?');
  if (q == std::string::npos) return false;
  std::string query = target.substr(q + 1);
  size_t fragment = query.find('#');
  if (fragment != std::string::npos) query.resize(fragment);
  bool have_index = false;
  local_target result;
  size_t start = 0;
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    std::string pair = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    size_t eq = pair.find('=');
    if (eq != std::string::npos) {
      std::string key = pair.substr(0, eq);
      std::string value = pair.substr(eq + 1);
      if (key == "index" && !have_index) {
        have_index = true;
        result.index = leading_decimal(value);
      } else if (key == "token" && result.token.empty()) {
        result.token = value;
      }
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  if (!have_index) return false;
  *out = std::move(result);
  return true;
}

// "GET / HTTP/1.1\r\n\r\n" gives 18. Zero can stand for "not found" because a real end is at least
// 4.
size_t find_head_end(const char* data, size_t size) {
  static const char kEnd[] = "\r\n\r\n";
  if (size < 4) return 0;
  for (size_t i = 0; i + 4 <= size; ++i) {
    if (data[i] == '\r' && std::memcmp(data + i, kEnd, 4) == 0) return i + 4;
  }
  return 0;
}

bool parse_request_line(const std::string& head, std::string* method, std::string* target) {
  size_t line_end = head.find("\r\n");
  if (line_end == std::string::npos) return false;
  std::string line = head.substr(0, line_end);
  size_t sp1 = line.find(' ');
  if (sp1 == std::string::npos || sp1 == 0) return false;
  size_t sp2 = line.find(' ', sp1 + 1);
  if (sp2 == std::string::npos || sp2 == sp1 + 1) return false;
  *method = line.substr(0, sp1);
  *target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  return true;
}

bool rewrite_request_head(const std::string& head, const std::string& path,
                          const std::string& host, const std::string& cookie,
                          rewritten_request* out) {
  if (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) return false;
  if (!plain_line_ends(head)) return false;
  // Path, host and cookie are pasted into the head as they are, so a line break in one of them
  // would add header lines of its own.
  if (!fits_request_target(path) || !fits_request_target(host) || !fits_header_value(cookie)) {
    return false;
  }
  rewritten_request result;
  if (!parse_request_line(head, &result.method, &result.target)) return false;

  // Header lines between the request line and the empty line.
  std::vector<std::string> lines;
  size_t pos = head.find("\r\n") + 2;
  // For "GET / HTTP/1.1\r\n\r\n" both pos and body_end are 16, so a head without header lines
  // skips the loop.
  const size_t body_end = head.size() - 2;  // start of the final "\r\n"
  while (pos < body_end) {
    size_t eol = head.find("\r\n", pos);
    lines.push_back(head.substr(pos, eol - pos));
    pos = eol + 2;
  }

  // parse_request_line has succeeded on this head, so both spaces exist. The part from sp2 on,
  // such as " HTTP/1.1", is kept as the player sent it.
  const std::string line = head.substr(0, head.find("\r\n"));
  const size_t sp1 = line.find(' ');
  const size_t sp2 = line.find(' ', sp1 + 1);
  std::string request_line = line.substr(0, sp1 + 1) + path + line.substr(sp2);

  std::vector<std::string> kept;
  bool host_done = false, cookie_done = false;
  for (const std::string& l : lines) {
    std::string name = header_name(l);
    if (iequals(name, "host")) {
      if (!host_done) kept.push_back("Host: " + host);
      host_done = true;
    } else if (iequals(name, "cookie")) {
      if (!cookie_done) kept.push_back("Cookie: " + cookie);
      cookie_done = true;
    } else {
      kept.push_back(l);
    }
  }
  if (!host_done) kept.insert(kept.begin(), "Host: " + host);
  if (!cookie_done) kept.push_back("Cookie: " + cookie);

  std::string rewritten = request_line + "\r\n";
  for (const std::string& l : kept) rewritten += l + "\r\n";
  rewritten += "\r\n";
  result.head = std::move(rewritten);
  *out = std::move(result);
  return true;
}

}  // namespace flowpipe
