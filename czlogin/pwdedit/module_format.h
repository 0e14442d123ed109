// What makes a secure edit module genuine, shared by the program's check
// (safe_edit_binding.h), the build's signing tool and the tests.
//
// The version block: the 24 signed bytes of the information block, eight
// triples of 2 bytes of version-key material and 1 byte of the scrambled
// version. The version key is the 16 bytes of key material in order; the
// scrambled bytes, exclusive-or the first 8 bytes of VersionKeystream
// keyed with the version key, are the version as an unsigned 64-bit
// little-endian number. Versions are written a.b.c.d, 16 bits each, a in
// the top bits.
//
// The signature: ECDSA on P-256 with SHA-256 over the 56-byte message
//   version block (24) || SHA-256 of the module file's content (32)
// where the content is the file without its signature trailer. The signed
// module file is the shared object followed by the trailer
//   version block (24) | n (2, LE) | signature (n, DER) | total (4, LE) | "KSSESIG1"
// with total the trailer's own length (24 + 2 + n + 4 + 8). The module
// reports its block and signature through GetInfo; the program hashes the
// file itself.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "win/types.h"

namespace SafeEditFormat {

constexpr size_t kVersionKeySize = 16;
constexpr size_t kBlockSize = 24;
constexpr size_t kDigestSize = 32;
constexpr size_t kSignedMessageSize = kBlockSize + kDigestSize;
constexpr char kTrailerMagic[9] = "KSSESIG1";
constexpr size_t kTrailerFixedSize = kBlockSize + 2 + 4 + 8;

typedef std::array<BYTE, kBlockSize> VersionBlock;
typedef std::array<BYTE, kDigestSize> Digest;

// The version keystream: RC4 with two differences. The key schedule
// exchanges S[i] and S[j] by three exclusive-or assignments, so that an
// exchange of an element with itself sets it to 0; the output continues
// with the j the schedule left (not 0), i running from 1.
void VersionKeystream(const BYTE key[kVersionKeySize], BYTE* out, size_t count);

ULONGLONG DecodeVersion(const BYTE block[kBlockSize]);
VersionBlock EncodeVersion(ULONGLONG version, const BYTE key[kVersionKeySize]);

// "a.b.c.d" (each 0-65535) or a decimal or 0x number; false when malformed.
bool ParseVersion(const std::string& text, ULONGLONG* version);
std::string FormatVersion(ULONGLONG version);

// The message the signature covers.
std::array<BYTE, kSignedMessageSize> SignedMessage(const BYTE block[kBlockSize], const Digest& contentDigest);

// A signed file's parts. content is the length of the part before the
// trailer.
struct Trailer {
  VersionBlock block{};
  std::string signature;
  size_t contentLength = 0;
};
// Reads the trailer at the end of a file's bytes; false when there is none
// or it does not fit the file.
bool ParseTrailer(const std::string& file, Trailer* trailer);
std::string BuildTrailer(const VersionBlock& block, const std::string& signature);

// SHA-256 of bytes.
Digest Sha256(const void* data, size_t size);

// The largest file ReadFile accepts: a module is some tens of kilobytes, a
// key file less.
constexpr size_t kMaxFileSize = 16u << 20;

// Reads a whole regular file of at most maxSize bytes. False, with bytes
// unchanged, when the path names anything else (a directory, a FIFO, a
// device: none of them is waited on or read), when the file is larger, or
// when opening or reading it fails. Never throws but for memory.
bool ReadFile(const std::string& path, std::string* bytes, size_t maxSize = kMaxFileSize);

}  // namespace SafeEditFormat
