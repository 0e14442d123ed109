// The secure edit module file as the login program reads it before it
// loads the module: the whole-file read, the signature trailer, the version
// block and the signature check (with a key of this process's own, so the
// DER signature is parsed and checked). The input is the module file.
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <cstdint>
#include <string>

#include "czlogin/pwdedit/module_format.h"
#include "czlogin/pwdedit/module_signature.h"
#include "fuzz_support.h"

namespace {

std::string g_key;  // an uncompressed P-256 point

std::string MakeKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) abort();
  unsigned char point[SafeEditFormat::kPublicKeySize];
  size_t len = 0;
  if (!EVP_PKEY_get_octet_string_param(key, "encoded-pub-key", point, sizeof point, &len)) abort();
  EVP_PKEY_free(key);
  return std::string(reinterpret_cast<char*>(point), len);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_key = MakeKey();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::PrivateFolder() + "/module.so";
  if (!fuzz::WriteWholeFile(path, data, size)) return 0;
  std::string file;
  if (!SafeEditFormat::ReadFile(path, &file)) return 0;
  SafeEditFormat::Trailer trailer;
  if (!SafeEditFormat::ParseTrailer(file, &trailer)) return 0;
  if (trailer.contentLength > file.size()) __builtin_trap();
  const ULONGLONG version = SafeEditFormat::DecodeVersion(trailer.block.data());
  ULONGLONG again = 0;
  if (!SafeEditFormat::ParseVersion(SafeEditFormat::FormatVersion(version), &again) || again != version)
    __builtin_trap();
  const SafeEditFormat::Digest digest = SafeEditFormat::Sha256(file.data(), trailer.contentLength);
  SafeEditFormat::VerifyModuleSignature(reinterpret_cast<const BYTE*>(g_key.data()), g_key.size(),
                                        trailer.block.data(), digest,
                                        reinterpret_cast<const BYTE*>(trailer.signature.data()),
                                        trailer.signature.size());
  return 0;
}
