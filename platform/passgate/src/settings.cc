/*
 * Works out the service address, certificate file, timeout and proxy that sign-on requests use.
 * ResolveServiceSettings asks the options bag first and then the environment, with a built-in
 * default for the address, which must pass ParseServiceUrl. The proxy goes its own way: ReadProxy
 * checks a bag, SetCurrentProxy and CurrentProxy keep one copy for the process under a lock, and
 * ProxyUrl writes it in libcurl's form. On failure these readers put a reason in why and leave out
 * unchanged.
 */
#include "settings.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <mutex>

#include "win/bstr.h"
#include "win/utf.h"

#ifndef PASSGATE_DEFAULT_SERVICE_URL
// A build can define its own default address; it is used only when neither the options nor the
// environment name one.
#define PASSGATE_DEFAULT_SERVICE_URL ""
#endif

namespace passgate {
namespace {

std::mutex g_proxy_lock;
ProxySettings g_proxy;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// A host name or an IP literal: nothing that could change a URL around it.
bool IsPlainHost(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  in6_addr a6;
  // A colon can't occur in a host name, so such text must parse as an IPv6 address, given without
  // brackets.
  if (host.find(':') != std::string::npos) return inet_pton(AF_INET6, host.c_str(), &a6) == 1;
  for (char c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
  }
  return host.front() != '-' && host.front() != '.';
}

// A missing part and a failed lookup both give an empty string. libcurl allocates the text, so it
// is freed with curl_free.
std::string UrlPart(CURLU* u, CURLUPart part) {
  char* v = nullptr;
  if (curl_url_get(u, part, &v, 0) != CURLUE_OK || !v) return "";
  std::string s(v);
  curl_free(v);
  return s;
}

}  // namespace

// Gives an empty string for a null bag or a failed read, so callers can't tell these from an empty
// value.
std::string BagText(IPGData* bag, const char* key) {
  if (!bag) return "";
  BSTR s = nullptr;
  if (FAILED(bag->GetString(key, &s))) return "";
  std::string out = Utf16ToUtf8(s);
  SysFreeString(s);
  return out;
}

bool IsLoopbackHost(const std::string& raw) {
  std::string host = raw;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host == "localhost" || host == "::1") return true;
  in_addr a4;
  return inet_pton(AF_INET, host.c_str(), &a4) == 1 && (ntohl(a4.s_addr) >> 24) == 127;
}

bool ParseServiceUrl(const std::string& url, ServiceSettings* out, std::string* why) {
  CURLU* u = curl_url();
  const bool parsed = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  const std::string scheme = parsed ? UrlPart(u, CURLUPART_SCHEME) : "";
  const std::string host = parsed ? UrlPart(u, CURLUPART_HOST) : "";
  const std::string port = parsed ? UrlPart(u, CURLUPART_PORT) : "";
  std::string path = parsed ? UrlPart(u, CURLUPART_PATH) : "";
  const bool extras = parsed && (!UrlPart(u, CURLUPART_USER).empty() || !UrlPart(u, CURLUPART_PASSWORD).empty() ||
                                 !UrlPart(u, CURLUPART_QUERY).empty() || !UrlPart(u, CURLUPART_FRAGMENT).empty());
  curl_url_cleanup(u);
  if (!parsed || host.empty()) {
    *why = "the service address is not a URL";
    return false;
  }
  if (extras) {
    *why = "the service address may not carry a user, password, query or fragment";
    return false;
  }
  std::string bare = host;
  // libcurl returns an IPv6 host in brackets, which IsPlainHost would reject.
  if (bare.size() > 2 && bare.front() == '[') bare = bare.substr(1, bare.size() - 2);
  if (!IsPlainHost(bare)) {
    *why = "the service host is not a plain host name";
    return false;
  }
  if (scheme == "http") {
    if (!IsLoopbackHost(host)) {
      *why = "plain HTTP is allowed only to a loopback address";
      return false;
    }
    out->https = false;
  } else if (scheme == "https") {
    out->https = true;
  } else {
    *why = "the service address must be https";
    return false;
  }
  while (!path.empty() && path.back() == '/') path.pop_back();
  // Trailing slashes are gone by now, so a path of "/api/" ends as "/api" and a bare "/" as
  // nothing. A port appears only if the address named one, as in ":8443".
  out->base_url = scheme + "://" + host + (port.empty() ? "" : ":" + port) + path;
  return true;
}

bool ResolveServiceSettings(IPGData* options, ServiceSettings* out, std::string* why) {
  std::string url = BagText(options, "strPassgate_ServiceUrl");
  if (url.empty()) url = Env("PASSGATE_SERVICE_URL");
  if (url.empty()) url = PASSGATE_DEFAULT_SERVICE_URL;
  if (url.empty()) {
    *why = "no sign-on service address is set";
    return false;
  }
  ServiceSettings s;
  if (!ParseServiceUrl(url, &s, why)) return false;
  s.ca_file = BagText(options, "strPassgate_CAFile");
  if (s.ca_file.empty()) s.ca_file = Env("PASSGATE_CA_FILE");
  DWORD timeout = 0;
  // A timeout of 0 in the options counts as not set and lets the environment decide.
  if (options && SUCCEEDED(options->GetDWord("dwPassgate_TimeoutMs", &timeout)) && timeout) {
    s.timeout_ms = static_cast<long>(timeout);
  } else if (!Env("PASSGATE_TIMEOUT_MS").empty()) {
    const long t = std::strtol(Env("PASSGATE_TIMEOUT_MS").c_str(), nullptr, 10);
    // Text that isn't a number reads as 0 and leaves the default in place.
    if (t > 0) s.timeout_ms = t;
  }
  // Applies to both sources: a timeout of 50 becomes 100.
  if (s.timeout_ms < 100) s.timeout_ms = 100;
  *out = s;
  return true;
}

bool ReadProxy(IPGData* bag, ProxySettings* out, std::string* why) {
  ProxySettings p;
  BYTE type = 0;
  // No bag, no type or type 0 means a direct connection, which is a success with default settings.
  if (!bag || FAILED(bag->GetByte("cProxy_Type", &type)) || type == 0) {
    *out = p;
    return true;
  }
  if (type == PROXY_HTTP) {
    p.kind = PROXY_HTTP;
  } else if (type == PROXY_SOCKS5) {
    p.kind = PROXY_SOCKS5;
  } else {
    *why = "unknown proxy type " + std::to_string(type);
    return false;
  }
  p.host = BagText(bag, "strProxy_Addr");
  WORD port = 0;
  bag->GetWord("wProxy_Port", &port);
  p.port = port;
  if (p.host.size() > 2 && p.host.front() == '[' && p.host.back() == ']') p.host = p.host.substr(1, p.host.size() - 2);
  // The host is checked because ProxyUrl pastes it into a URL unescaped; a port that couldn't be
  // read stays 0 and fails here.
  if (!IsPlainHost(p.host) || p.port == 0) {
    *why = "the proxy address or port is not usable";
    return false;
  }
  p.user = BagText(bag, "strProxy_UserName");
  // A password without a user name is ignored, as AddTransfer sends credentials only with a user.
  if (!p.user.empty()) p.password = BagText(bag, "strProxy_Password");
  *out = p;
  return true;
}

// IPv6 hosts get their brackets back: "::1" with port 1080 becomes "[::1]:1080". With socks5h the
// proxy resolves the host name, not this computer.
std::string ProxyUrl(const ProxySettings& p) {
  const std::string host = p.host.find(':') != std::string::npos ? "[" + p.host + "]" : p.host;
  return std::string(p.kind == PROXY_SOCKS5 ? "socks5h://" : "http://") + host + ":" + std::to_string(p.port);
}

void SetCurrentProxy(const ProxySettings& p) {
  std::lock_guard<std::mutex> hold(g_proxy_lock);
  g_proxy = p;
}

// Returns a copy, so a later SetCurrentProxy doesn't alter what a running task was given.
ProxySettings CurrentProxy() {
  std::lock_guard<std::mutex> hold(g_proxy_lock);
  return g_proxy;
}

}  // namespace passgate
