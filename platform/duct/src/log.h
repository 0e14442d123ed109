// The channel's log lines: every line goes to Mainstay's platform log sink
// (module "Duct"); warnings also go to standard error, prefixed "duct: ",
// so that a launcher sees why a peer was refused. Callers never pass a
// token, proof, ticket, key, password, cookie or frame content.
#pragma once

namespace duct {

void LogInfo(const char* function, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogWarning(const char* function, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace duct
