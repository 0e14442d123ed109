/*
 * Checks the proof with which the two sides of a channel show that they know the same token: an
 * HMAC-SHA256 keyed with the token, written as 64 hex digits. Fixed results pin the computation to
 * the one the desktop client performs. The other tests alter one input at a time, feed in
 * malformed proofs, and check the nonces that make each proof fresh.
 */
#include "proof.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace duct {
namespace {

const std::string kToken = "launcher-token-0123456789";
// The nonces have the 64-digit form that NewNonce produces, and they differ so that exchanging
// them would change the proof.
const std::string kProgramNonce(64, 'a');
const std::string kClientNonce(64, 'b');

TEST(ProofTest, MatchesTheDesktopClientsComputation) {
  // Computed with Node's crypto.createHmac('sha256', token) over the same
  // message; the desktop client's side must agree byte for byte.
  EXPECT_EQ(MakeProof(kToken, ProofRole::kClient, 4097, kProgramNonce, kClientNonce),
            "67c2127c34dde1b5f1a02ee0ef7d40ff215b4fcbab82520a5eb5b539322aa632");
  // The inputs are the same as above except for the role, which alone must lead to a different
  // proof.
  EXPECT_EQ(MakeProof(kToken, ProofRole::kProgram, 4097, kProgramNonce, kClientNonce),
            "da636e48f18d0241a632e858f688fd18f749afc43839613cc6be1916ca0fbb8b");
}

TEST(ProofTest, AProofIsBoundToTokenRoleKindAndBothNonces) {
  std::string good = MakeProof(kToken, ProofRole::kClient, 4097, kProgramNonce, kClientNonce);
  EXPECT_TRUE(CheckProof(kToken, ProofRole::kClient, 4097, kProgramNonce, kClientNonce, good));
  // Upper-case digits are the same proof.
  std::string upper = good;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  EXPECT_TRUE(CheckProof(kToken, ProofRole::kClient, 4097, kProgramNonce, kClientNonce, upper));

  std::string other_nonce(64, 'c');
  // Each check from here on changes a single argument against the accepted call, so a failure
  // points to the input that is not bound.
  EXPECT_FALSE(CheckProof(kToken + "x", ProofRole::kClient, 4097, kProgramNonce, kClientNonce, good));
  EXPECT_FALSE(CheckProof(kToken, ProofRole::kProgram, 4097, kProgramNonce, kClientNonce, good))
      << "a client's proof cannot be reflected as the program's";
  EXPECT_FALSE(CheckProof(kToken, ProofRole::kClient, 4098, kProgramNonce, kClientNonce, good));
  EXPECT_FALSE(CheckProof(kToken, ProofRole::kClient, 4097, other_nonce, kClientNonce, good))
      << "a proof recorded on one connection is worthless on the next";
  EXPECT_FALSE(CheckProof(kToken, ProofRole::kClient, 4097, kProgramNonce, other_nonce, good));
}

TEST(ProofTest, MalformedProofsAreRejected) {
  std::string good = MakeProof(kToken, ProofRole::kClient, 4097, kProgramNonce, kClientNonce);
  // The cases are empty, one digit short, one digit long, of the right length but not hex, padded
  // with spaces to 64, and the token itself.
  for (const std::string& bad : {std::string(), good.substr(0, 63), good + "0", std::string(64, 'g'),
                                 good.substr(0, 62) + "  ", kToken}) {
    EXPECT_FALSE(CheckProof(kToken, ProofRole::kClient, 4097, kProgramNonce, kClientNonce, bad)) << bad;
  }
}

TEST(ProofTest, NoncesAreFreshHexDigests) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    std::string n = NewNonce();
    EXPECT_TRUE(IsHexDigest(n)) << n;
    seen.insert(n);
  }
  // The set drops duplicates, so 64 entries mean that no nonce came twice.
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace duct
