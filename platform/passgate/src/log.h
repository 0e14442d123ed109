// Log lines of the sign-on objects, written through Mainstay's log sink under
// the module "Passgate". Lines carry codes, account numbers, sizes and fixed
// texts; never a password, digest, ticket, key, session or proof.
#pragma once

namespace passgate {

void Log(int level, const char* function, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace passgate

#define PG_LOG(level, ...) ::passgate::Log(level, __func__, __VA_ARGS__)
