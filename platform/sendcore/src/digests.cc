/*
 * Feeds the same bytes to an OpenSSL SHA-1 context and an MD5 context, hands back both raw
 * digests, and turns raw bytes into hex text.
 */
#include "digests.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace sendcore {

void FileDigests::CtxFree::operator()(evp_md_ctx_st* ctx) const { EVP_MD_CTX_free(ctx); }

FileDigests::FileDigests() : sha1_(EVP_MD_CTX_new()), md5_(EVP_MD_CTX_new()) {
  if (!sha1_ || !md5_ || EVP_DigestInit_ex(sha1_.get(), EVP_sha1(), nullptr) != 1 ||
      EVP_DigestInit_ex(md5_.get(), EVP_md5(), nullptr) != 1) {
    throw std::runtime_error("digest set-up failed");
  }
}

FileDigests::~FileDigests() = default;

void FileDigests::Update(const void* data, size_t size) {
  EVP_DigestUpdate(sha1_.get(), data, size);
  EVP_DigestUpdate(md5_.get(), data, size);
}

std::vector<std::string> FileDigests::Finish() {
  std::vector<std::string> out;
  // This order fixes the result's order: index 0 is SHA-1, index 1 is MD5.
  for (EVP_MD_CTX* ctx : {sha1_.get(), md5_.get()}) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    out.emplace_back(reinterpret_cast<const char*>(digest), length);
  }
  return out;
}

std::string LowerHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // As unsigned char, bytes above 0x7f cannot give a negative index into kDigits. Byte 0xAF splits
  // into 10 and 15 and gives "af".
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

}  // namespace sendcore
