// The signature check of a secure edit module (module_format.h describes
// what is signed): ECDSA on P-256 with SHA-256, the signer's public key an
// uncompressed point (65 bytes: 0x04, X, Y).
#pragma once

#include <cstddef>
#include <string>

#include "czlogin/pwdedit/module_format.h"

namespace SafeEditFormat {

constexpr size_t kPublicKeySize = 65;

// TRUE only when signature (DER) verifies over the block and the content
// digest with the public key. A malformed key or signature does not verify.
bool VerifyModuleSignature(const BYTE* publicKey, size_t publicKeySize, const BYTE block[kBlockSize],
                           const Digest& contentDigest, const BYTE* signature, size_t signatureSize);

}  // namespace SafeEditFormat
