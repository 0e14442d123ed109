// Address and URL helpers of the engine.
#pragma once

#include <string>

class kxDownloadToolKit {
 public:
  // Dotted IPv4 text of the host's first address, or "" (blocks the caller).
  static std::string getIPbyHost(const std::string& host);
};

// The host of an http or https URL, without port; "" when it has no scheme,
// or neither port nor path follows the host.
std::string getHostFromUrl(const std::string& url);
// The URL with its host replaced; unchanged when it has no scheme, or neither
// port nor path follows the host.
std::string replaceUrlHost(const std::string& url, const std::string& host);
