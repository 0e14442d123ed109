// Byte images of _FileEntry and the entry arrays: the layout at its fixed
// offsets, byte-for-byte round trips, and refusal of short or corrupt images.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "corekit/records/file_entry.h"
#include "corekit/records/file_entry_array.h"
#include "mainstay/OVData.h"

namespace {

// Owns the single reference that CreateOVBuffer hands out and gives it back in the destructor. Use
// it as a local and don't copy it: a copy would hold the same p, and both destructors would
// release it.
struct Buffer {
  IOVBuffer* p = nullptr;
  Buffer() { Util::Data::CreateOVBuffer(&p); }
  ~Buffer() { p->Release(); }
  // The length comes from GetSize, not from a terminator, so zero bytes inside an image survive
  // into the string.
  std::string bytes() { return std::string(reinterpret_cast<const char*>(p->GetData()), p->GetSize()); }
  void set(const std::string& s) { p->SetData(s.data(), static_cast<UINT>(s.size())); }
};

// Puts a little-endian value together byte by byte, so neither the alignment of off nor the host's
// byte order matters. The unsigned char step stops a byte such as 0xef from being sign-extended
// over the higher bytes. The final cast restores the sign: fe followed by seven ff bytes reads as
// -2 for int64_t. The caller must keep off + sizeof(T) within the string.
template <typename T>
T At(const std::string& s, size_t off) {
  uint64_t v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(s[off + i])) << (8 * i);
  return static_cast<T>(v);
}

// Fills the image fields with values that differ from each other as far as possible, so two
// swapped fields show up. The byte runs don't overlap: 0x10 to 0x33, 0x60 to 0x6f, 0x80 to 0x8f,
// 0xa0 to 0xaf and 0xc0 to 0xd3. Negative numbers and 0xdeadbeef exercise the sign and the top
// bit. strNote and strAlbum stay empty so that zero counts occur between other texts. The offsets
// and corruptions below depend on these text lengths; change them together.
_FileEntry Sample() {
  _FileEntry e;
  for (int i = 0; i < 36; ++i) e.cFileId.data[i] = static_cast<BYTE>(0x10 + i);
  for (int i = 0; i < 16; ++i) {
    e.cParentFolderKey.data[i] = static_cast<BYTE>(0x60 + i);
    e.cGrandParentFolderKey.data[i] = static_cast<BYTE>(0x80 + i);
    e.cMd5.data[i] = static_cast<BYTE>(0xa0 + i);
  }
  for (int i = 0; i < 20; ++i) e.cSha.data[i] = static_cast<BYTE>(0xc0 + i);
  e.ftCreate = 0x0102030405060708LL;
  e.ftModify = -2;
  e.nVersion = 0xdeadbeef;
  e.nDiffVersion = 11;
  e.nSize = 12;
  e.nCurSize = 13;
  e.nAttribute = 14;
  e.ftCurrentVersion = 15;
  e.ftLatestVersion = 16;
  e.appId = 17;
  e.nOperateType = 18;
  e.nStarFlag = 19;
  e.bFolder = 0;
  e.strName = u"名前.txt";
  e.strNote = u"";
  e.appName = u"app\U0001F600";  // outside the BMP: two code units
  e.ftFileAttrTime = 20;
  e.ftPhotoTime = 21;
  e.nGroupID = -22;
  e.nLongitude = 23;
  e.nLatitude = -24;
  e.ftStarTime = 25;
  e.nLIBID = 26;
  e.nLongTime = 27;
  e.strSinger = u"singer";
  e.strAlbum = u"";
  e.strVideoThumbUrl = u"http://thumb";
  return e;
}

// With extended false the comparison ends at ftFileAttrTime, the last field of the base image. The
// rest exists only in the extended one, so a base decode can't have filled it.
void ExpectSameImageFields(const _FileEntry& a, const _FileEntry& b, bool extended) {
  EXPECT_EQ(a.cFileId, b.cFileId);
  EXPECT_EQ(a.cParentFolderKey, b.cParentFolderKey);
  EXPECT_EQ(a.cGrandParentFolderKey, b.cGrandParentFolderKey);
  EXPECT_EQ(a.ftCreate, b.ftCreate);
  EXPECT_EQ(a.ftModify, b.ftModify);
  EXPECT_EQ(a.nVersion, b.nVersion);
  EXPECT_EQ(a.nDiffVersion, b.nDiffVersion);
  EXPECT_EQ(a.nSize, b.nSize);
  EXPECT_EQ(a.nCurSize, b.nCurSize);
  EXPECT_EQ(a.nAttribute, b.nAttribute);
  EXPECT_EQ(a.ftCurrentVersion, b.ftCurrentVersion);
  EXPECT_EQ(a.ftLatestVersion, b.ftLatestVersion);
  EXPECT_EQ(a.cMd5, b.cMd5);
  EXPECT_EQ(a.cSha, b.cSha);
  EXPECT_EQ(a.appId, b.appId);
  EXPECT_EQ(a.nOperateType, b.nOperateType);
  EXPECT_EQ(a.nStarFlag, b.nStarFlag);
  EXPECT_EQ(a.bFolder, b.bFolder);
  EXPECT_EQ(a.strName, b.strName);
  EXPECT_EQ(a.strNote, b.strNote);
  EXPECT_EQ(a.appName, b.appName);
  EXPECT_EQ(a.ftFileAttrTime, b.ftFileAttrTime);
  if (!extended) return;
  EXPECT_EQ(a.ftPhotoTime, b.ftPhotoTime);
  EXPECT_EQ(a.nGroupID, b.nGroupID);
  EXPECT_EQ(a.nLongitude, b.nLongitude);
  EXPECT_EQ(a.nLatitude, b.nLatitude);
  EXPECT_EQ(a.ftStarTime, b.ftStarTime);
  EXPECT_EQ(a.nLIBID, b.nLIBID);
  EXPECT_EQ(a.nLongTime, b.nLongTime);
  EXPECT_EQ(a.strSinger, b.strSinger);
  EXPECT_EQ(a.strAlbum, b.strAlbum);
  EXPECT_EQ(a.strVideoThumbUrl, b.strVideoThumbUrl);
}

// The extended image adds 64 bytes: five 8-byte numbers, one of 4, one of 8 and three 4-byte text
// counts, so 208 + 64 = 272. The second encode into base gives 208 + 2 * 5 = 218, which also shows
// that encoding replaces what the buffer held instead of appending.
TEST(FileEntryImage, EmptyTextsGiveTheFixedSizes) {
  _FileEntry e;
  Buffer base, ex;
  ASSERT_EQ(e.EncodeToOVBuffer(base.p), 1);
  ASSERT_EQ(e.EncodeToOVBufferEx(ex.p), 1);
  EXPECT_EQ(base.p->GetSize(), 208u);
  EXPECT_EQ(ex.p->GetSize(), 272u);
  e.strName = u"abcde";
  ASSERT_EQ(e.EncodeToOVBuffer(base.p), 1);
  EXPECT_EQ(base.p->GetSize(), 218u);
}

TEST(FileEntryImage, LayoutAtItsOffsets) {
  const _FileEntry e = Sample();
  Buffer b;
  ASSERT_EQ(e.EncodeToOVBufferEx(b.p), 1);
  const std::string s = b.bytes();
  // Counts are in UTF-16 code units, two bytes each, in image order: name, note, app name, singer,
  // album, thumb URL. They add up to 29, so this image has 272 + 58 = 330 bytes.
  const size_t L1 = 6, L2 = 0, L3 = 5, L4 = 6, L5 = 0, L6 = 12;
  ASSERT_EQ(s.size(), 272 + 2 * (L1 + L2 + L3 + L4 + L5 + L6));
  EXPECT_EQ(s.substr(0, 36), std::string(reinterpret_cast<const char*>(e.cFileId.data), 36));
  EXPECT_EQ(static_cast<unsigned char>(s[36]), 0x60);
  EXPECT_EQ(static_cast<unsigned char>(s[52]), 0x80);
  EXPECT_EQ(At<int64_t>(s, 68), e.ftCreate);
  EXPECT_EQ(static_cast<unsigned char>(s[68]), 0x08);  // little-endian
  EXPECT_EQ(At<int64_t>(s, 76), -2);
  EXPECT_EQ(At<uint32_t>(s, 84), 0xdeadbeefu);
  EXPECT_EQ(At<int64_t>(s, 88), 11);
  EXPECT_EQ(At<int64_t>(s, 96), 12);
  EXPECT_EQ(At<int64_t>(s, 104), 13);
  EXPECT_EQ(At<int64_t>(s, 112), 14);
  EXPECT_EQ(At<int64_t>(s, 120), 15);
  EXPECT_EQ(At<int64_t>(s, 128), 16);
  EXPECT_EQ(static_cast<unsigned char>(s[136]), 0xa0);
  EXPECT_EQ(static_cast<unsigned char>(s[152]), 0xc0);
  EXPECT_EQ(At<uint32_t>(s, 172), 17u);
  EXPECT_EQ(At<uint32_t>(s, 176), 18u);
  EXPECT_EQ(At<uint32_t>(s, 180), 19u);
  EXPECT_EQ(At<int32_t>(s, 184), 0);
  EXPECT_EQ(At<int32_t>(s, 188), static_cast<int32_t>(L1));
  EXPECT_EQ(At<uint16_t>(s, 192), 0x540d);  // '名'
  // From here on offsets move with the texts before them. The name's characters start at 192, so
  // the note's count is at 192 + 12 = 204 and, the note being empty, the app name's count at 208.
  const size_t noteAt = 192 + 2 * L1;
  EXPECT_EQ(At<int32_t>(s, noteAt), 0);
  const size_t appAt = 196 + 2 * (L1 + L2);
  EXPECT_EQ(At<int32_t>(s, appAt), static_cast<int32_t>(L3));
  // Skips the 4-byte count and the three units of "app" (6 bytes) to reach the first half of
  // U+1F600.
  EXPECT_EQ(At<uint16_t>(s, appAt + 4 + 6), 0xD83D);  // high surrogate
  // B is where the base image ends, here 208 + 22 = 230. The last base field therefore sits at B -
  // 8, and the extended fields are counted from B.
  const size_t B = 208 + 2 * (L1 + L2 + L3);
  EXPECT_EQ(At<int64_t>(s, B - 8), 20);
  EXPECT_EQ(At<int64_t>(s, B), 21);
  EXPECT_EQ(At<int64_t>(s, B + 8), -22);
  EXPECT_EQ(At<int64_t>(s, B + 16), 23);
  EXPECT_EQ(At<int64_t>(s, B + 24), -24);
  EXPECT_EQ(At<int64_t>(s, B + 32), 25);
  EXPECT_EQ(At<int32_t>(s, B + 40), 26);
  EXPECT_EQ(At<int64_t>(s, B + 44), 27);
  EXPECT_EQ(At<int32_t>(s, B + 52), static_cast<int32_t>(L4));
  EXPECT_EQ(At<int32_t>(s, B + 56 + 2 * L4), 0);
  EXPECT_EQ(At<int32_t>(s, B + 60 + 2 * (L4 + L5)), static_cast<int32_t>(L6));

  // The extended image begins with the base image.
  Buffer base;
  // This shared front is what lets the base decoder read an extended image.
  ASSERT_EQ(e.EncodeToOVBuffer(base.p), 1);
  EXPECT_EQ(s.substr(0, B), base.bytes());
}

struct RoundTrip {
  const char* name;
  bool extended;
};
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }


class FileEntryRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Encodes, decodes and encodes again. Comparing the two images catches an encoded field that the
// decoder drops or alters even if ExpectSameImageFields doesn't list it.
TEST_P(FileEntryRoundTrip, ByteForByte) {
  const bool ex = GetParam().extended;
  const _FileEntry e = Sample();
  Buffer b1, b2;
  ASSERT_EQ(ex ? e.EncodeToOVBufferEx(b1.p) : e.EncodeToOVBuffer(b1.p), 1);
  _FileEntry d;
  ASSERT_EQ(ex ? d.DecodeFromBSTREx(b1.p) : d.DecodeFromBSTR(b1.p), 1);
  ExpectSameImageFields(e, d, ex);
  ASSERT_EQ(ex ? d.EncodeToOVBufferEx(b2.p) : d.EncodeToOVBuffer(b2.p), 1);
  EXPECT_EQ(b1.bytes(), b2.bytes());
}

// Test name suffixes may hold only letters, digits and underscores, which also binds the names in
// kCorruptions.
INSTANTIATE_TEST_SUITE_P(Images, FileEntryRoundTrip,
                         ::testing::Values(RoundTrip{"base", false}, RoundTrip{"extended", true}),
                         [](const ::testing::TestParamInfo<RoundTrip>& i) { return std::string(i.param.name); });

TEST(FileEntryImage, BaseDecodeKeepsFieldsTheImageLacks) {
  const _FileEntry e = Sample();
  Buffer b;
  ASSERT_EQ(e.EncodeToOVBuffer(b.p), 1);
  _FileEntry d;
  d.strSinger = u"kept";
  d.nLIBID = 8;
  ASSERT_EQ(d.DecodeFromBSTR(b.p), 1);
  EXPECT_EQ(d.strSinger, u"kept");
  EXPECT_EQ(d.nLIBID, 8);
}

// The base decoder accepts bytes after its own part, while the extended decoder refuses a single
// trailing byte (trailing_byte_extended below).
TEST(FileEntryImage, BaseDecoderReadsTheFrontOfAnExtendedImage) {
  const _FileEntry e = Sample();
  Buffer b;
  ASSERT_EQ(e.EncodeToOVBufferEx(b.p), 1);
  _FileEntry d;
  ASSERT_EQ(d.DecodeFromBSTR(b.p), 1);
  ExpectSameImageFields(e, d, false);
  EXPECT_EQ(d.nLIBID, 0);
}

TEST(FileEntryImage, NullBuffers) {
  _FileEntry e;
  EXPECT_EQ(e.EncodeToOVBuffer(nullptr), 0);
  EXPECT_EQ(e.EncodeToOVBufferEx(nullptr), 0);
  EXPECT_EQ(e.DecodeFromBSTR(nullptr), 0);
  EXPECT_EQ(e.DecodeFromBSTREx(nullptr), 0);
}

struct Corruption {
  const char* name;
  bool extended;
  // Changes a valid image of Sample().
  std::string (*mutate)(std::string);
};
void PrintTo(const Corruption& c, std::ostream* os) { *os << c.name; }


// Writes v little-endian, the reverse of At. Going through uint32_t keeps the shifts free of sign
// effects: -5 becomes fb ff ff ff. The string must already reach off + 4.
void PutI32(std::string& s, size_t off, int32_t v) {
  for (int i = 0; i < 4; ++i) s[off + i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
}

// Offsets follow from Sample(): its base image has 208 + 2 * 11 = 230 bytes. The name count is at
// 188, the singer count at 230 + 52 = 282 and the album count, after six singer units, at 230 + 56
// + 12 = 298. Twice 0x7fffffff doesn't fit a signed 32-bit integer, so that case also probes how
// the byte length is computed.
const Corruption kCorruptions[] = {
    {"empty_base", false, [](std::string) { return std::string(); }},
    {"fixed_part_cut_base", false, [](std::string s) { return s.substr(0, 100); }},
    {"last_byte_missing_base", false, [](std::string s) { return s.substr(0, 208 + 2 * 11 - 1); }},
    {"name_count_negative_base", false, [](std::string s) { PutI32(s, 188, -1); return s; }},
    {"name_count_too_large_base", false, [](std::string s) { PutI32(s, 188, 0x7fffffff); return s; }},
    {"empty_extended", true, [](std::string) { return std::string(); }},
    {"only_base_part_extended", true, [](std::string s) { return s.substr(0, 208 + 2 * 11); }},
    {"last_byte_missing_extended", true, [](std::string s) { return s.substr(0, s.size() - 1); }},
    {"trailing_byte_extended", true, [](std::string s) { return s + "x"; }},
    {"singer_count_too_large_extended", true,
     [](std::string s) { PutI32(s, 208 + 2 * 11 + 52, 1000); return s; }},
    {"album_count_negative_extended", true,
     [](std::string s) { PutI32(s, 208 + 2 * 11 + 56 + 12, -5); return s; }},
};

class FileEntryCorrupt : public ::testing::TestWithParam<Corruption> {};

// Decoding is all or nothing. The id and nSize lie before the name count in the image, so a
// decoder that stored fields while reading would already have changed them when it met a bad
// count.
TEST_P(FileEntryCorrupt, IsRefusedAndTheEntryUntouched) {
  const Corruption& c = GetParam();
  const _FileEntry e = Sample();
  Buffer good, bad;
  ASSERT_EQ(c.extended ? e.EncodeToOVBufferEx(good.p) : e.EncodeToOVBuffer(good.p), 1);
  bad.set(c.mutate(good.bytes()));
  _FileEntry d;
  d.strName = u"before";
  d.nSize = 42;
  EXPECT_EQ(c.extended ? d.DecodeFromBSTREx(bad.p) : d.DecodeFromBSTR(bad.p), 0);
  EXPECT_EQ(d.strName, u"before");
  EXPECT_EQ(d.nSize, 42);
  EXPECT_TRUE(d.cFileId.IsZero());
}

INSTANTIATE_TEST_SUITE_P(Images, FileEntryCorrupt, ::testing::ValuesIn(kCorruptions),
                         [](const ::testing::TestParamInfo<Corruption>& i) { return std::string(i.param.name); });

struct Array {
  IOVArray* p = nullptr;
  Array() { Util::Data::CreateOVArray(&p); }
  ~Array() { p->Release(); }
};

// The array starts with a string, so 1 + 3 items remain after encoding, and decoding yields three
// entries because it skips the string. The vector starts with five entries to show that old ones
// don't survive. Items carry the extended image, hence the full comparison.
TEST(FileEntryArray, EncodeAppendsAndDecodeReplaces) {
  std::vector<_FileEntry> in(3, Sample());
  in[1].strName = u"second";
  in[2].bFolder = 1;
  Array a;
  a.p->AppendString(u"not a buffer");  // left out when decoding
  ASSERT_EQ(Kore::EncodeFileEntryArray(in, a.p), 1);
  EXPECT_EQ(a.p->GetCount(), 4u);
  std::vector<_FileEntry> out(5);
  ASSERT_EQ(Kore::DecodeFileEntryArray(a.p, out), 1);
  ASSERT_EQ(out.size(), 3u);
  for (size_t i = 0; i < 3; ++i) ExpectSameImageFields(in[i], out[i], true);
  EXPECT_EQ(out[1].strName, u"second");
}

// No items is a success with an empty result, not a failure.
TEST(FileEntryArray, EmptyArrayEmptiesTheVector) {
  Array a;
  std::vector<_FileEntry> out(2);
  ASSERT_EQ(Kore::DecodeFileEntryArray(a.p, out), 1);
  EXPECT_TRUE(out.empty());
}

TEST(FileEntryArray, NullArrayAndCorruptItem) {
  std::vector<_FileEntry> v(1);
  EXPECT_EQ(Kore::EncodeFileEntryArray(v, nullptr), 0);
  EXPECT_EQ(Kore::DecodeFileEntryArray(nullptr, v), 0);
  EXPECT_EQ(v.size(), 1u);

  Array a;
  ASSERT_EQ(Kore::EncodeFileEntryArray(v, a.p), 1);
  Buffer bad;
  // Ten bytes can't hold the fixed part. The item before it is valid, so this shows that entries
  // decoded before the failure don't reach out.
  bad.set(std::string(10, '\0'));
  a.p->Append(bad.p);
  std::vector<_FileEntry> out(2);
  EXPECT_EQ(Kore::DecodeFileEntryArray(a.p, out), 0);
  EXPECT_EQ(out.size(), 2u);  // untouched
}

// Two empty versions don't count as equal; a match needs text on both sides.
TEST(FileEntryArray, IsVersionEqual) {
  EXPECT_EQ(Kore::IsVersionEqual(COVBSTR(), COVBSTR()), 0);
  EXPECT_EQ(Kore::IsVersionEqual(COVBSTR(u"1"), COVBSTR()), 0);
  EXPECT_EQ(Kore::IsVersionEqual(COVBSTR(u"1.2"), COVBSTR(u"1.2")), 1);
  EXPECT_EQ(Kore::IsVersionEqual(COVBSTR(u"1.2"), COVBSTR(u"1.3")), 0);
  Kore::CheckStatInfo(nullptr);
}

}  // namespace
