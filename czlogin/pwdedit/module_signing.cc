/*
 * Makes the signer's side of the module format: keys, signatures and complete signed files.
 * SignModule ties the rest together: it draws a version key, encodes the version with it, signs
 * block and content digest through Sign, and appends the trailer. Private keys travel as PEM text
 * and are parsed anew by ReadKey on each use. Failures come back as an empty string, or false from
 * RandomVersionKey, so callers must test the result before using it.
 */
#include "czlogin/pwdedit/module_signing.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <memory>

namespace SafeEditSigning {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

std::unique_ptr<EVP_PKEY, PkeyFree> ReadKey(const std::string& pem) {
  // The BIO reads pem's own memory without copying it, so pem has to outlive it; here both last
  // until the return.
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
  return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}

}  // namespace

std::string GenerateKeyPem() {
  std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_EC_gen("prime256v1"));
  if (!key) return std::string();
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return std::string();
  char* data = nullptr;
  // data points into the BIO's buffer, so the string must be copied out before bio is freed at the
  // return.
  const long n = BIO_get_mem_data(bio.get(), &data);
  return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
}

std::string PublicPointOfKey(const std::string& privateKeyPem) {
  auto key = ReadKey(privateKeyPem);
  if (!key) return std::string();
  unsigned char point[128];
  size_t n = 0;
  if (EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &n) != 1) {
    return std::string();
  }
  return std::string(reinterpret_cast<const char*>(point), n);
}

std::string Sign(const std::string& privateKeyPem, const void* message, size_t size) {
  auto key = ReadKey(privateKeyPem);
  if (!key) return std::string();
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
  if (!md || EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return std::string();
  size_t n = 0;
  // Called without a buffer, this gives the largest size the signature may need, not its real
  // length.
  if (EVP_DigestSign(md.get(), nullptr, &n, static_cast<const unsigned char*>(message), size) != 1) return std::string();
  std::string sig(n, '\0');
  if (EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(&sig[0]), &n,
                     static_cast<const unsigned char*>(message), size) != 1) {
    return std::string();
  }
  // A DER signature on P-256 varies in length, as its two integers do; the second call sets n to
  // the real length and the spare bytes are cut off.
  sig.resize(n);
  return sig;
}

bool RandomVersionKey(BYTE key[SafeEditFormat::kVersionKeySize]) {
  return RAND_bytes(key, static_cast<int>(SafeEditFormat::kVersionKeySize)) == 1;
}

std::string SignModule(const std::string& privateKeyPem, const std::string& content, ULONGLONG version) {
  SafeEditFormat::Trailer existing;
  // A second trailer would make the first one part of the signed content.
  if (SafeEditFormat::ParseTrailer(content, &existing)) return std::string();
  BYTE versionKey[SafeEditFormat::kVersionKeySize];
  if (!RandomVersionKey(versionKey)) return std::string();
  const SafeEditFormat::VersionBlock block = SafeEditFormat::EncodeVersion(version, versionKey);
  const auto message = SafeEditFormat::SignedMessage(block.data(), SafeEditFormat::Sha256(content.data(), content.size()));
  const std::string signature = Sign(privateKeyPem, message.data(), message.size());
  if (signature.empty()) return std::string();
  // The content stays unchanged in front, so ParseTrailer's contentLength marks off the same bytes
  // that were hashed here.
  return content + SafeEditFormat::BuildTrailer(block, signature);
}

}  // namespace SafeEditSigning
