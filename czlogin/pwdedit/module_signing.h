// Signing a secure edit module (module_format.h): what the build's signing
// tool (safeedit_sign) and the tests use. Never linked into a program.
#pragma once

#include <string>

#include "czlogin/pwdedit/module_format.h"

namespace SafeEditSigning {

// A new P-256 private key as PEM (PKCS#8); empty on failure.
std::string GenerateKeyPem();
// The uncompressed public point (65 bytes) of a PEM private key; empty on
// failure.
std::string PublicPointOfKey(const std::string& privateKeyPem);
// The DER signature of message with the PEM private key; empty on failure.
std::string Sign(const std::string& privateKeyPem, const void* message, size_t size);

// A random version key.
bool RandomVersionKey(BYTE key[SafeEditFormat::kVersionKeySize]);

// The signed file of an unsigned module: content + trailer with a new
// version block of the version and the signature over it. A content that
// carries a trailer already is refused (empty result).
std::string SignModule(const std::string& privateKeyPem, const std::string& content, ULONGLONG version);

}  // namespace SafeEditSigning
