#include "kxDownloadToolKit.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include "kxLog.h"

namespace {

// The text after the scheme, or npos. The first scheme in the text counts:
// a URL carried in the query ("?next=https://other/") is not the host's.
size_t afterScheme(const std::string& url, size_t& schemeEnd) {
  const size_t secure = url.find("https://");
  const size_t plain = url.find("http://");
  if (secure != std::string::npos && (plain == std::string::npos || secure < plain)) {
    schemeEnd = secure + 8;
    return schemeEnd;
  }
  if (plain != std::string::npos) {
    schemeEnd = plain + 7;
    return schemeEnd;
  }
  return std::string::npos;
}

}  // namespace

std::string kxDownloadToolKit::getIPbyHost(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result) {
    FK_ERROR("gethostbyname error for host:%s", host.c_str());
    return "";
  }
  std::string ip;
  char text[INET_ADDRSTRLEN] = {};
  auto* in = reinterpret_cast<sockaddr_in*>(result->ai_addr);
  if (result->ai_family == AF_INET && ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) {
    FK_DEBUG("\tIP Address #%d: %s\n", 0, text);
    ip = text;
  }
  ::freeaddrinfo(result);
  FK_DEBUG("getIPbyHost:%s ip:%s", host.c_str(), ip.c_str());
  return ip;
}

std::string getHostFromUrl(const std::string& url) {
  size_t schemeEnd = 0;
  if (afterScheme(url, schemeEnd) == std::string::npos) return "";
  const std::string rest = url.substr(schemeEnd);
  // The host ends at its port or its path, whichever comes first: a ':' in
  // the path or query is not a port.
  const size_t cut = rest.find_first_of(":/");
  if (cut == std::string::npos) return "";
  return rest.substr(0, cut);
}

std::string replaceUrlHost(const std::string& url, const std::string& host) {
  size_t schemeEnd = 0;
  if (afterScheme(url, schemeEnd) == std::string::npos) return url;
  const std::string rest = url.substr(schemeEnd);
  const size_t cut = rest.find_first_of(":/");
  if (cut == std::string::npos) return url;
  return url.substr(0, schemeEnd) + host + rest.substr(cut);
}
