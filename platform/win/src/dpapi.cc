/*
 * Encrypts and decrypts blobs with AES-256-GCM under a per-user key kept in a file.
 * CryptProtectData writes the magic, a fresh nonce, the ciphertext and the tag into one block;
 * CryptUnprotectData checks the length and magic, then takes the same layout apart. Both get the
 * key from UserKey, which creates the file on first use, and both wipe their copy after the cipher
 * has run. Losing the key file makes the existing blobs unreadable.
 */
#include "win/dpapi.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "win/shell_folders.h"

namespace {

constexpr char kMagic[4] = {'C', 'D', 'P', '1'};
constexpr size_t kKey = 32, kNonce = 12, kTag = 16;
std::mutex g_keyMutex;

// Continues after short reads and interrupted calls; end of file before n bytes is a failure.
bool ReadAll(int fd, BYTE* p, size_t n) {
  size_t off = 0;
  while (off < n) {
    ssize_t r = read(fd, p + off, n - off);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    off += static_cast<size_t>(r);
  }
  return true;
}

// Loads the user's key, making it when there is none. Two processes making it
// at once agree: the key file is created exclusively and written before it is
// linked into place.
bool UserKey(BYTE key[kKey]) {
  // The temporary file's name differs only by process id, so this lock keeps two threads of one
  // process from writing the same one.
  std::lock_guard<std::mutex> l(g_keyMutex);
  std::string dir = SpecialFolderPath(CSIDL_APPDATA) + "/cirrola";
  std::string path = dir + "/dpapi.key";
  // A pass that finds no key creates one and loops, so the key returned is the one read from the
  // linked file, whichever process made it.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      bool ok = ReadAll(fd, key, kKey);
      close(fd);
      if (ok) return true;
      // A key file cut short is never overwritten: its data would be lost.
      return false;
    }
    if (errno != ENOENT) return false;
    std::string cur;
    // Creates the folder one level at a time: "/a/b" makes "/a", then "/a/b". Starting at 1 skips
    // the leading slash, and levels that exist are accepted.
    for (size_t i = 1; i <= dir.size(); ++i) {
      if (i == dir.size() || dir[i] == '/') {
        cur = dir.substr(0, i);
        if (mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
      }
    }
    std::string tmp = path + ".tmp." + std::to_string(getpid());
    int w = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (w < 0) return false;
    BYTE fresh[kKey];
    // The key must be complete and flushed before link() makes it visible under its final name.
    bool ok = RAND_bytes(fresh, kKey) == 1 && write(w, fresh, kKey) == static_cast<ssize_t>(kKey) &&
              fsync(w) == 0;
    close(w);
    // link() fails when another process won the race; then its key is read.
    if (ok) link(tmp.c_str(), path.c_str());
    unlink(tmp.c_str());
    if (!ok) return false;
  }
  return false;
}

// Lets a caller set the last error and return FALSE in one statement.
bool Fail(DWORD err) {
  SetLastError(err);
  return false;
}

}  // namespace

BOOL CryptProtectData(const DATA_BLOB* in, LPCWSTR, const DATA_BLOB* entropy, void*, void*, DWORD,
                      DATA_BLOB* out) {
  if (!in || !out || (!in->pbData && in->cbData)) return Fail(ERROR_INVALID_PARAMETER);
  BYTE key[kKey];
  if (!UserKey(key)) return Fail(ERROR_ACCESS_DENIED);
  // GCM ciphertext is as long as its plaintext, so 10 bytes of input give 4 + 12 + 10 + 16 = 42.
  size_t total = sizeof kMagic + kNonce + in->cbData + kTag;
  auto* blob = static_cast<BYTE*>(std::malloc(total));
  if (!blob) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  std::memcpy(blob, kMagic, sizeof kMagic);
  BYTE* nonce = blob + sizeof kMagic;
  BYTE* ct = nonce + kNonce;
  bool ok = RAND_bytes(nonce, kNonce) == 1;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  ok = ok && ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce) == 1;
  // A null output buffer makes this additional authenticated data: the entropy is not stored in
  // the blob, but decryption must supply the same bytes or the tag check fails.
  if (ok && entropy && entropy->cbData) {
    ok = EVP_EncryptUpdate(ctx, nullptr, &len, entropy->pbData, static_cast<int>(entropy->cbData)) == 1;
  }
  ok = ok && EVP_EncryptUpdate(ctx, ct, &len, in->pbData, static_cast<int>(in->cbData)) == 1;
  ok = ok && EVP_EncryptFinal_ex(ctx, ct + len, &len) == 1;
  // The tag exists only after EncryptFinal; it goes right behind the ciphertext.
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTag, ct + in->cbData) == 1;
  EVP_CIPHER_CTX_free(ctx);
  OPENSSL_cleanse(key, kKey);
  if (!ok) {
    std::free(blob);
    return Fail(ERROR_INVALID_DATA);
  }
  out->cbData = static_cast<DWORD>(total);
  out->pbData = blob;
  return TRUE;
}

BOOL CryptUnprotectData(const DATA_BLOB* in, LPWSTR* description, const DATA_BLOB* entropy, void*,
                        void*, DWORD, DATA_BLOB* out) {
  if (description) *description = nullptr;
  if (!in || !out || !in->pbData) return Fail(ERROR_INVALID_PARAMETER);
  // The minimum of 32 bytes also keeps the subtraction for ctLen from wrapping.
  if (in->cbData < sizeof kMagic + kNonce + kTag || std::memcmp(in->pbData, kMagic, sizeof kMagic) != 0) {
    return Fail(ERROR_INVALID_DATA);
  }
  BYTE key[kKey];
  if (!UserKey(key)) return Fail(ERROR_ACCESS_DENIED);
  const BYTE* nonce = in->pbData + sizeof kMagic;
  const BYTE* ct = nonce + kNonce;
  size_t ctLen = in->cbData - sizeof kMagic - kNonce - kTag;
  // malloc(0) may return null, which would make an empty plaintext look like a lack of memory.
  auto* plain = static_cast<BYTE*>(std::malloc(ctLen ? ctLen : 1));
  if (!plain) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce) == 1;
  if (ok && entropy && entropy->cbData) {
    ok = EVP_DecryptUpdate(ctx, nullptr, &len, entropy->pbData, static_cast<int>(entropy->cbData)) == 1;
  }
  ok = ok && EVP_DecryptUpdate(ctx, plain, &len, ct, static_cast<int>(ctLen)) == 1;
  // The expected tag has to be set before DecryptFinal, which does the comparison.
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTag, const_cast<BYTE*>(ct + ctLen)) == 1;
  ok = ok && EVP_DecryptFinal_ex(ctx, plain + len, &len) == 1;
  EVP_CIPHER_CTX_free(ctx);
  OPENSSL_cleanse(key, kKey);
  if (!ok) {
    // DecryptUpdate writes plaintext before the tag is verified, so rejected output is wiped
    // before it is freed.
    OPENSSL_cleanse(plain, ctLen);
    std::free(plain);
    return Fail(ERROR_INVALID_DATA);
  }
  out->cbData = static_cast<DWORD>(ctLen);
  out->pbData = plain;
  return TRUE;
}

