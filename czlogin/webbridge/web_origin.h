// Origins of web addresses, read strictly, and the product's own web origin.
//
// A web origin is what decides whom the login program trusts: the product's
// own pages may read the web key and the chat-app tokens, and only the
// product's own hosts get login parameters filled into an address. So an
// address counts only when there is no doubt about where it goes: an
// absolute "http://" or "https://" address whose authority is a plain host
// name (ASCII letters, digits, '.', '-'), an IPv4 literal or a bracketed IPv6
// literal (each in the one form browsers write it in: "127.0.0.1", "[::1]"),
// with an optional port; no user info, no percent sign in the host,
// and no backslash, space or control character anywhere. Browsers read such
// an address the same way, whatever they do with odd ones.
//
// Thread: any.
#pragma once

#include <string>
#include <vector>

#include "mainstay/OVString.h"

namespace webbridge {

struct WebOrigin {
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case; an IPv6 literal with its brackets
  int port = 0;        // the scheme's port when none is written

  // "https://host:443"
  std::string ToString() const;
  bool operator==(const WebOrigin& o) const { return scheme == o.scheme && host == o.host && port == o.port; }
  bool operator!=(const WebOrigin& o) const { return !(*this == o); }
};

// The origin of url (UTF-8); false for any address that is not read
// without doubt (see above).
bool ParseWebOrigin(const std::string& url, WebOrigin* out);
bool ParseWebOrigin(const COVStringW& url, WebOrigin* out);

// "localhost", 127.0.0.0/8, [::1].
bool IsLoopbackHost(const std::string& host);

// An origin that may be trusted with secrets: https, or http to a loopback
// host (tests, a local service).
bool IsSecureOrigin(const WebOrigin& origin);

// The product's web site, from the setting "CIRROLA_WEB_HOST" of the string
// table "platform": a host name (https is meant) or an origin
// ("https://host:port"; "http://" only for a loopback host). False when the
// setting is missing or names no secure origin.
bool ProductWebOrigin(WebOrigin* out);

// The origins whose addresses get login parameters: the product's web site
// and the host of its account pages (the setting "CIRROLA_URL"), those of
// them that are secure.
std::vector<WebOrigin> ProductLoginParamOrigins();

// The address of a page of the product's web site (origin + path), "" when
// the site is not set.
COVStringW ProductWebPage(const char* path);

}  // namespace webbridge
