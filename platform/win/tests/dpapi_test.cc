/*
 * Tests that protected data comes back intact and that altered or foreign data is refused. Input
 * blobs point into the memory of strings, while output blobs are allocated by the calls and
 * released with LocalFree. The key file lies in the configuration directory below root_, so a test
 * can switch to another user's key by changing XDG_CONFIG_HOME.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "test_env.h"
#include "win/dpapi.h"

namespace {

class Dpapi : public TempXdg {
 protected:
  // Borrows the string's bytes without a copy, so the blob is valid only as long as the string;
  // the const_cast is needed because pbData is not const.
  static DATA_BLOB Blob(const std::string& s) {
    return DATA_BLOB{static_cast<DWORD>(s.size()), reinterpret_cast<BYTE*>(const_cast<char*>(s.data()))};
  }
  static std::string Text(const DATA_BLOB& b) { return std::string(reinterpret_cast<char*>(b.pbData), b.cbData); }
};

TEST_F(Dpapi, RoundTripsAndHidesTheText) {
  std::string secret = "proxy password ✓";
  DATA_BLOB in = Blob(secret), prot{}, back{};
  ASSERT_TRUE(CryptProtectData(&in, u"ProxyOptionPassword", nullptr, nullptr, nullptr, 0, &prot));
  EXPECT_EQ(Text(prot).find("proxy password"), std::string::npos);
  ASSERT_TRUE(CryptUnprotectData(&prot, nullptr, nullptr, nullptr, nullptr, 0, &back));
  EXPECT_EQ(Text(back), secret);
  LocalFree(back.pbData);
  // Two protections of the same text differ (fresh nonce).
  DATA_BLOB prot2{};
  ASSERT_TRUE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &prot2));
  EXPECT_NE(Text(prot), Text(prot2));
  // The key file is the user's alone.
  struct stat st;
  ASSERT_EQ(stat((root_ + "/config/cirrola/dpapi.key").c_str(), &st), 0);
  // The mask drops the file-type bits and leaves the permissions: read and write for the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  LocalFree(prot.pbData);
  LocalFree(prot2.pbData);
}

TEST_F(Dpapi, ChangedDataWrongEntropyAndPlainTextAreRefused) {
  std::string secret = "s3cret", extra = "entropy";
  DATA_BLOB in = Blob(secret), ent = Blob(extra), prot{}, back{};
  ASSERT_TRUE(CryptProtectData(&in, nullptr, &ent, nullptr, nullptr, 0, &prot));
  // The key is the same, but the entropy given at protection is left out, and that alone must
  // cause refusal.
  EXPECT_FALSE(CryptUnprotectData(&prot, nullptr, nullptr, nullptr, nullptr, 0, &back));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  ASSERT_TRUE(CryptUnprotectData(&prot, nullptr, &ent, nullptr, nullptr, 0, &back));
  EXPECT_EQ(Text(back), secret);
  LocalFree(back.pbData);
  // One flipped bit in the last byte must be enough for refusal, even with the right entropy.
  prot.pbData[prot.cbData - 1] ^= 1;
  EXPECT_FALSE(CryptUnprotectData(&prot, nullptr, &ent, nullptr, nullptr, 0, &back));
  LocalFree(prot.pbData);
  // What earlier installations stored as plain text is not a protected blob.
  DATA_BLOB plain = Blob("plain-password-from-before");
  EXPECT_FALSE(CryptUnprotectData(&plain, nullptr, nullptr, nullptr, nullptr, 0, &back));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  // Empty data protects too.
  DATA_BLOB empty{0, nullptr};
  ASSERT_TRUE(CryptProtectData(&empty, nullptr, nullptr, nullptr, nullptr, 0, &prot));
  ASSERT_TRUE(CryptUnprotectData(&prot, nullptr, nullptr, nullptr, nullptr, 0, &back));
  // The call succeeds with length 0, which keeps empty data distinct from a failure.
  EXPECT_EQ(back.cbData, 0u);
  LocalFree(back.pbData);
  LocalFree(prot.pbData);
}

TEST_F(Dpapi, AnotherUsersKeyCannotRead) {
  std::string secret = "mine";
  DATA_BLOB in = Blob(secret), prot{}, back{};
  ASSERT_TRUE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &prot));
  // Points the configuration directory elsewhere, so the key that protected the data is no longer
  // the one found.
  setenv("XDG_CONFIG_HOME", (root_ + "/other-user").c_str(), 1);
  EXPECT_FALSE(CryptUnprotectData(&prot, nullptr, nullptr, nullptr, nullptr, 0, &back));
  LocalFree(prot.pbData);
}

}  // namespace
