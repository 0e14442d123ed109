// The module file's format without a display: the version keystream and
// block, versions, the signature trailer, the signature over the block and
// the file, the creation record's bytes, and what the reader and the binding
// make of files that are no module file at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "czlogin/pwdedit/ks_safe_edit.h"
#include "czlogin/pwdedit/module_format.h"
#include "czlogin/pwdedit/module_signature.h"
#include "czlogin/pwdedit/module_signing.h"
#include "czlogin/pwdedit/safe_edit_binding.h"
#include "czlogin/pwdedit/win_window.h"
#include "hostile_files.h"
#include "mainstay/OVLog.h"
#include "temp_folder.h"

namespace {

using SafeEditFormat::kBlockSize;
using SafeEditFormat::kVersionKeySize;

std::vector<BYTE> Hex(const std::string& hex) {
  std::vector<BYTE> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<BYTE>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string ToHex(const BYTE* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

std::string Keystream(const std::vector<BYTE>& key, size_t n) {
  std::vector<BYTE> out(n);
  SafeEditFormat::VersionKeystream(key.data(), out.data(), n);
  return ToHex(out.data(), n);
}

// Textbook RC4 (swap by a temporary, output j from 0), only to show that the
// version keystream is another one.
std::string TextbookRc4(const std::vector<BYTE>& key, size_t n) {
  BYTE s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<BYTE>(i);
  unsigned j = 0;
  for (unsigned i = 0; i < 256; ++i) {
    j = (j + s[i] + key[i % key.size()]) & 0xFF;
    std::swap(s[i], s[j]);
  }
  unsigned i = 0;
  j = 0;
  std::vector<BYTE> out(n);
  for (size_t k = 0; k < n; ++k) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    out[k] = s[(s[i] + s[j]) & 0xFF];
  }
  return ToHex(out.data(), n);
}

// Vectors worked out from the description of the keystream (exchange by three
// exclusive-or assignments; output with the schedule's j, i from 1). The
// "selfx" key exchanges S[1] with itself in the schedule (j = 0x10 + 1 + 0xF0
// = 1 at i = 1), which sets S[1] to 0; the "noselfx" key never exchanges an
// element with itself, so only the carried j tells it from textbook RC4.
TEST(VersionKeystream, MatchesTheDescribedAlgorithmNotTextbookRc4) {
  struct Case {
    const char* name;
    const char* key;
    const char* stream;
    const char* textbook;
  } cases[] = {
      {"zero", "00000000000000000000000000000000", "819192e578de3fa200f3733ca8769291",
       "de188941a3375d3a8a061e67576e926d"},
      {"seq", "000102030405060708090a0b0c0d0e0f", "e08645f2c03ff708c8efe61ff30e4ff5",
       "e99c40f947e219cc06db97c60edd2a4f"},
      {"selfx", "10f00000000000000000000000000000", "344068a75f3f7f1a4b155ea64c2ad7d3",
       "2df7062fc22e5b9f29dde7e940eb070e"},
      {"ff", "ffffffffffffffffffffffffffffffff", "c10f08fd96aee4331900a7b75e375fc7",
       "6d252f2470531bb0394b93b4c46fdd9c"},
      {"noselfx", "025a5a5a5a5a5a5a5a5a5a5a5a5a5a5a", "13bec0544cb0215d", "cb8382a9af4ca523"},
  };
  for (const Case& c : cases) {
    const std::vector<BYTE> key = Hex(c.key);
    const size_t n = std::strlen(c.stream) / 2;
    EXPECT_EQ(Keystream(key, n), c.stream) << c.name;
    // The reference really is textbook RC4 (the all-zero key's published
    // stream), and the version keystream differs from it.
    EXPECT_EQ(TextbookRc4(key, n), c.textbook) << c.name;
    EXPECT_NE(Keystream(key, n), TextbookRc4(key, n)) << c.name;
  }
}

TEST(VersionBlock, DecodesTheScrambledVersionAndEncodesItBack) {
  // Key material 20..2f, version 1.2.3.4, worked out from the rule by a
  // separate reference implementation of its description.
  const std::vector<BYTE> block = Hex("2021b222233a24256226270828291c2a2b192c2d162e2f8a");
  ASSERT_EQ(block.size(), kBlockSize);
  EXPECT_EQ(SafeEditFormat::DecodeVersion(block.data()), 0x0001000200030004ULL);
  const std::vector<BYTE> key = Hex("202122232425262728292a2b2c2d2e2f");
  const SafeEditFormat::VersionBlock encoded = SafeEditFormat::EncodeVersion(0x0001000200030004ULL, key.data());
  EXPECT_EQ(ToHex(encoded.data(), kBlockSize), ToHex(block.data(), kBlockSize));
  // A different key scrambles differently but decodes to the same version.
  BYTE other[kVersionKeySize];
  ASSERT_TRUE(SafeEditSigning::RandomVersionKey(other));
  for (ULONGLONG v : {0ULL, 1ULL, 0x0001000000000000ULL, ~0ULL}) {
    const SafeEditFormat::VersionBlock b = SafeEditFormat::EncodeVersion(v, other);
    EXPECT_EQ(SafeEditFormat::DecodeVersion(b.data()), v);
  }
}

TEST(Version, ParsesDottedAndNumberForms) {
  struct Case {
    const char* text;
    bool ok;
    ULONGLONG value;
  } cases[] = {
      {"1.0.0.0", true, 0x0001000000000000ULL}, {"65535.1.2.3", true, 0xFFFF000100020003ULL},
      {"0.0.0.0", true, 0},                     {"12", true, 12},
      {"0x10", true, 16},                       {"1.0.0", false, 0},
      {"1.0.0.0.0", false, 0},                  {"65536.0.0.0", false, 0},
      {"a.b.c.d", false, 0},                    {"", false, 0},
      {"1..0.0", false, 0},                     {"-1", false, 0},
      {"1.0.0.0x", false, 0},
  };
  for (const Case& c : cases) {
    ULONGLONG v = 0;
    EXPECT_EQ(SafeEditFormat::ParseVersion(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  EXPECT_EQ(SafeEditFormat::FormatVersion(0xFFFF000100020003ULL), "65535.1.2.3");
}

TEST(Trailer, RoundTripsAndRefusesWhatDoesNotFit) {
  SafeEditFormat::VersionBlock block{};
  for (size_t i = 0; i < kBlockSize; ++i) block[i] = static_cast<BYTE>(i * 7);
  const std::string content = std::string("\x7f" "ELF", 4) + std::string(1000, 'c');
  const std::string signature(71, 's');
  const std::string file = content + SafeEditFormat::BuildTrailer(block, signature);
  SafeEditFormat::Trailer t;
  ASSERT_TRUE(SafeEditFormat::ParseTrailer(file, &t));
  EXPECT_EQ(t.contentLength, content.size());
  EXPECT_EQ(t.block, block);
  EXPECT_EQ(t.signature, signature);

  SafeEditFormat::Trailer none;
  EXPECT_FALSE(SafeEditFormat::ParseTrailer(content, &none)) << "no trailer";
  EXPECT_FALSE(SafeEditFormat::ParseTrailer(file.substr(0, file.size() - 1), &none)) << "cut short";
  std::string badMagic = file;
  badMagic.back() = 'X';
  EXPECT_FALSE(SafeEditFormat::ParseTrailer(badMagic, &none));
  std::string tooLong = file;
  tooLong[tooLong.size() - 12 + 3] = 0x7F;  // total far beyond the file
  EXPECT_FALSE(SafeEditFormat::ParseTrailer(tooLong, &none));
  std::string badLength = file;
  badLength[content.size() + kBlockSize] = 72;  // n no longer matches the total
  EXPECT_FALSE(SafeEditFormat::ParseTrailer(badLength, &none));
}

class Signature : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = SafeEditSigning::GenerateKeyPem();
    ASSERT_FALSE(key_.empty());
    point_ = SafeEditSigning::PublicPointOfKey(key_);
    ASSERT_EQ(point_.size(), SafeEditFormat::kPublicKeySize);
    for (size_t i = 0; i < kBlockSize; ++i) block_[i] = static_cast<BYTE>(0xA0 + i);
    digest_ = SafeEditFormat::Sha256("module", 6);
    const auto m = SafeEditFormat::SignedMessage(block_.data(), digest_);
    sig_ = SafeEditSigning::Sign(key_, m.data(), m.size());
    ASSERT_FALSE(sig_.empty());
  }
  bool Verify(const std::string& point, const SafeEditFormat::VersionBlock& block,
              const SafeEditFormat::Digest& digest, const std::string& sig) {
    return SafeEditFormat::VerifyModuleSignature(reinterpret_cast<const BYTE*>(point.data()), point.size(),
                                                 block.data(), digest, reinterpret_cast<const BYTE*>(sig.data()),
                                                 sig.size());
  }
  std::string key_, point_, sig_;
  SafeEditFormat::VersionBlock block_{};
  SafeEditFormat::Digest digest_{};
};

TEST_F(Signature, VerifiesOnlyTheSignedBlockAndFileWithTheSignersKey) {
  EXPECT_TRUE(Verify(point_, block_, digest_, sig_));
  SafeEditFormat::VersionBlock otherBlock = block_;
  otherBlock[23] ^= 1;  // the version byte of the last triple
  EXPECT_FALSE(Verify(point_, otherBlock, digest_, sig_)) << "a changed version";
  SafeEditFormat::Digest otherDigest = digest_;
  otherDigest[0] ^= 0x80;
  EXPECT_FALSE(Verify(point_, block_, otherDigest, sig_)) << "another file";
  const std::string otherPoint = SafeEditSigning::PublicPointOfKey(SafeEditSigning::GenerateKeyPem());
  EXPECT_FALSE(Verify(otherPoint, block_, digest_, sig_)) << "another signer";
  std::string flipped = sig_;
  flipped[flipped.size() / 2] ^= 1;
  EXPECT_FALSE(Verify(point_, block_, digest_, flipped));
  EXPECT_FALSE(Verify(point_, block_, digest_, sig_.substr(0, sig_.size() - 1)));
  EXPECT_FALSE(Verify(point_, block_, digest_, std::string()));
  EXPECT_FALSE(Verify(point_.substr(0, 64), block_, digest_, sig_)) << "a key cut short";
  std::string offCurve = point_;
  offCurve[64] ^= 1;  // Y no longer on the curve
  EXPECT_FALSE(Verify(offCurve, block_, digest_, sig_));
}

TEST_F(Signature, SignModuleAppendsAVerifiableTrailerOnce) {
  const std::string content = std::string("\x7f" "ELF", 4) + std::string(4096, '\x01');
  const std::string signedFile = SafeEditSigning::SignModule(key_, content, 0x0002000000000000ULL);
  ASSERT_FALSE(signedFile.empty());
  SafeEditFormat::Trailer t;
  ASSERT_TRUE(SafeEditFormat::ParseTrailer(signedFile, &t));
  EXPECT_EQ(t.contentLength, content.size());
  EXPECT_EQ(SafeEditFormat::DecodeVersion(t.block.data()), 0x0002000000000000ULL);
  EXPECT_LE(t.signature.size(), kKSMaxSignatureLength);
  EXPECT_TRUE(Verify(point_, t.block, SafeEditFormat::Sha256(content.data(), content.size()), t.signature));
  EXPECT_TRUE(SafeEditSigning::SignModule(key_, signedFile, 1).empty()) << "signed already";
  EXPECT_TRUE(SafeEditSigning::SignModule("not a key", content, 1).empty());
}

// The creation record as the module reads it: the fields at their offsets
// (handles and addresses 8 bytes wide), little-endian.
TEST(CreationRecord, HoldsTheFieldsAtTheirOffsets) {
  const HWND parent = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234567));
  const KSSafeEditCreateParam p = CSafeEditModuleBinding::MakeCreateParam(parent);
  const BYTE* b = reinterpret_cast<const BYTE*>(&p);
  auto u32 = [b](size_t o) { return static_cast<uint32_t>(b[o] | b[o + 1] << 8 | b[o + 2] << 16 | b[o + 3] << 24); };
  auto u64 = [&](size_t o) { return static_cast<uint64_t>(u32(o)) | static_cast<uint64_t>(u32(o + 4)) << 32; };
  EXPECT_EQ(u64(0), 0x1234567u);
  EXPECT_EQ(u64(8), reinterpret_cast<uintptr_t>(&PwdWin::LoadLibraryA));
  EXPECT_EQ(u64(16), reinterpret_cast<uintptr_t>(&PwdWin::SendMessageA));
  EXPECT_EQ(u32(24), 5u);
  EXPECT_EQ(u32(28), 5u);
  EXPECT_EQ(u32(32), 160u);
  EXPECT_EQ(u32(36), 16u);
  EXPECT_EQ(b[40] | b[41] << 8, 0x25CF);
  EXPECT_EQ(b[42] | b[43] << 8, 0);
  EXPECT_EQ(u32(44), 0x00D8E9ECu);
  EXPECT_EQ(u32(48), 0x00FFFFFFu);
  // The font record.
  EXPECT_EQ(u32(52), 16u) << "lfHeight at 96 DPI";
  for (size_t o : {56, 60, 64}) EXPECT_EQ(u32(o), 0u);
  EXPECT_EQ(u32(68), 400u);
  const BYTE bytes[8] = {0, 0, 0, 0, 6, 0, 5, 0};
  EXPECT_EQ(std::memcmp(b + 72, bytes, 8), 0);
  const char16_t face[] = u"Tahoma";
  EXPECT_EQ(std::memcmp(b + 80, face, sizeof face), 0);
  for (size_t o = 80 + sizeof face; o < 144; ++o) EXPECT_EQ(b[o], 0) << o;
  EXPECT_EQ(sizeof p, 144u);
}

TEST(Binding, MinimumVersionComesFromTheBuildSetting) {
  ULONGLONG v = 0;
  ASSERT_TRUE(SafeEditFormat::ParseVersion(PWDEDIT_BUILD_MIN_VERSION, &v));
  EXPECT_EQ(SafeEditBinding::MinimumModuleVersion(), v);
  SafeEditBinding::SetMinimumVersionForTesting(7);
  EXPECT_EQ(SafeEditBinding::MinimumModuleVersion(), 7u);
  SafeEditBinding::SetMinimumVersionForTesting(0);
  EXPECT_EQ(SafeEditBinding::MinimumModuleVersion(), v);
}

// A folder of the test's own, removed at the end.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = cirrola_testing::MakeTempFolder("pwdedit-files-");
    // Others may pass (pwdtest::AsUser), not list or write.
    ASSERT_EQ(chmod(dir_.c_str(), 0711), 0);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string dir_;
};

using ModuleFile = TempFolder;

// Only a regular file within the bound is read; everything else is refused
// at once: nothing is waited on, nothing read without end, nothing thrown.
TEST_F(ModuleFile, OnlyABoundedRegularFileIsRead) {
  for (const auto& kind : pwdtest::HostileFiles()) {
    SCOPED_TRACE(kind.name);
    const std::string path = dir_ + "/" + kind.name;
    ASSERT_TRUE(kind.make(path));
    std::string bytes = "before";
    bool read = false;
    const bool hung = pwdtest::HungOnFifo(path, [&] {
      pwdtest::AsUser(kind, [&] {
        try {
          read = SafeEditFormat::ReadFile(path, &bytes);
        } catch (const std::exception& e) {
          ADD_FAILURE() << "threw " << e.what();
        }
      });
    });
    EXPECT_FALSE(hung) << "the read waited for a writer";
    EXPECT_EQ(read, kind.readable);
    const std::string expected = kind.readable ? "" : "before";
    EXPECT_TRUE(bytes == expected) << "a refused read leaves the bytes alone; got " << bytes.size() << " bytes";
  }
}

TEST_F(ModuleFile, TheBoundIsTheLargestFileTaken) {
  const std::string path = dir_ + "/KSSafeEdit.dat";
  std::ofstream(path, std::ios::binary) << std::string(100, 'm');
  std::string bytes;
  EXPECT_TRUE(SafeEditFormat::ReadFile(path, &bytes, 100));
  EXPECT_EQ(bytes, std::string(100, 'm'));
  EXPECT_FALSE(SafeEditFormat::ReadFile(path, &bytes, 99));
  // A file whose size says 0 is read to its end, within the bound too.
  std::string maps;
  ASSERT_TRUE(SafeEditFormat::ReadFile("/proc/self/maps", &maps));
  EXPECT_NE(maps.find("[stack]"), std::string::npos);
  EXPECT_FALSE(SafeEditFormat::ReadFile("/proc/self/maps", &maps, 16));
}

// The binding meets the same files where the module belongs: each is the
// refusal of a bad module (E_FAIL, nothing held, the log line), never a
// crash or a hang.
class HostileModule : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    SafeEditBinding::SetModuleFolderForTesting(dir_);
    // The binding logs on the thread that loads, maybe as another user.
    ASSERT_EQ(mkdir((dir_ + "/log").c_str(), 0700), 0);
    ASSERT_EQ(chmod((dir_ + "/log").c_str(), 0777), 0);
    OVLog::SetLogFile(dir_ + "/log/binding.zlg");
  }
  void TearDown() override {
    OVLog::SetLogFile("");
    SafeEditBinding::SetModuleFolderForTesting("");
    TempFolder::TearDown();
  }
  std::string Log() {
    OVLog::FlushLog();
    std::ifstream in(dir_ + "/log/binding.zlg");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(HostileModule, IsRefusedWithItsLogLine) {
  for (const auto& kind : pwdtest::HostileFiles()) {
    SCOPED_TRACE(kind.name);
    const std::string path = dir_ + "/KSSafeEdit.dat";
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    ASSERT_TRUE(kind.make(path));
    CSafeEditModuleBinding binding;
    HRESULT result = S_OK;
    const bool hung = pwdtest::HungOnFifo(path, [&] {
      pwdtest::AsUser(kind, [&] {
        try {
          result = binding.LoadSafeEditModule(nullptr);
        } catch (const std::exception& e) {
          ADD_FAILURE() << "threw " << e.what();
        }
      });
    });
    EXPECT_FALSE(hung) << "the load waited for a writer";
    EXPECT_EQ(result, E_FAIL);
    // An empty file is read, and has no signature; the others do not load.
    const SafeEditLoadStatus status = kind.readable ? SafeEditLoadStatus::kUnsigned : SafeEditLoadStatus::kNoFile;
    EXPECT_EQ(binding.LastStatus(), status);
    EXPECT_EQ(binding.Module(), nullptr);
    EXPECT_EQ(binding.ModuleHandle(), nullptr);
    const std::string line = std::string("secure edit module refused: ") + SafeEditLoadStatusName(status);
    EXPECT_NE(Log().find(line), std::string::npos) << Log();
    std::filesystem::remove(dir_ + "/log/binding.zlg", ec);
  }
}

}  // namespace
