// Where and how the sign-on objects reach the service: the service address
// (HTTPS, or HTTP to a loopback address), an optional authority file, the
// request time-out, and the proxy the program's settings name.
#pragma once

#include <cstdint>
#include <string>

#include "passgate/pg_data.h"

namespace passgate {

struct ServiceSettings {
  std::string base_url;  // scheme://host[:port][/path], no trailing slash
  bool https = true;
  std::string ca_file;   // empty: the system's authorities
  long timeout_ms = 20000;
};

// From the bag's "strPassgate_ServiceUrl", "strPassgate_CAFile" and
// "dwPassgate_TimeoutMs" (any may be missing; options may be null), else the
// environment (PASSGATE_SERVICE_URL, PASSGATE_CA_FILE, PASSGATE_TIMEOUT_MS),
// else the build's default address. False with a reason when unusable.
bool ResolveServiceSettings(IPGData* options, ServiceSettings* out, std::string* why);
// Checks one address; fills base_url and https.
bool ParseServiceUrl(const std::string& url, ServiceSettings* out, std::string* why);
bool IsLoopbackHost(const std::string& host);

enum ProxyKind { PROXY_NONE = 0, PROXY_SOCKS5 = 1, PROXY_HTTP = 4 };

struct ProxySettings {
  ProxyKind kind = PROXY_NONE;
  std::string host;
  uint16_t port = 0;
  std::string user;
  std::string password;
  bool operator==(const ProxySettings& o) const {
    return kind == o.kind && host == o.host && port == o.port && user == o.user && password == o.password;
  }
};

// From a "dataProxyData" bag: "cProxy_Type" (4 HTTP, 1 SOCKS5, 0 none),
// "strProxy_Addr", "wProxy_Port", "strProxy_UserName", "strProxy_Password".
bool ReadProxy(IPGData* bag, ProxySettings* out, std::string* why);
// The proxy URL for libcurl ("http://host:port", "socks5h://[::1]:port").
std::string ProxyUrl(const ProxySettings& p);

// The proxy of the program's last login: QR tasks and sign-outs use it too.
void SetCurrentProxy(const ProxySettings& p);
ProxySettings CurrentProxy();

std::string BagText(IPGData* bag, const char* key);

}  // namespace passgate
