// The text work of a relay session, free of sockets: reading the local request
// target, splitting a registered source URL, and rewriting the player's request
// head for the source. Pure functions; any thread.
#ifndef CIRROLACINE_RELAY_REQUEST_REWRITE_H_
#define CIRROLACINE_RELAY_REQUEST_REWRITE_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace flowpipe {

// Where a registered source lives.
struct source_location {
  std::string host;       // as written in the URL, with ":port" when it has one (the Host header)
  std::string host_name;  // name or address alone, without port or brackets
  uint16_t port = 443;    // the port written in the URL, else 443
  bool literal_address = false;  // host_name is an IPv4 or IPv6 address
  std::string path;       // path and query, "/" when the URL has none
};

// Splits a source URL ("https://host[:port][/path?query][#fragment]"; the
// scheme may be left out, the fragment is dropped). Fails with a reason on
// another scheme, an empty host, brackets that hold no plain IPv6 address, a
// bad port, or characters that could not travel in a request head.
bool parse_source_url(const std::string& url, source_location* out, std::string* error);

// What the player asks for: the query of a local URL, "/?index=N&token=T".
struct local_target {
  int32_t index = 0;
  std::string token;
};

// Reads index and token from a request target. The index reads as a decimal
// number at the start of its value (leading sign allowed, no digits read as 0).
// Fails when the target has no index parameter.
bool parse_local_target(const std::string& target, local_target* out);

// Offset just past the first "\r\n\r\n" in data, or 0 when it has none.
size_t find_head_end(const char* data, size_t size);

// The player's request head (request line and header lines, ending with the
// empty line) after its rewrite for the source.
struct rewritten_request {
  std::string method;
  std::string target;  // the player's original target
  std::string head;    // the rewritten head, ending with "\r\n\r\n"
};

// Splits the request line of `head` (which ends with "\r\n\r\n") into method
// and target. Fails on an empty target or a malformed request line.
bool parse_request_line(const std::string& head, std::string* method, std::string* target);

// Rewrites a request head: the target becomes `path`; the Host header (name
// matched without regard to case) carries `host`, inserted right after the
// request line when missing; the Cookie header carries `cookie`, in the place of
// the first Cookie header or as the last header line when there is none. Other
// Host or Cookie lines are dropped, so the source sees only the registered cookie.
// Fails on a head with a bare CR or LF, a NUL or a folded (continuation) line.
bool rewrite_request_head(const std::string& head, const std::string& path,
                          const std::string& host, const std::string& cookie,
                          rewritten_request* out);

// True when `text` can stand in a header value: no CR, LF or NUL.
bool fits_header_value(const std::string& text);

}  // namespace flowpipe

#endif  // CIRROLACINE_RELAY_REQUEST_REWRITE_H_
