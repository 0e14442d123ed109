/*
 * Converts between a module file's bytes and the parts that are signed. DecodeVersion and
 * EncodeVersion are inverses built on the same VersionKeystream, and ParseTrailer takes apart what
 * BuildTrailer appends to the content. ReadFile and Sha256 supply the bytes and the digest, and
 * SignedMessage joins block and digest into the message that signer and verifier must build alike.
 * The functions share no state, so a change to one side of a pair needs the same change to the
 * other.
 */
#include "czlogin/pwdedit/module_format.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace SafeEditFormat {
namespace {

// The exchange of the key schedule and the output: three exclusive-or
// assignments, which leave 0 when i and j name the same element.
inline void XorExchange(BYTE* s, unsigned i, unsigned j) {
  // With 5 and 9 in the two places: 5^9 = 12 goes to i, 9^12 = 5 to j, 12^5 = 9 to i. The order of
  // the three lines matters, as each uses the result of the one before.
  s[i] ^= s[j];
  s[j] ^= s[i];
  s[i] ^= s[j];
}

uint32_t ReadLE32(const BYTE* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

void VersionKeystream(const BYTE key[kVersionKeySize], BYTE* out, size_t count) {
  BYTE s[256];
  for (unsigned i = 0; i < 256; ++i) s[i] = static_cast<BYTE>(i);
  unsigned j = 0;
  for (unsigned i = 0; i < 256; ++i) {
    // The 16 key bytes repeat 16 times over the 256 steps; the mask keeps j a valid index into s.
    j = (j + s[i] + key[i % kVersionKeySize]) & 0xFF;
    XorExchange(s, i, j);
  }
  // i goes on from 256 (so the first output uses 1); j is not reset.
  unsigned i = 256;
  for (size_t n = 0; n < count; ++n) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    XorExchange(s, i, j);
    out[n] = s[(s[i] + s[j]) & 0xFF];
  }
}

ULONGLONG DecodeVersion(const BYTE block[kBlockSize]) {
  BYTE key[kVersionKeySize];
  BYTE scrambled[8];
  // Triple t starts at byte 3t, so the last one (t = 7) takes bytes 21, 22 and 23, which ends the
  // 24-byte block.
  for (size_t t = 0; t < 8; ++t) {
    key[2 * t] = block[3 * t];
    key[2 * t + 1] = block[3 * t + 1];
    scrambled[t] = block[3 * t + 2];
  }
  BYTE stream[8];
  VersionKeystream(key, stream, 8);
  ULONGLONG version = 0;
  // Byte t lands in bits 8t to 8t+7. The cast comes before the shift because an int could not hold
  // shifts up to 56.
  for (size_t t = 0; t < 8; ++t) version |= static_cast<ULONGLONG>(scrambled[t] ^ stream[t]) << (8 * t);
  return version;
}

VersionBlock EncodeVersion(ULONGLONG version, const BYTE key[kVersionKeySize]) {
  BYTE stream[8];
  VersionKeystream(key, stream, 8);
  VersionBlock block{};
  for (size_t t = 0; t < 8; ++t) {
    block[3 * t] = key[2 * t];
    block[3 * t + 1] = key[2 * t + 1];
    block[3 * t + 2] = static_cast<BYTE>(((version >> (8 * t)) & 0xFF) ^ stream[t]);
  }
  return block;
}

bool ParseVersion(const std::string& text, ULONGLONG* version) {
  if (text.empty()) return false;
  if (text.find('.') == std::string::npos) {
    char* end = nullptr;
    // A bare "0x" is not taken as hex; it goes on as decimal, where strtoull stops at the x and
    // the text is refused.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // strtoull would skip leading blanks and accept a sign, turning "-1" into the largest value,
    // so the first character must be a digit.
    if (!hex && (text[0] < '0' || text[0] > '9')) return false;
    // strtoull reports overflow through errno and leaves it alone on success, so an old value has
    // to be cleared first.
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    if (errno || !end || *end) return false;
    *version = v;
    return true;
  }
  ULONGLONG v = 0;
  size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    const size_t dot = text.find('.', start);
    const bool last = part == 3;
    // The first three parts must be followed by a dot and the fourth must not: "1.2.3" fails at
    // the third part, "1.2.3.4.5" at the fourth.
    if (last != (dot == std::string::npos)) return false;
    const std::string piece = text.substr(start, last ? std::string::npos : dot - start);
    if (piece.empty() || piece.size() > 5 || piece.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long n = std::strtoul(piece.c_str(), nullptr, 10);
    if (n > 0xFFFF) return false;
    v = (v << 16) | n;
    start = dot + 1;
  }
  *version = v;
  return true;
}

std::string FormatVersion(ULONGLONG version) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", static_cast<unsigned>((version >> 48) & 0xFFFF),
                static_cast<unsigned>((version >> 32) & 0xFFFF), static_cast<unsigned>((version >> 16) & 0xFFFF),
                static_cast<unsigned>(version & 0xFFFF));
  return buf;
}

std::array<BYTE, kSignedMessageSize> SignedMessage(const BYTE block[kBlockSize], const Digest& contentDigest) {
  std::array<BYTE, kSignedMessageSize> m{};
  std::memcpy(m.data(), block, kBlockSize);
  std::memcpy(m.data() + kBlockSize, contentDigest.data(), kDigestSize);
  return m;
}

bool ParseTrailer(const std::string& file, Trailer* trailer) {
  const size_t size = file.size();
  if (size < kTrailerFixedSize) return false;
  const BYTE* bytes = reinterpret_cast<const BYTE*>(file.data());
  // The trailer is found from the end backwards: 8 bytes of magic, before them the 4-byte total,
  // which then gives the start.
  if (std::memcmp(bytes + size - 8, kTrailerMagic, 8) != 0) return false;
  const size_t total = ReadLE32(bytes + size - 12);
  // Both bounds are needed before the subtraction: a total above size would wrap start around, one
  // below the fixed 38 bytes would put the length field read next out of place.
  if (total < kTrailerFixedSize || total > size) return false;
  const size_t start = size - total;
  const size_t n = static_cast<size_t>(bytes[start + kBlockSize]) | (static_cast<size_t>(bytes[start + kBlockSize + 1]) << 8);
  // The two lengths must agree: a 70-byte signature needs a total of 38 + 70 = 108. This also
  // keeps the copy of n bytes inside the file.
  if (kTrailerFixedSize + n != total) return false;
  std::memcpy(trailer->block.data(), bytes + start, kBlockSize);
  trailer->signature.assign(file, start + kBlockSize + 2, n);
  trailer->contentLength = start;
  return true;
}

std::string BuildTrailer(const VersionBlock& block, const std::string& signature) {
  std::string t(reinterpret_cast<const char*>(block.data()), kBlockSize);
  const size_t n = signature.size();
  t.push_back(static_cast<char>(n & 0xFF));
  t.push_back(static_cast<char>((n >> 8) & 0xFF));
  t += signature;
  const uint32_t total = static_cast<uint32_t>(kTrailerFixedSize + n);
  for (int k = 0; k < 4; ++k) t.push_back(static_cast<char>((total >> (8 * k)) & 0xFF));
  t.append(kTrailerMagic, 8);
  return t;
}

Digest Sha256(const void* data, size_t size) {
  Digest d{};
  SHA256(static_cast<const unsigned char*>(data), size, d.data());
  return d;
}

bool ReadFile(const std::string& path, std::string* bytes, size_t maxSize) {
  // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer (and is
  // then refused as not a regular file); it changes nothing for a regular
  // file.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<unsigned long long>(st.st_size) > maxSize) {
    close(fd);
    return false;
  }
  // The size is only a hint (files under /proc say 0, a file may grow while
  // it is read): the bound is kept on what is read.
  std::string content;
  content.reserve(static_cast<size_t>(st.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // The negative case is tested first, since a cast of -1 to size_t would be a huge number.
    // Content of exactly maxSize still passes.
    if (n < 0 || content.size() + static_cast<size_t>(n) > maxSize) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    content.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  bytes->swap(content);
  return true;
}

}  // namespace SafeEditFormat
