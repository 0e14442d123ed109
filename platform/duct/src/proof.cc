/*
 * Makes the nonces and HMAC-SHA256 proofs by which each side can show that it holds the token
 * without sending it. MakeProof uses the token as the key; CheckProof computes the same proof
 * again and compares it with the received one. Failures of the random source or of HMAC are
 * thrown, while a malformed proof just gives false.
 */
#include "proof.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>
#include <stdexcept>

namespace duct {
namespace {

std::string ToHex(const unsigned char* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (size_t i = 0; i < size; ++i) {
    out[2 * i] = kDigits[data[i] >> 4];
    out[2 * i + 1] = kDigits[data[i] & 0x0F];
  }
  return out;
}

int HexValue(char c) { return OPENSSL_hexchar2int(static_cast<unsigned char>(c)); }

}  // namespace

std::string NewNonce() {
  unsigned char bytes[kNonceBytes];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for a nonce");
  return ToHex(bytes, sizeof bytes);
}

bool IsHexDigest(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (HexValue(c) < 0) return false;
  }
  return true;
}

std::string MakeProof(const std::string& token, ProofRole role, int kind, const std::string& program_nonce,
                      const std::string& client_nonce) {
  // The role word makes the two sides' proofs differ for the same nonces, so a proof sent back to
  // its maker does not pass as the other side's.
  std::string message = std::string("cirrola-duct/1\n") + (role == ProofRole::kClient ? "client" : "program") +
                        "\n" + std::to_string(kind) + "\n" + program_nonce + "\n" + client_nonce;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_len = 0;
  if (!HMAC(EVP_sha256(), token.data(), static_cast<int>(token.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &mac_len)) {
    throw std::runtime_error("HMAC-SHA256 failed");
  }
  std::string out = ToHex(mac, mac_len);
  OPENSSL_cleanse(mac, sizeof mac);
  return out;
}

bool CheckProof(const std::string& token, ProofRole role, int kind, const std::string& program_nonce,
                const std::string& client_nonce, const std::string& received) {
  // Comes first because the loop below reads 64 characters of received.
  if (!IsHexDigest(received)) return false;
  std::string expected = MakeProof(token, role, kind, program_nonce, client_nonce);
  unsigned char a[32], b[32];
  for (size_t i = 0; i < 32; ++i) {
    // Comparing bytes instead of text lets upper-case digits match: "AF" and "af" both give 0xAF.
    a[i] = static_cast<unsigned char>(HexValue(expected[2 * i]) << 4 | HexValue(expected[2 * i + 1]));
    b[i] = static_cast<unsigned char>(HexValue(received[2 * i]) << 4 | HexValue(received[2 * i + 1]));
  }
  bool same = CRYPTO_memcmp(a, b, sizeof a) == 0;
  OPENSSL_cleanse(&expected[0], expected.size());
  return same;
}

}  // namespace duct
