// The channel's log lines: every line goes to Mainstay's platform log sink
// (module "Duct"); warnings also go to standard error, prefixed "duct: ",
// so that a launcher sees why a peer was refused. Callers never pass a
// token, proof, ticket, key, password, cookie or frame content.
#pragma once

#include <cstdarg>
#include <string>

namespace duct {

// printf-style formatting into a string.
std::string FormatV(const char* format, va_list args);

// A name a peer sent (message type, client, slot), fit for a log line or an
// error answer: quoted when it is a short plain identifier, else described
// by its length only.
std::string PeerName(const std::string& name);

void LogInfo(const char* function, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogWarning(const char* function, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace duct
