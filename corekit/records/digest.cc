/*
 * Computes MD5 and SHA-1 digests of data that arrives in pieces, without allocating memory. A
 * caller-owned context carries the chaining state, the length so far and the bytes that do not yet
 * fill a block. Initialise it, feed it any number of times, then finish once. Finishing pads
 * inside the context and alters its state, so it must be initialised again before another message.
 * Nothing is locked, so one context must not be used by two threads at once.
 */
#include "corekit/records/digest.h"

#include <cstring>

namespace {

// ---- MD5 ----

inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Assembles the word byte by byte, so neither the alignment of p nor the byte order of the host
// matters: 01 02 03 04 gives 0x04030201. The casts keep the shift by 24 out of signed arithmetic.
inline uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// One additive constant per step, indexed by the step number in Md5Block. Order and values are
// part of the algorithm.
const uint32_t kMd5T[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// Rotation counts per step, one row for each round of 16. They lie between 4 and 23, so Rol never
// shifts by 0 or 32, the latter being undefined for a 32-bit value.
const int kMd5S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                       5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                       4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                       6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// Keeps a 64-bit byte count in two words, low word first. A sum smaller than the old value means
// it wrapped: 0xffffffc0 + 64 gives 0 and carries one into count[1].
void Md5AddCount(md5_context* ctx, uint32_t n) {
  uint32_t low = ctx->count[0] + n;
  if (low < ctx->count[0]) ++ctx->count[1];
  ctx->count[0] = low;
}

// Compresses one 64-byte block and adds it to the byte count.
void Md5Block(md5_context* ctx, const unsigned char* p) {
  uint32_t X[16];
  for (int i = 0; i < 16; ++i) X[i] = Le32(p + 4 * i);
  uint32_t a = ctx->A, b = ctx->B, c = ctx->C, d = ctx->D;
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      // Picks the bit of c where b has a 1 and the bit of d where it has a 0.
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // Each round reads the 16 words once in its own order. Here i = 16 gives 81 & 15 = 1 and i =
      // 17 gives 86 & 15 = 6.
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    // The order matters: d is saved before it is overwritten, c takes the old b, and the new b
    // still needs the old a.
    uint32_t t = d;
    d = c;
    c = b;
    b = b + Rol(a + f + kMd5T[i] + X[g], kMd5S[i]);
    a = t;
  }
  // The result is added to the previous state, not stored over it, which chains the blocks
  // together.
  ctx->A += a;
  ctx->B += b;
  ctx->C += c;
  ctx->D += d;
  Md5AddCount(ctx, 64);
}

// ---- SHA-1 ----

inline uint32_t Be32(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// Compresses the 64 bytes in ctx->block. Unlike Md5Block it leaves the length alone, so padding
// blocks need no correction afterwards.
void ShaBlock(sha_context* ctx) {
  uint32_t W[80];
  for (int i = 0; i < 16; ++i) W[i] = Be32(ctx->block + 4 * i);
  // Must run upwards, since later words build on earlier ones: W[16] uses W[13], W[8], W[2] and
  // W[0].
  for (int i = 16; i < 80; ++i) W[i] = Rol(W[i - 3] ^ W[i - 8] ^ W[i - 14] ^ W[i - 16], 1);
  uint32_t a = ctx->H[0], b = ctx->H[1], c = ctx->H[2], d = ctx->H[3], e = ctx->H[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      // Majority: a result bit is 1 when at least two of the three inputs have it set.
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    // Computed before the variables shift along, because it needs the old a and e.
    uint32_t t = Rol(a, 5) + f + e + k + W[i];
    e = d;
    d = c;
    c = Rol(b, 30);
    b = a;
    a = t;
  }
  ctx->H[0] += a;
  ctx->H[1] += b;
  ctx->H[2] += c;
  ctx->H[3] += d;
  ctx->H[4] += e;
}

}  // namespace

extern "C" {

md5_context* md5_init(md5_context* ctx) {
  ctx->A = 0x67452301;
  ctx->B = 0xefcdab89;
  ctx->C = 0x98badcfe;
  ctx->D = 0x10325476;
  ctx->count[0] = ctx->count[1] = 0;
  ctx->buffered = 0;
  return ctx;
}

// Holds back the tail, at most 64 bytes, for the next call or md5_finish. Example: 100 bytes
// compress one block and keep 36; 50 more make 86, which compresses another block and keeps 22.
void md5_process(md5_context* ctx, const unsigned char* data, unsigned int length) {
  if (length == 0) return;
  if (ctx->buffered > 0) {
    // Top up the buffer (up to 128 bytes), compress its whole blocks when it
    // holds more than one block, keep the rest at its start.
    uint32_t take = 128 - ctx->buffered;
    if (take > length) take = length;
    std::memcpy(ctx->buffer + ctx->buffered, data, take);
    ctx->buffered += take;
    data += take;
    length -= take;
    // Exactly 64 buffered bytes are left waiting, and md5_finish handles that case.
    if (ctx->buffered > 64) {
      uint32_t off = 0;
      while (ctx->buffered - off >= 64) {
        Md5Block(ctx, ctx->buffer + off);
        off += 64;
      }
      std::memmove(ctx->buffer, ctx->buffer + off, ctx->buffered - off);
      ctx->buffered -= off;
    }
    if (length == 0) return;
    if (ctx->buffered > 0) {
      // The buffer was not full enough to empty: the rest goes behind it
      // (only when the input was shorter than the room, so length is 0).
      std::memcpy(ctx->buffer + ctx->buffered, data, length);
      ctx->buffered += length;
      return;
    }
  }
  // The strict comparison leaves 1 to 64 bytes over, so an input of 128 bytes compresses one block
  // here and buffers the other.
  while (length > 64) {
    Md5Block(ctx, data);
    data += 64;
    length -= 64;
  }
  std::memcpy(ctx->buffer, data, length);
  ctx->buffered = length;
}

void md5_finish(md5_context* ctx, unsigned char digest[16]) {
  // Whole blocks still buffered are compressed first (at most one: the
  // buffer keeps no more than 64 bytes between calls).
  uint32_t n = ctx->buffered;
  if (n == 64) {
    Md5Block(ctx, ctx->buffer);
    // Md5Block has already counted these 64 bytes; resetting n stops them from being counted twice
    // below.
    n = 0;
  }
  Md5AddCount(ctx, n);
  uint64_t bits = ((static_cast<uint64_t>(ctx->count[1]) << 32) | ctx->count[0]) << 3;
  // count now holds every byte: the padding blocks must not add to it.
  uint32_t saveLow = ctx->count[0], saveHigh = ctx->count[1];
  ctx->buffer[n++] = 0x80;
  // n includes the 0x80 marker, and the length needs 8 bytes. A tail of 55 gives n = 56 and fits
  // one block; a tail of 56 gives 57 and needs two, which is why the buffer spans 128 bytes.
  uint32_t total = (n <= 56) ? 64 : 128;
  std::memset(ctx->buffer + n, 0, total - 8 - n);
  // The bit length is stored lowest byte first, the reverse of SHA-1.
  for (int i = 0; i < 8; ++i) ctx->buffer[total - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
  Md5Block(ctx, ctx->buffer);
  if (total == 128) Md5Block(ctx, ctx->buffer + 64);
  ctx->count[0] = saveLow;
  ctx->count[1] = saveHigh;
  // The words also go out lowest byte first: 0x67452301 would become 01 23 45 67.
  const uint32_t words[4] = {ctx->A, ctx->B, ctx->C, ctx->D};
  for (int w = 0; w < 4; ++w)
    for (int i = 0; i < 4; ++i) digest[4 * w + i] = static_cast<unsigned char>(words[w] >> (8 * i));
}

sha_context* sha_init(sha_context* ctx) {
  ctx->H[0] = 0x67452301;
  ctx->H[1] = 0xEFCDAB89;
  ctx->H[2] = 0x98BADCFE;
  ctx->H[3] = 0x10325476;
  ctx->H[4] = 0xC3D2E1F0;
  ctx->bits[0] = ctx->bits[1] = 0;
  ctx->buffered = 0;
  return ctx;
}

// The length is signed, and zero or negative values are ignored. Full blocks are compressed at
// once, so between calls at most 63 bytes wait in the block.
void sha_update(sha_context* ctx, const unsigned char* data, int length) {
  if (length <= 0) return;
  // Widened before the shift because the bit count can exceed 32 bits: 0x20000000 bytes are 2^32
  // bits, which adds 0 to the low word and 1 to the high word.
  uint64_t add = static_cast<uint64_t>(length) << 3;
  uint32_t low = ctx->bits[0] + static_cast<uint32_t>(add);
  if (low < ctx->bits[0]) ++ctx->bits[1];
  ctx->bits[0] = low;
  ctx->bits[1] += static_cast<uint32_t>(add >> 32);
  uint32_t len = static_cast<uint32_t>(length);
  if (ctx->buffered > 0) {
    uint32_t take = 64 - ctx->buffered;
    if (take > len) take = len;
    std::memcpy(ctx->block + ctx->buffered, data, take);
    ctx->buffered += take;
    data += take;
    len -= take;
    if (ctx->buffered < 64) return;
    ShaBlock(ctx);
    ctx->buffered = 0;
  }
  while (len >= 64) {
    // ShaBlock reads only from the context, so input is copied in first. The block is free at this
    // point because buffered bytes were used up above.
    std::memcpy(ctx->block, data, 64);
    ShaBlock(ctx);
    data += 64;
    len -= 64;
  }
  std::memcpy(ctx->block, data, len);
  ctx->buffered = len;
}

// At most 63 bytes are waiting, so the marker byte always fits.
void sha_final(unsigned char digest[20], sha_context* ctx) {
  uint32_t n = ctx->buffered;
  ctx->block[n++] = 0x80;
  // The last 8 bytes belong to the length. With 56 or more bytes of tail the marker pushes n past
  // 56, so this block is filled with zeros and the length goes into a further one.
  if (n > 56) {
    std::memset(ctx->block + n, 0, 64 - n);
    ShaBlock(ctx);
    n = 0;
  }
  std::memset(ctx->block + n, 0, 56 - n);
  // The high word comes first and each word is written highest byte first, as are the digest words
  // below.
  const uint32_t hi = ctx->bits[1], lo = ctx->bits[0];
  for (int i = 0; i < 4; ++i) {
    ctx->block[56 + i] = static_cast<unsigned char>(hi >> (24 - 8 * i));
    ctx->block[60 + i] = static_cast<unsigned char>(lo >> (24 - 8 * i));
  }
  ShaBlock(ctx);
  for (int w = 0; w < 5; ++w)
    for (int i = 0; i < 4; ++i) digest[4 * w + i] = static_cast<unsigned char>(ctx->H[w] >> (24 - 8 * i));
}

}  // extern "C"
