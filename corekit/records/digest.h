// MD5 (RFC 1321) and SHA-1 (FIPS 180-1), exported with plain C names. The
// caller owns the context and passes it to every call; one thread at a time
// uses a context. Byte and bit counts are exact 64-bit counts.
#pragma once

#include <stdint.h>

#include "corekit/corekit_export.h"

extern "C" {

struct md5_context {
  uint32_t A, B, C, D;     // chaining words
  uint32_t count[2];       // bytes hashed so far: low, high
  uint32_t buffered;       // bytes waiting in buffer
  unsigned char buffer[128];
};

struct sha_context {
  uint32_t H[5];           // chaining words H0..H4
  uint32_t bits[2];        // bits hashed so far: low, high
  unsigned char block[64];
  uint32_t buffered;       // bytes waiting in block
};

COREKIT_API md5_context* md5_init(md5_context* ctx);
COREKIT_API void md5_process(md5_context* ctx, const unsigned char* data, unsigned int length);
// Context first, output second.
COREKIT_API void md5_finish(md5_context* ctx, unsigned char digest[16]);

COREKIT_API sha_context* sha_init(sha_context* ctx);
COREKIT_API void sha_update(sha_context* ctx, const unsigned char* data, int length);
// Output first, context second.
COREKIT_API void sha_final(unsigned char digest[20], sha_context* ctx);

}  // extern "C"
