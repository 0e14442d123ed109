// Hashes, keyed hashes, key stretching, random bytes and the proof exchange
// of the sign-on protocol (README.md). Binary values are std::string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace passgate {

std::string Sha256(const std::string& data);
std::string HmacSha256(const std::string& key, const std::string& data);
std::string Pbkdf2Sha256(const std::string& secret, const std::string& salt, uint32_t iterations, size_t length);
std::string RandomBytes(size_t n);
std::string Xor(const std::string& a, const std::string& b);
bool SameBytes(const std::string& a, const std::string& b);  // constant time for equal lengths
std::string ToHex(const std::string& bytes, bool upper = false);
bool FromHex(const std::string& text, std::string* out);
void Wipe(std::string* s);

// A byte string wiped when it goes away.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string v) : v_(std::move(v)) {}
  Secret(const Secret& o) : v_(o.v_) {}
  Secret& operator=(const Secret& o) {
    if (this != &o) {
      Wipe(&v_);
      v_ = o.v_;
    }
    return *this;
  }
  ~Secret() { Wipe(&v_); }
  const std::string& get() const { return v_; }
  std::string* mutable_get() { return &v_; }
  bool empty() const { return v_.empty(); }

 private:
  std::string v_;
};

// The keys of key material K: ClientKey = HMAC(K, "Client Key"),
// StoredKey = SHA-256(ClientKey), ServerKey = HMAC(K, "Server Key").
struct ProofKeys {
  Secret client_key;
  std::string stored_key;
  Secret server_key;
};
ProofKeys DeriveProofKeys(const std::string& k);

// What both sides sign for one attempt.
struct AuthFields {
  std::string method;        // password, session, qr
  std::string purpose;       // login, ticket, logout
  std::string account;       // UTF-8, as sent
  uint32_t service_id = 0;
  std::string client_nonce;  // hex
  std::string server_nonce;  // hex
  std::string salt;          // hex, empty unless password
  uint32_t iterations = 0;
  std::string auth_id;       // hex
};
std::string AuthMessage(const AuthFields& f);
// ClientKey XOR HMAC(StoredKey, message).
std::string ClientProof(const ProofKeys& keys, const std::string& message);
std::string ServerSignature(const ProofKeys& keys, const std::string& message);
// The pad that hides a secret in the service's answer: HMAC(ServerKey, label "\n" message).
std::string AnswerPad(const ProofKeys& keys, const std::string& label, const std::string& message, size_t length);

}  // namespace passgate
