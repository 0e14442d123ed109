// Proof of the launcher's token. Both ends hold the same token; each sends
// a fresh random nonce and proves knowledge of the token with an
// HMAC-SHA256 keyed with it over the role, the channel kind and both
// nonces, so the token itself never crosses the wire and a proof is good
// for one connection and one direction only.
//
//   client proof  = HMAC(token, "cirrola-duct/1\nclient\n<kind>\n<program nonce>\n<client nonce>")
//   program proof = HMAC(token, "cirrola-duct/1\nprogram\n<kind>\n<program nonce>\n<client nonce>")
//
// Nonces are 32 random bytes, proofs 32 bytes; both travel as lower-case
// hexadecimal text.
#pragma once

#include <string>

namespace duct {

constexpr size_t kNonceBytes = 32;

// A new nonce from OpenSSL's random generator, as hexadecimal text.
std::string NewNonce();
// True for 64 hexadecimal digits (either case).
bool IsHexDigest(const std::string& text);

enum class ProofRole { kClient, kProgram };
std::string MakeProof(const std::string& token, ProofRole role, int kind, const std::string& program_nonce,
                      const std::string& client_nonce);
// Compares a received proof with the expected one in constant time; false
// for anything that is not 64 hexadecimal digits.
bool CheckProof(const std::string& token, ProofRole role, int kind, const std::string& program_nonce,
                const std::string& client_nonce, const std::string& received);

}  // namespace duct
