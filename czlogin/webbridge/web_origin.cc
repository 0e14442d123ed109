#include "czlogin/webbridge/web_origin.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "mainstay/OVLog.h"

namespace webbridge {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool IsIpv6Char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

bool ParsePort(const std::string& text, int* port) {
  if (text.empty() || text.size() > 5) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > 65535) return false;
  *port = v;
  return true;
}

// Four decimal parts of at most three digits, each at most 255.
bool ParseIpv4(const std::string& host, int parts[4]) {
  size_t i = 0;
  for (int n = 0; n < 4; ++n) {
    if (n && (i >= host.size() || host[i++] != '.')) return false;
    size_t start = i;
    int v = 0;
    while (i < host.size() && host[i] >= '0' && host[i] <= '9' && i - start < 3) v = v * 10 + (host[i++] - '0');
    if (i == start || v > 255) return false;
    parts[n] = v;
  }
  return i == host.size();
}

bool IsDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Browsers read a host name whose last label (a closing '.' aside) is a
// number, decimal or "0x" hexadecimal, as an IPv4 address: "127.1",
// "0x7f.0.0.1" and "127.0.0.1." all are 127.0.0.1.
bool EndsInNumber(const std::string& host) {
  std::string name = host;
  if (name.size() > 1 && name.back() == '.') name.pop_back();
  const size_t dot = name.rfind('.');
  const std::string last = dot == std::string::npos ? name : name.substr(dot + 1);
  if (IsDigits(last)) return true;
  if (last.size() < 2 || last[0] != '0' || (last[1] != 'x' && last[1] != 'X')) return false;
  for (size_t i = 2; i < last.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(last[i]))) return false;
  return true;
}

// An IPv4 address the way browsers write it: four decimal parts, each at
// most 255, without leading zeros.
bool IsDottedQuad(const std::string& host) {
  int parts[4];
  if (!ParseIpv4(host, parts)) return false;
  return host == std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
                     std::to_string(parts[3]);
}

// An IPv6 address (without brackets, lower case) the way browsers write it:
// hexadecimal groups without leading zeros, the first longest run of two or
// more zero groups written "::", no dotted IPv4 tail.
bool IsWrittenIpv6(const std::string& text) {
  unsigned char bytes[16];
  if (inet_pton(AF_INET6, text.c_str(), bytes) != 1) return false;
  unsigned groups[8];
  for (int g = 0; g < 8; ++g) groups[g] = (bytes[2 * g] << 8) | bytes[2 * g + 1];
  int runAt = -1, runLength = 1;
  for (int g = 0; g < 8;) {
    int e = g;
    while (e < 8 && groups[e] == 0) ++e;
    if (e - g > runLength) {
      runAt = g;
      runLength = e - g;
    }
    g = e == g ? g + 1 : e;
  }
  std::string written;
  for (int g = 0; g < 8; ++g) {
    if (g == runAt) {
      written += g == 0 ? "::" : ":";
      g += runLength - 1;
      continue;
    }
    char part[8];
    std::snprintf(part, sizeof part, "%x", groups[g]);
    written += part;
    if (g < 7) written += ':';
  }
  return written == text;
}

}  // namespace

std::string WebOrigin::ToString() const { return scheme + "://" + host + ":" + std::to_string(port); }

bool ParseWebOrigin(const std::string& url, WebOrigin* out) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f || c == '\\') return false;
  }
  std::string scheme;
  size_t rest;
  std::string lower;
  for (size_t i = 0; i < url.size() && i < 8; ++i) lower += Lower(url[i]);
  if (lower.compare(0, 7, "http://") == 0) {
    scheme = "http";
    rest = 7;
  } else if (lower.compare(0, 8, "https://") == 0) {
    scheme = "https";
    rest = 8;
  } else {
    return false;
  }
  const size_t end = url.find_first_of("/?#", rest);
  const std::string authority = url.substr(rest, end == std::string::npos ? std::string::npos : end - rest);
  if (authority.empty() || authority.find('@') != std::string::npos) return false;
  std::string host;
  int port = scheme == "https" ? 443 : 80;
  if (authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos || close < 3) return false;
    for (size_t i = 1; i < close; ++i)
      if (!IsIpv6Char(authority[i])) return false;
    host = authority.substr(0, close + 1);
    // Browsers write an address in one form ("[0::1]" is "[::1]") and read no
    // malformed one: any other text would name another origin than theirs.
    std::string address = host.substr(1, close - 1);
    for (char& c : address) c = Lower(c);
    if (!IsWrittenIpv6(address)) return false;
    const std::string after = authority.substr(close + 1);
    if (!after.empty() && (after[0] != ':' || !ParsePort(after.substr(1), &port))) return false;
  } else {
    const size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string::npos && !ParsePort(authority.substr(colon + 1), &port)) return false;
    if (host.empty() || host.front() == '.' || host.front() == '-') return false;
    for (char c : host)
      if (!IsHostChar(c)) return false;
    // A numeric host is an IPv4 address to a browser, which writes it in
    // four decimal parts; another form would name another origin than the
    // browser's, or none.
    if (EndsInNumber(host) && !IsDottedQuad(host)) return false;
  }
  for (char& c : host) c = Lower(c);
  out->scheme = scheme;
  out->host = host;
  out->port = port;
  return true;
}

bool ParseWebOrigin(const COVStringW& url, WebOrigin* out) {
  return ParseWebOrigin(std::string(Util::Convert::Utf8FromWS(url.GetString()).GetString()), out);
}

bool IsLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  int parts[4];
  return ParseIpv4(host, parts) && parts[0] == 127;
}

bool IsSecureOrigin(const WebOrigin& origin) {
  return origin.scheme == "https" || (origin.scheme == "http" && IsLoopbackHost(origin.host));
}

bool ProductWebOrigin(WebOrigin* out) {
  const COVStringW setting = OVLoadString(u"CIRROLA_WEB_HOST", u"platform");
  if (setting.IsEmpty()) return false;
  std::string text = Util::Convert::Utf8FromWS(setting.GetString()).GetString();
  if (text.find("://") == std::string::npos) text = "https://" + text;
  // An origin, perhaps with a closing "/", and nothing else.
  const size_t slash = text.find('/', text.find("://") + 3);
  if (slash != std::string::npos && slash + 1 != text.size()) return false;
  WebOrigin o;
  if (!ParseWebOrigin(text, &o) || !IsSecureOrigin(o)) return false;
  *out = o;
  return true;
}

std::vector<WebOrigin> ProductLoginParamOrigins() {
  std::vector<WebOrigin> out;
  WebOrigin o;
  if (ProductWebOrigin(&o)) out.push_back(o);
  if (ParseWebOrigin(OVLoadString(u"CIRROLA_URL", u"platform"), &o) && IsSecureOrigin(o)) {
    bool known = false;
    for (const WebOrigin& k : out) known = known || k == o;
    if (!known) out.push_back(o);
  }
  return out;
}

COVStringW ProductWebPage(const char* path) {
  WebOrigin o;
  if (!ProductWebOrigin(&o)) return COVStringW();
  const bool defaultPort = (o.scheme == "https" && o.port == 443) || (o.scheme == "http" && o.port == 80);
  std::string url = o.scheme + "://" + o.host + (defaultPort ? "" : ":" + std::to_string(o.port)) + (path ? path : "");
  return COVStringW(UTF8, url.c_str());
}

}  // namespace webbridge
