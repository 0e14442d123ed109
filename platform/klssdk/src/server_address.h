// Where the SDK sends: the base URL made from a debug address and port.
// Loopback addresses are spoken to in plain HTTP; any other only over HTTPS.
#ifndef KLSSDK_SERVER_ADDRESS_H_
#define KLSSDK_SERVER_ADDRESS_H_

#include <cstdint>
#include <string>

namespace kls {

// A host name or an IP literal, nothing that could change the URL around it.
bool IsPlainHost(const std::string& host, bool* ipv6);
bool IsLoopbackHost(const std::string& host);
// "http://127.0.0.1:8080", "https://[2001:db8::1]:443"; empty when unusable.
std::string ServerBaseUrl(const std::string& host, uint16_t port);
std::string HostForUrl(const std::string& host, bool ipv6);

}  // namespace kls

#endif  // KLSSDK_SERVER_ADDRESS_H_
