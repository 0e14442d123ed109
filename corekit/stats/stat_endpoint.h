// Where the transfer record reporter posts: "<scheme>://<host>/cirrola?op=all".
// Scheme and host are settings of the host program (default: HTTPS, and the
// host given at build time with COREKIT_STAT_HOST); the trusted authorities
// are the system's unless a certificate file is set. Any thread.
#pragma once

#include <string>

#include "corekit/corekit_export.h"

namespace Kore {
namespace Stat {

// scheme is "https" or "http"; host is a name or address with an optional
// ":port", nothing else. Answers 0 and keeps the old values for anything else.
COREKIT_API int SetEndpoint(const std::string& scheme, const std::string& host);
// A PEM file of trusted authorities; empty: the system's.
COREKIT_API void SetCaFile(const std::string& path);

// The full URL; empty while no host is set.
COREKIT_API std::string GetEndpointUrl();
COREKIT_API std::string GetEndpointHost();
COREKIT_API std::string GetCaFile();

}  // namespace Stat
}  // namespace Kore
