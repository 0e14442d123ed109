/*
 * Computes test data from a formula in which each byte depends only on its offset, so any range
 * can be made, written or hashed without the rest. Files and pattern digests are built in 1 MiB
 * pieces, which keeps memory small for large sizes and gives the same bytes as one long call.
 * Digests of files and of the pattern pass through the same hex(), so their strings compare
 * directly.
 */
#include "sample_files.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "temp_folder.h"

namespace fetchtest {
namespace {

std::string hex(const unsigned char* md, unsigned len) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    // High half first: byte 0x3f becomes "3f".
    out += digits[md[i] >> 4];
    out += digits[md[i] & 15];
  }
  return out;
}

std::string digestPattern(const EVP_MD* type, uint64_t size) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, type, nullptr);
  const uint64_t chunk = 1 << 20;
  for (uint64_t at = 0; at < size; at += chunk) {
    // The last piece is what remains: 2621440 bytes go as 1048576, 1048576 and 524288. Size 0
    // skips the loop and gives the digest of empty input.
    std::string part = patternBytes(at, std::min(chunk, size - at));
    EVP_DigestUpdate(ctx, part.data(), part.size());
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  return hex(md, len);
}

}  // namespace

uint8_t patternByte(uint64_t i) {
  // The unsigned product wraps modulo 2^64, which is well defined, and the cast keeps the low
  // eight bits. Byte 0 is 0 and byte 1 is 0xCB; the i >> 12 term changes every 4096 bytes.
  uint64_t x = i * 0x9E3779B97F4A7C15ull;
  return static_cast<uint8_t>((x >> 29) ^ (i >> 12));
}

std::string patternBytes(uint64_t offset, uint64_t length) {
  std::string out(length, '\0');
  for (uint64_t k = 0; k < length; ++k) out[k] = static_cast<char>(patternByte(offset + k));
  return out;
}

void makePatternFile(const std::string& path, uint64_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  const uint64_t chunk = 1 << 20;
  for (uint64_t at = 0; at < size; at += chunk) {
    std::string part = patternBytes(at, std::min(chunk, size - at));
    // A short write counts as a failure too, so a file is either complete or reported by the
    // throw.
    if (::write(fd, part.data(), part.size()) != static_cast<ssize_t>(part.size())) {
      ::close(fd);
      throw std::runtime_error("cannot write " + path);
    }
  }
  ::close(fd);
}

std::string sha256OfFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::vector<unsigned char> buf(1 << 20);
  ssize_t n;
  while ((n = ::read(fd, buf.data(), buf.size())) > 0) EVP_DigestUpdate(ctx, buf.data(), static_cast<size_t>(n));
  ::close(fd);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  return hex(md, len);
}

std::string sha256OfPattern(uint64_t size) { return digestPattern(EVP_sha256(), size); }
std::string sha1OfPattern(uint64_t size) { return digestPattern(EVP_sha1(), size); }

std::string makeTempDir(const std::string& tag) {
  return cirrola_testing::MakeTempFolder("fetchkit-" + tag + "-");
}

void removeTree(const std::string& path) {
  // With an error_code, a failed removal is ignored instead of thrown, which matters to
  // destructors that call this.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// -1 tells a missing file from an empty one, which gives 0.
int64_t fileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

}  // namespace fetchtest
