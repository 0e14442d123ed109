/*
 * Builds the server's base URL from a host and a port, giving an empty string when either cannot
 * be used. The host is checked before it is put in.
 */
#include "server_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>

namespace kls {

bool IsPlainHost(const std::string& host, bool* ipv6) {
  *ipv6 = false;
  if (host.empty() || host.size() > 253) return false;
  const bool has_colon = host.find(':') != std::string::npos;
  for (char c : host) {
    const bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ||
                    (has_colon && c == ':');
    if (!ok) return false;
  }
  // A colon is accepted only as part of an IPv6 literal, so "example:80" fails in inet_pton
  // instead of bringing its own port into the URL.
  if (has_colon) {
    in6_addr addr;
    if (inet_pton(AF_INET6, host.c_str(), &addr) != 1) return false;
    *ipv6 = true;
    return true;
  }
  return host.front() != '-' && host.front() != '.';
}

bool IsLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  if (host.compare(0, 4, "127.") != 0) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') ++dots;
    else if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return dots == 3;
}

std::string HostForUrl(const std::string& host, bool ipv6) {
  return ipv6 ? "[" + host + "]" : host;
}

std::string ServerBaseUrl(const std::string& host, uint16_t port) {
  bool ipv6 = false;
  if (port == 0 || !IsPlainHost(host, &ipv6)) return std::string();
  const bool loopback = IsLoopbackHost(host);
  return std::string(loopback ? "http://" : "https://") + HostForUrl(host, ipv6) + ":" + std::to_string(port);
}

}  // namespace kls
