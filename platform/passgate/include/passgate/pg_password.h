// The password digest the sign-on service expects from the secure password
// control: the first 16 bytes of SHA-256 over the text
// "Cirrola sign-on password digest v1" with its terminating zero byte,
// followed by the password's UTF-8 bytes. The digest never leaves the
// process: logins prove it with a keyed answer to the service's nonce.
#pragma once

#include <cstddef>

#include "win/types.h"

void PGPasswordDigest(const char* utf8, size_t length, BYTE out[16]);
