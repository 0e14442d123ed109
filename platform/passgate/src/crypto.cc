/*
 * Holds the cryptographic steps of sign-on. Key material K becomes proof keys through
 * DeriveProofKeys, the fields of one attempt become a single text through AuthMessage, and
 * ClientProof, ServerSignature and AnswerPad all work on that pair. Both sides must therefore
 * build the same message byte for byte. The functions share no state; temporary digests are wiped
 * before they go out of scope.
 */
#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

#include "passgate/pg_password.h"

namespace passgate {

std::string Sha256(const std::string& data) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
  std::string out(reinterpret_cast<char*>(md), sizeof md);
  OPENSSL_cleanse(md, sizeof md);
  return out;
}

std::string HmacSha256(const std::string& key, const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  // HMAC sets len to the digest's real length, 32 for SHA-256; md has room for the largest digest
  // of the library.
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), md, &len);
  std::string out(reinterpret_cast<char*>(md), len);
  OPENSSL_cleanse(md, sizeof md);
  return out;
}

std::string Pbkdf2Sha256(const std::string& secret, const std::string& salt, uint32_t iterations, size_t length) {
  std::string out(length, '\0');
  if (PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                        static_cast<int>(iterations), EVP_sha256(), static_cast<int>(length),
                        reinterpret_cast<unsigned char*>(&out[0])) != 1) {
    // An empty string means the derivation failed, so callers have to check for it before using
    // the result as a key.
    return std::string();
  }
  return out;
}

std::string RandomBytes(size_t n) {
  std::string out(n, '\0');
  if (n && RAND_bytes(reinterpret_cast<unsigned char*>(&out[0]), static_cast<int>(n)) != 1) {
    // Throws rather than return the zero-filled buffer, which would otherwise pass for random
    // bytes.
    throw std::runtime_error("no random bytes");
  }
  return out;
}

std::string Xor(const std::string& a, const std::string& b) {
  std::string out(a.size(), '\0');
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) out[i] = static_cast<char>(a[i] ^ b[i]);
  return out;
}

bool SameBytes(const std::string& a, const std::string& b) {
  // The sizes are compared first because CRYPTO_memcmp reads a.size() bytes from both strings.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string ToHex(const std::string& bytes, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Accepts both letter cases; "1f" gives the byte 31. Odd lengths and other characters fail, and
// out is changed only on success.
bool FromHex(const std::string& text, std::string* out) {
  if (text.size() % 2) return false;
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes(text.size() / 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int hi = value(text[2 * i]), lo = value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = static_cast<char>(hi << 4 | lo);
  }
  out->swap(bytes);
  return true;
}

void Wipe(std::string* s) {
  // Cleansed before clear(), which only resets the length and leaves the old bytes in memory.
  if (!s->empty()) OPENSSL_cleanse(&(*s)[0], s->size());
  s->clear();
}

ProofKeys DeriveProofKeys(const std::string& k) {
  ProofKeys keys;
  *keys.client_key.mutable_get() = HmacSha256(k, "Client Key");
  // Needs client_key filled in first.
  keys.stored_key = Sha256(keys.client_key.get());
  *keys.server_key.mutable_get() = HmacSha256(k, "Server Key");
  return keys;
}

std::string AuthMessage(const AuthFields& f) {
  // The account goes in as hex, so a comma in a name cannot shift the fields after it.
  return "pg-auth-v1," + f.method + "," + f.purpose + "," + ToHex(f.account) + "," + std::to_string(f.service_id) +
         "," + f.client_nonce + "," + f.server_nonce + "," + f.salt + "," + std::to_string(f.iterations) + "," +
         f.auth_id;
}

std::string ClientProof(const ProofKeys& keys, const std::string& message) {
  // A holder of StoredKey can compute the same HMAC, XOR it off to get ClientKey back, and check
  // that its SHA-256 is StoredKey. Both operands are 32 bytes.
  return Xor(keys.client_key.get(), HmacSha256(keys.stored_key, message));
}

std::string ServerSignature(const ProofKeys& keys, const std::string& message) {
  return HmacSha256(keys.server_key.get(), message);
}

std::string AnswerPad(const ProofKeys& keys, const std::string& label, const std::string& message, size_t length) {
  // One HMAC yields 32 bytes, so that is the longest pad whatever length asks for.
  return HmacSha256(keys.server_key.get(), label + "\n" + message).substr(0, length);
}

}  // namespace passgate

void PGPasswordDigest(const char* utf8, size_t length, BYTE out[16]) {
  static const char kLabel[] = "Cirrola sign-on password digest v1";  // with its terminating zero
  // sizeof counts the terminating zero, which thus separates label and password in the hashed
  // text.
  std::string text(kLabel, sizeof kLabel);
  if (length) text.append(utf8, length);
  std::string md = passgate::Sha256(text);
  // Keeps the first 16 of the 32 digest bytes.
  for (int i = 0; i < 16; ++i) out[i] = static_cast<BYTE>(md[i]);
  passgate::Wipe(&md);
  passgate::Wipe(&text);
}
