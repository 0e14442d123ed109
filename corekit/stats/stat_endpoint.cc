/*
 * Keeps the process-wide endpoint settings behind one mutex and builds the report URL from them on
 * demand. Getters return copies made under the lock, so a caller never sees a half-changed value,
 * though two separate getter calls may straddle a change.
 */
#include "corekit/stats/stat_endpoint.h"

#include <mutex>

#ifndef COREKIT_STAT_HOST
#define COREKIT_STAT_HOST ""
#endif

namespace Kore {
namespace Stat {
namespace {

std::mutex g_lock;
std::string g_scheme = "https";
std::string g_host = COREKIT_STAT_HOST;
std::string g_caFile;

bool IsHostChar(char c) {
  // The colon and brackets admit "[::1]:8080"; a slash, "@" or "?" is refused, so the host text
  // cannot run on into another part of the URL.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == ':' || c == '[' || c == ']';
}

}  // namespace

int SetEndpoint(const std::string& scheme, const std::string& host) {
  if (scheme != "https" && scheme != "http") return 0;
  if (host.empty()) return 0;
  for (char c : host)
    if (!IsHostChar(c)) return 0;
  std::lock_guard<std::mutex> hold(g_lock);
  g_scheme = scheme;
  g_host = host;
  return 1;
}

void SetCaFile(const std::string& path) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_caFile = path;
}

std::string GetEndpointUrl() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_host.empty()) return std::string();
  return g_scheme + "://" + g_host + "/cirrola?op=all";
}

std::string GetEndpointHost() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_host;
}

std::string GetCaFile() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_caFile;
}

}  // namespace Stat
}  // namespace Kore
