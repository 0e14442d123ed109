// SHA-1 and MD5 of one byte stream, computed together in one pass.
// Thread ownership: one thread at a time.
#ifndef SENDCORE_SRC_DIGESTS_H_
#define SENDCORE_SRC_DIGESTS_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct evp_md_ctx_st;

namespace sendcore {

class FileDigests {
 public:
  FileDigests();
  ~FileDigests();
  FileDigests(const FileDigests&) = delete;
  FileDigests& operator=(const FileDigests&) = delete;

  void Update(const void* data, size_t size);
  // SHA-1 (20 bytes) then MD5 (16 bytes), raw. Call once.
  std::vector<std::string> Finish();

 private:
  struct CtxFree {
    void operator()(evp_md_ctx_st* ctx) const;
  };
  std::unique_ptr<evp_md_ctx_st, CtxFree> sha1_;
  std::unique_ptr<evp_md_ctx_st, CtxFree> md5_;
};

std::string LowerHex(const std::string& bytes);

}  // namespace sendcore

#endif  // SENDCORE_SRC_DIGESTS_H_
