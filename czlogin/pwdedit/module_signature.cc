#include "czlogin/pwdedit/module_signature.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>

namespace SafeEditFormat {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// The public key of a P-256 point; null when it is not a point of the curve.
std::unique_ptr<EVP_PKEY, PkeyFree> PublicKeyOf(const BYTE* point, size_t size) {
  if (!point || size != kPublicKeySize || point[0] != 0x04) return nullptr;
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0) return nullptr;
  char group[] = "prime256v1";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<BYTE*>(point), size),
      OSSL_PARAM_construct_end()};
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params) <= 0) return nullptr;
  std::unique_ptr<EVP_PKEY, PkeyFree> owned(key);
  // fromdata takes the octets as they are: make sure they name a point of
  // the curve before anything is verified with them.
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> check(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!check || EVP_PKEY_public_check(check.get()) != 1) return nullptr;
  return owned;
}

}  // namespace

bool VerifyModuleSignature(const BYTE* publicKey, size_t publicKeySize, const BYTE block[kBlockSize],
                           const Digest& contentDigest, const BYTE* signature, size_t signatureSize) {
  if (!block || !signature || signatureSize == 0) return false;
  auto key = PublicKeyOf(publicKey, publicKeySize);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
  if (!md || EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return false;
  const auto message = SignedMessage(block, contentDigest);
  return EVP_DigestVerify(md.get(), signature, signatureSize, message.data(), message.size()) == 1;
}

}  // namespace SafeEditFormat
