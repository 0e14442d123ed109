// Ids, hexadecimal text, the bracketed list text and the two digests (checked
// against OpenSSL's for every padding boundary and many splits).
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "corekit/records/digest.h"
#include "corekit/records/ids.h"
#include "corekit/util/format.h"
#include "win/guid.h"

namespace {

// Exercises fixed-width binary ids, their hex and bracketed text forms, and the incremental MD5
// and SHA-1 routines. Each test builds its own buffers and shares no state, and several plant
// marker bytes just past the expected width so that an overlong read or write shows. The digest
// tests pass data through Md5Pieces or ShaPieces in chunks of a chosen size and compare the
// result, as text, with OpensslDigest. Hex is a separate formatter, so digest results do not
// depend on the ByteToString under test.
std::string Hex(const unsigned char* p, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

std::string Utf8(const COVStringW& s) { return s.ToUtf8(); }

// The predicate takes a bare pointer and no length, so width records how many bytes it has to look
// at.
struct IdKind {
  const char* name;
  size_t width;
  bool (*valid)(const BYTE*);
};
// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const IdKind& c, std::ostream* os) { *os << c.name; }


class IdValidity : public ::testing::TestWithParam<IdKind> {};

TEST_P(IdValidity, ZeroIsInvalidAndAnyByteMakesValid) {
  const IdKind& k = GetParam();
  std::vector<BYTE> v(k.width + 4, 0);
  v[k.width] = 0xff;  // beyond the kind: not read
  EXPECT_FALSE(k.valid(v.data()));
  // Setting only the last byte, then only the first, catches a predicate that stops short or skips
  // the start.
  v[k.width - 1] = 1;
  EXPECT_TRUE(k.valid(v.data()));
  v[k.width - 1] = 0;
  v[0] = 0x80;
  EXPECT_TRUE(k.valid(v.data()));
}

// The names become test name suffixes, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, IdValidity,
                         ::testing::Values(IdKind{"file_id", 36, Kore::IsFileIdValid},
                                           IdKind{"folder_key", 16, Kore::IsFolderIdValid},
                                           IdKind{"md5", 16, Kore::IsMd5Valid},
                                           IdKind{"sha", 20, Kore::IsShaValid},
                                           IdKind{"note_id", 40, Kore::IsNoteIdValid}),
                         [](const ::testing::TestParamInfo<IdKind>& i) { return std::string(i.param.name); });

TEST(Ids, CopyResetCompare) {
  BYTE src[40], dst[40];
  // The source bytes are 1 to 40, none of them zero, so a cleared byte can't be mistaken for a
  // copied one.
  for (int i = 0; i < 40; ++i) src[i] = static_cast<BYTE>(i + 1);
  std::memset(dst, 0xee, sizeof dst);
  Kore::CopyFileId(dst, src);
  EXPECT_TRUE(Kore::IsFileIdEqual(dst, src));
  // The marker survives at index 36, so exactly bytes 0 to 35 were written.
  EXPECT_EQ(dst[36], 0xee);
  Kore::ResetFileId(dst);
  EXPECT_FALSE(Kore::IsFileIdValid(dst));
  Kore::CopyFolderKey(dst, src, 3);  // length not used: 16 bytes
  EXPECT_TRUE(Kore::IsFolderIdEqual(dst, src));
  // ResetFileId cleared this byte and the source holds 17 here, so a zero shows that the key copy
  // ended at 16 bytes.
  EXPECT_EQ(dst[16], 0);
  Kore::CopySha(dst, src);
  EXPECT_TRUE(Kore::IsShaEqual(dst, src));
  Kore::ResetSha(dst);
  Kore::CopyMd5(dst, src);
  EXPECT_TRUE(Kore::IsMd5Equal(dst, src));
  // ResetSha cleared 20 bytes and CopyMd5 refilled 16. Bytes 16 to 19 are still zero against 17 to
  // 20 in the source, so the MD5 comparison holds and the SHA one must not.
  EXPECT_FALSE(Kore::IsShaEqual(dst, src));
  Kore::CopyNoteKey(dst, src);
  EXPECT_EQ(std::memcmp(dst, src, 40), 0);

  HashVal<36> id;
  id.data[0] = 9;
  // A null source clears the destination; the 9 stored before makes that visible.
  Kore::CopyFileId(id, nullptr);
  EXPECT_TRUE(id.IsZero());
  HashVal<16> key;
  Kore::CopyFolderKey(key, src);
  EXPECT_EQ(std::memcmp(key.data, src, 16), 0);
  Kore::CopyFolderKey(key, nullptr);
  EXPECT_TRUE(key.IsZero());
}

TEST(Ids, CopyFileIdFromAnUnreadableSourceDoesNotFault) {
  const long page = sysconf(_SC_PAGESIZE);
  void* mem = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  BYTE* base = static_cast<BYTE*>(mem);
  ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
  BYTE* src = base + page - 10;  // 10 readable bytes, then an unreadable page
  std::memset(src, 0x5a, 10);
  BYTE dst[36];
  std::memset(dst, 0x11, sizeof dst);
  // The 36-byte copy crosses into the protected page after 10 bytes. What was readable arrives,
  // and the remaining 26 bytes keep their old 0x11.
  Kore::CopyFileId(dst, src);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(dst[i], 0x5a) << i;
  for (int i = 10; i < 36; ++i) EXPECT_EQ(dst[i], 0x11) << i;
  Kore::CopyFileId(dst, base + page);  // nothing readable
  // Still the value from the previous call, since this one had nothing to copy.
  EXPECT_EQ(dst[0], 0x5a);
  munmap(mem, 2 * page);
}

TEST(Ids, WidenAndNarrow) {
  BYTE key[16];
  for (int i = 0; i < 16; ++i) key[i] = static_cast<BYTE>(0xf0 + i);
  HashVal<36> id = Kore::FolderKeyToFileId(key);
  EXPECT_EQ(std::memcmp(id.data, key, 16), 0);
  // Widening pads the 16-byte key with 20 zero bytes; narrowing takes the first 16 back, so the
  // round trip loses nothing.
  for (int i = 16; i < 36; ++i) EXPECT_EQ(id.data[i], 0);
  HashVal<16> back = Kore::FileIdToFolderKey(id.data);
  EXPECT_EQ(back, HashVal<16>(key));
}

TEST(Ids, HashValOrderIsUnsignedBytewise) {
  HashVal<16> a, b;
  a.data[0] = 0x7f;
  b.data[0] = 0x80;
  // As signed chars 0x80 would be -128 and sort before 0x7f, which would reverse this result.
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
  b.data[0] = 0x7f;
  EXPECT_TRUE(a == b);
  b.data[15] = 1;
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(a != b);
}

struct HexCase {
  const char* name;
  std::vector<BYTE> bytes;
  const char* text;
};
void PrintTo(const HexCase& c, std::ostream* os) { *os << c.name; }


class HexPrint : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexPrint, LowerCaseAndBack) {
  const HexCase& c = GetParam();
  EXPECT_EQ(Utf8(Kore::ByteToString(c.bytes.data(), static_cast<int>(c.bytes.size()))), c.text);
  std::vector<BYTE> back(c.bytes.size());
  // The count is in bytes, not characters: "00ab0f" is parsed with 3. The empty case passes 0 and
  // must still report success.
  EXPECT_EQ(Kore::StringToByte(COVStringW(UTF8, c.text), back.data(), static_cast<int>(back.size())), 1);
  EXPECT_EQ(back, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HexPrint,
    ::testing::Values(HexCase{"mixed", {0x00, 0xAB, 0x0F}, "00ab0f"},
                      HexCase{"all_ff", std::vector<BYTE>(20, 0xff), "ffffffffffffffffffffffffffffffffffffffff"},
                      HexCase{"all_zero", std::vector<BYTE>(16, 0), "00000000000000000000000000000000"},
                      HexCase{"empty", {}, ""}),
    [](const ::testing::TestParamInfo<HexCase>& i) { return std::string(i.param.name); });

TEST(Hex, DigestTexts) {
  BYTE ff[20], zero[16] = {};
  std::memset(ff, 0xff, sizeof ff);
  EXPECT_EQ(Utf8(Kore::Sha2String(ff)), std::string(40, 'f'));
  EXPECT_EQ(Utf8(Kore::Md52String(zero)), std::string(32, '0'));
  EXPECT_EQ(Utf8(Kore::Md52String(nullptr)), "");
  HashVal<16> h;
  h.data[15] = 0xA5;
  EXPECT_EQ(Utf8(Kore::ToString(h)), std::string(30, '0') + "a5");
  HashVal<20> s;
  s.data[0] = 0x0c;
  EXPECT_EQ(Utf8(Kore::ToString(s)), "0c" + std::string(38, '0'));
  EXPECT_EQ(Utf8(Kore::ByteToString(ff, 0)), "");
  EXPECT_EQ(Utf8(Kore::ByteToString(ff, -1)), "");
}

// n is the number of bytes asked for, and result is the expected return value.
struct ParseCase {
  const char* text;
  int n;
  int result;
};

TEST(Hex, ParseRefusals) {
  // The text must hold exactly two hex digits for each byte: "0AB" has 3 characters where 4 are
  // needed, and "abcd" has 4 where 2 are. "0G" and "zz00" have the right length but bad digits.
  // Upper case is accepted.
  const ParseCase cases[] = {{"00AB0f", 3, 1}, {"0AB", 2, 0}, {"0G", 1, 0}, {"", 0, 1}, {"abcd", 1, 0}, {"zz00", 2, 0}};
  for (const ParseCase& c : cases) {
    BYTE out[4] = {};
    EXPECT_EQ(Kore::StringToByte(COVStringW(UTF8, c.text), out, c.n), c.result) << c.text;
  }
  BYTE out[3];
  ASSERT_EQ(Kore::StringToByte(u"00AB0f", out, 3), 1);
  EXPECT_EQ(out[1], 0xAB);
}

TEST(Ids, NoteIdToStdStringKeepsZeroBytes) {
  HashVal<40> id;
  std::string s = Kore::NoteIdToStdString(id);
  EXPECT_EQ(s.size(), 40u);
  EXPECT_EQ(s, std::string(40, '\0'));
  std::memcpy(id.data, "abc", 3);
  // The explicit length 4 keeps the trailing zero in the expected string; without it the literal
  // would end at "abc".
  EXPECT_EQ(Kore::NoteIdToStdString(id).substr(0, 4), std::string("abc\0", 4));
}

TEST(Ids, UniqueIdIsRegistryFormAndNew) {
  COVStringW a = Kore::GetUniqueId(), b = Kore::GetUniqueId();
  // 32 hex digits, 4 hyphens and 2 braces make 38 characters. The first hyphen follows the brace
  // and 8 digits, at index 9.
  ASSERT_EQ(a.GetLength(), 38);
  EXPECT_EQ(a[0], u'{');
  EXPECT_EQ(a[37], u'}');
  EXPECT_EQ(a[9], u'-');
  EXPECT_NE(a, b);
  GUID g;
  EXPECT_TRUE(GuidFromString(a.ToUtf8().c_str(), &g));
}

TEST(Ids, FileTimeEquality) {
  FILETIME a{1, 2}, b{1, 2}, c{1, 3};
  // The qualified call makes sure that Kore's own comparison is the one tested.
  EXPECT_TRUE(Kore::operator==(a, b));
  EXPECT_FALSE(Kore::operator==(a, c));
}

TEST(BracketList, EncodeStripsAndDecodeNests) {
  std::vector<COVStringW> items = {u"a", u"[b]", u"c[d]e", u"[[x]]"};
  COVStringW out(u"pre");
  // Brackets are stripped from both ends of an item, however many there are, so "[[x]]" is written
  // as "[x]", while the inner pair of "c[d]e" stays. The text is appended after "pre", and the
  // items themselves are changed, as the check of items[1] shows.
  Kore::EncodeVectorToString(items, out);
  EXPECT_EQ(Utf8(out), "pre[a][b][c[d]e][x]");
  EXPECT_EQ(Utf8(items[1]), "b");
  std::vector<COVStringW> none;
  COVStringW same(u"s");
  Kore::EncodeVectorToString(none, same);
  EXPECT_EQ(Utf8(same), "s");

  std::vector<COVStringW> dec = {u"keep"};
  // Items are added after "keep". Text outside brackets is skipped, a nested pair stays inside its
  // item, and "[]" gives an empty item.
  Kore::DecodeStringToVector(dec, u"x[a][b[c]]y[]");
  ASSERT_EQ(dec.size(), 4u);
  EXPECT_EQ(Utf8(dec[1]), "a");
  EXPECT_EQ(Utf8(dec[2]), "b[c]");
  EXPECT_EQ(Utf8(dec[3]), "");
  std::vector<COVStringW> odd;
  // Each later pair only moves the depth from -2 to -1 and back, so 0 is never reached.
  Kore::DecodeStringToVector(odd, u"]][a][b]");  // depth -2: nothing until back at 0
  EXPECT_TRUE(odd.empty());
  std::vector<COVStringW> back;
  Kore::DecodeStringToVector(back, out);
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(Utf8(back[2]), "c[d]e");
}

std::string OpensslDigest(const EVP_MD* md, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, md, nullptr);
  return Hex(out, n);
}

// piece must not be 0, or the loop would never advance. The last chunk is cut to what is left, and
// empty data goes from init to finish without a process call.
std::string Md5Pieces(const std::string& data, size_t piece) {
  md5_context c;
  md5_init(&c);
  for (size_t at = 0; at < data.size(); at += piece) {
    size_t n = std::min(piece, data.size() - at);
    md5_process(&c, reinterpret_cast<const unsigned char*>(data.data() + at), static_cast<unsigned>(n));
  }
  unsigned char d[16];
  md5_finish(&c, d);
  return Hex(d, 16);
}

// Works like Md5Pieces, but sha_final takes the output first and the context second, the reverse
// of md5_finish.
std::string ShaPieces(const std::string& data, size_t piece) {
  sha_context c;
  sha_init(&c);
  for (size_t at = 0; at < data.size(); at += piece) {
    size_t n = std::min(piece, data.size() - at);
    sha_update(&c, reinterpret_cast<const unsigned char*>(data.data() + at), static_cast<int>(n));
  }
  unsigned char d[20];
  sha_final(d, &c);
  return Hex(d, 20);
}

// Fixed answers that don't rely on OpenSSL, so an error common to both sides of the other
// comparisons would still show here.
TEST(Digests, KnownAnswers) {
  EXPECT_EQ(Md5Pieces("", 1), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Pieces("abc", 3), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(ShaPieces("", 1), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(ShaPieces("abc", 3), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Digests, MatchOpensslAtEveryBoundaryAndSplit) {
  // Padding needs one marker byte and an 8-byte length within 64-byte blocks. A 55-byte tail just
  // fits (55 + 1 + 8 = 64) and 56 needs another block; 119 and 120 repeat this one block later.
  const size_t lengths[] = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 4097};
  // Sizes around 64 and 128 leave partly filled buffers between calls, while 100000 exceeds every
  // length and gives a single call.
  const size_t pieces[] = {1, 7, 63, 64, 65, 127, 128, 200, 100000};
  for (size_t len : lengths) {
    std::string data(len, '\0');
    // The pattern repeats only after 256 bytes, so neighbouring 64-byte blocks differ and a block
    // repeated or taken out of order changes the digest.
    for (size_t i = 0; i < len; ++i) data[i] = static_cast<char>((i * 131 + 7) & 0xff);
    const std::string md5 = OpensslDigest(EVP_md5(), data);
    const std::string sha = OpensslDigest(EVP_sha1(), data);
    for (size_t piece : pieces) {
      EXPECT_EQ(Md5Pieces(data, piece), md5) << "len " << len << " piece " << piece;
      EXPECT_EQ(ShaPieces(data, piece), sha) << "len " << len << " piece " << piece;
    }
  }
}

TEST(Digests, MixedSplitsMatch) {
  std::string data(3000, 'q');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  // 3 + 61 fills a block exactly, 64 then arrives on an empty buffer, and 1 + 130 leaves 3 bytes
  // over. One round is 1152 bytes, so the third round ends with its 500 cut to 44.
  const size_t splits[] = {3, 61, 64, 1, 130, 66, 127, 200, 500};
  md5_context c;
  md5_init(&c);
  sha_context s;
  sha_init(&s);
  size_t at = 0;
  for (size_t i = 0; at < data.size(); ++i) {
    size_t n = std::min(splits[i % 9], data.size() - at);
    md5_process(&c, reinterpret_cast<const unsigned char*>(data.data() + at), static_cast<unsigned>(n));
    sha_update(&s, reinterpret_cast<const unsigned char*>(data.data() + at), static_cast<int>(n));
    at += n;
  }
  unsigned char d[16], e[20];
  md5_finish(&c, d);
  sha_final(e, &s);
  EXPECT_EQ(Hex(d, 16), OpensslDigest(EVP_md5(), data));
  EXPECT_EQ(Hex(e, 20), OpensslDigest(EVP_sha1(), data));
}

TEST(Digests, CountsCarryIntoTheHighWord) {
  md5_context c;
  md5_init(&c);
  c.count[0] = 0xffffffc0u;  // as after 4 GiB less 64 bytes
  unsigned char block[65] = {};
  // 0xffffffc0 + 64 wraps the low word to 0 and carries 1. The next 65 bytes must not carry again.
  md5_process(&c, block, 64);
  md5_process(&c, block, 65);
  EXPECT_EQ(c.count[1], 1u);
  sha_context s;
  sha_init(&s);
  // This counter is in bits, so a single byte adds 8 and wraps it to 0.
  s.bits[0] = 0xfffffff8u;
  sha_update(&s, block, 1);
  EXPECT_EQ(s.bits[0], 0u);
  EXPECT_EQ(s.bits[1], 1u);
}

}  // namespace
