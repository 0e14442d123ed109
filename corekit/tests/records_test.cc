// The shared records: defaults, Reset, copies, comparisons and the
// conversions from the protocol messages (full runtime, and the lite note
// message encoded by protoc itself).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "cirrola_common_message.pb.h"
#include "corekit/records/file_entry.h"
#include "corekit/records/folder_records.h"
#include "corekit/records/group_entry.h"
#include "corekit/records/lite_messages.h"
#include "corekit/records/note_records.h"
#include "corekit/records/transfer_records.h"
#include "temp_folder.h"

namespace {

// Gives a run of differing bytes, so a shifted or shortened copy is noticed. Values wrap at 256
// through the cast. With first 1 and N 40 the bytes are 1 to 40, none of them zero, which matters
// where an all-zero id has a meaning of its own.
template <size_t N>
HashVal<N> Filled(BYTE first, BYTE step = 1) {
  HashVal<N> v;
  for (size_t i = 0; i < N; ++i) v.data[i] = static_cast<BYTE>(first + step * i);
  return v;
}

std::string Bytes(const BYTE* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

TEST(FileEntryTest, DefaultIsResetAndTextsEmpty) {
  _FileEntry e;
  EXPECT_TRUE(e.cFileId.IsZero());
  EXPECT_TRUE(e.cMd5.IsZero());
  EXPECT_EQ(e.bFolder, 0);
  EXPECT_EQ(e.nSize, 0);
  EXPECT_TRUE(e.strName.IsEmpty());
  EXPECT_TRUE(e.strVideoThumbUrl.IsEmpty());
}

// Reset on a file entry leaves the texts alone, unlike Reset on the group, note and transfer
// records below. Code that reuses an entry has to clear or overwrite the texts itself; the
// assignments from protocol messages do so.
TEST(FileEntryTest, ResetKeepsTextsAndZeroesTheRest) {
  _FileEntry e;
  e.cFileId = Filled<36>(1);
  e.nSize = 5;
  e.nLIBID = 3;
  e.strName = u"keep";
  e.strSinger = u"singer";
  e.Reset();
  EXPECT_TRUE(e.cFileId.IsZero());
  EXPECT_EQ(e.nSize, 0);
  EXPECT_EQ(e.nLIBID, 0);
  EXPECT_EQ(e.strName, u"keep");
  EXPECT_EQ(e.strSinger, u"singer");
}

// Covers both ways of copying. The assignment goes over an entry that already has a name, so the
// old text must give way.
TEST(FileEntryTest, CopyTakesEveryField) {
  _FileEntry a;
  a.cFileId = Filled<36>(3);
  a.cParentFolderKey = Filled<16>(7);
  a.strName = u"n";
  a.strNote = u"note";
  a.appName = u"app";
  a.strSinger = u"s";
  a.strAlbum = u"al";
  a.strVideoThumbUrl = u"u";
  a.ftFileAttrTime = 99;
  a.nLongTime = -4;
  _FileEntry b(a);
  EXPECT_EQ(b.cFileId, a.cFileId);
  EXPECT_EQ(b.cParentFolderKey, a.cParentFolderKey);
  EXPECT_EQ(b.strNote, u"note");
  EXPECT_EQ(b.strVideoThumbUrl, u"u");
  EXPECT_EQ(b.ftFileAttrTime, 99);
  _FileEntry c;
  c.strName = u"old";
  c = a;
  EXPECT_EQ(c.strName, u"n");
  EXPECT_EQ(c.nLongTime, -4);
}

// Describes two entries by kind and two id bytes. Byte 0 lies within the 16-byte folder key, byte
// 20 only within the 36-byte file id, so the tails show how much of the id a comparison reads.
struct CompareCase {
  const char* name;
  int folderA, folderB;
  BYTE keyA, keyB;   // first byte
  BYTE tailA, tailB; // byte 20 (beyond a folder key)
  bool equal, less;
};
void PrintTo(const CompareCase& c, std::ostream* os) { *os << c.name; }


class FileEntryCompare : public ::testing::TestWithParam<CompareCase> {};

// Two folders compare by their first 16 bytes, any other pair by all 36. Equality also needs both
// entries to be of the same kind.
TEST_P(FileEntryCompare, FollowsTheKindRules) {
  const CompareCase& c = GetParam();
  _FileEntry a, b;
  a.bFolder = c.folderA;
  b.bFolder = c.folderB;
  a.cFileId.data[0] = c.keyA;
  b.cFileId.data[0] = c.keyB;
  a.cFileId.data[20] = c.tailA;
  b.cFileId.data[20] = c.tailB;
  EXPECT_EQ(a == b, c.equal);
  EXPECT_EQ(a < b, c.less);
}

// In file_never_equals_folder the ids are the same, yet == is false and so is <. Ordered
// containers using < would therefore treat such a file and folder as one key although they aren't
// equal. In unsigned_bytes, 0x80 must sort after 0x7f; read as signed chars it would be -128 and
// come first.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileEntryCompare,
    ::testing::Values(CompareCase{"folders_same_key_other_tail", 1, 1, 5, 5, 1, 2, true, false},
                      CompareCase{"folders_key_order", 1, 1, 4, 5, 9, 0, false, true},
                      CompareCase{"files_differ_in_tail", 0, 0, 5, 5, 1, 2, false, true},
                      CompareCase{"files_equal", 0, 0, 5, 5, 2, 2, true, false},
                      CompareCase{"file_never_equals_folder", 0, 1, 5, 5, 0, 0, false, false},
                      CompareCase{"file_and_folder_by_36_bytes", 1, 0, 5, 5, 0, 1, false, true},
                      CompareCase{"unsigned_bytes", 0, 0, 0x80, 0x7f, 0, 0, false, false}),
    [](const ::testing::TestParamInfo<CompareCase>& i) { return std::string(i.param.name); });

// Each id and number gets a value that can be told from its neighbours, so a message field
// assigned to the wrong member shows up.
TEST(FileEntryConversion, FromFileItem) {
  cirrola::FileItem m;
  m.set_file_id(std::string(36, 'a'));
  m.set_pdir_key(std::string(16, '\x11'));
  m.set_ppdir_key(std::string(16, '\x22'));
  m.set_filename("b\xC3\xA9.txt");
  m.set_file_size(1234);
  m.set_file_cursize(1000);
  m.set_file_md5(std::string(16, '\x33'));
  m.set_file_sha(std::string(20, '\x44'));
  m.set_file_ctime(10);
  m.set_file_mtime(11);
  m.set_file_attr(7);
  m.set_file_version(3);
  m.set_file_attr_mtime(12);
  m.set_appid(9);
  m.set_app_name("app");
  m.set_file_status(2);
  m.set_star_flag(1);
  m.set_diff_version(77);
  m.set_star_time(13);
  cirrola::FileExtInfo* ext = m.mutable_ext_info();
  ext->set_longitude(113.9);
  ext->set_latitude(-22.5);
  ext->set_group_id(-1);
  ext->set_take_time(14);
  ext->set_long_time(15);
  ext->set_singer("s");
  ext->set_album("al");
  ext->set_thumb_url("http://t");

  _FileEntry e;
  // Starts as a folder to prove that assigning a FileItem sets the kind and doesn't just leave the
  // default.
  e.bFolder = 1;
  e = m;
  EXPECT_EQ(e.bFolder, 0);
  EXPECT_EQ(Bytes(e.cFileId.data, 36), std::string(36, 'a'));
  EXPECT_EQ(Bytes(e.cParentFolderKey.data, 16), std::string(16, '\x11'));
  EXPECT_EQ(Bytes(e.cGrandParentFolderKey.data, 16), std::string(16, '\x22'));
  EXPECT_EQ(e.strName, u"bé.txt");
  EXPECT_EQ(e.nSize, 1234);
  EXPECT_EQ(e.nCurSize, 1000);
  EXPECT_EQ(Bytes(e.cMd5.data, 16), std::string(16, '\x33'));
  EXPECT_EQ(Bytes(e.cSha.data, 20), std::string(20, '\x44'));
  EXPECT_EQ(e.ftCreate, 10);
  EXPECT_EQ(e.ftModify, 11);
  EXPECT_EQ(e.nAttribute, 7);
  EXPECT_EQ(e.nVersion, 3u);
  EXPECT_EQ(e.ftFileAttrTime, 12);
  EXPECT_EQ(e.appId, 9u);
  EXPECT_EQ(e.appName, u"app");
  EXPECT_EQ(e.nOperateType, 2u);
  EXPECT_EQ(e.nStarFlag, 1u);
  // The single diff_version of the message fills both ftLatestVersion and nDiffVersion.
  EXPECT_EQ(e.ftLatestVersion, 77);
  EXPECT_EQ(e.nDiffVersion, 77);
  EXPECT_EQ(e.ftStarTime, 13);
  // Degrees are cut toward zero, not rounded down: 113.9 gives 113, and -22.5 gives -22, not -23.
  EXPECT_EQ(e.nLongitude, 113);
  EXPECT_EQ(e.nLatitude, -22);
  EXPECT_EQ(e.nGroupID, -1);
  EXPECT_EQ(e.ftPhotoTime, 14);
  EXPECT_EQ(e.nLongTime, 15);
  EXPECT_EQ(e.strSinger, u"s");
  EXPECT_EQ(e.strAlbum, u"al");
  EXPECT_EQ(e.strVideoThumbUrl, u"http://t");
}

// Assigning a message replaces the whole entry. Reset alone would keep the old name, note and
// singer, so the conversion has to empty the texts too, or a reused entry would show data of
// another file.
TEST(FileEntryConversion, TextsNotInTheMessageAreReset) {
  _FileEntry e;
  e.strName = u"old name";
  e.strNote = u"old note";
  e.strSinger = u"old singer";
  e.nGroupID = 5;
  cirrola::FileItem m;
  m.set_file_size(1);
  e = m;
  EXPECT_TRUE(e.strName.IsEmpty());
  EXPECT_TRUE(e.strNote.IsEmpty());
  EXPECT_TRUE(e.strSinger.IsEmpty());
  EXPECT_EQ(e.nGroupID, 0);  // no ext_info: photo fields stay at their Reset values
  EXPECT_EQ(e.nLongitude, 0);
}

// Coordinates arrive as doubles; the entry keeps whole degrees. One that is
// not a number or beyond int64 reads as absent (0), not as whatever an
// undefined conversion gives.
TEST(FileEntryConversion, CoordinatesAreWholeDegreesOrZero) {
  struct Case {
    double in;
    int64_t out;
  };
  // The two values of size 2^63 pin the limits. -2^63 is INT64_MIN and converts; +2^63 is one more
  // than INT64_MAX and must give 0. INT64_MAX itself has no exact double and rounds up to 2^63, so
  // a check of the form "not greater than INT64_MAX" would let that value through.
  const Case cases[] = {
      {12.9, 12},
      {-12.9, -12},
      {-9223372036854775808.0, INT64_MIN},
      {9223372036854775808.0, 0},
      {1e300, 0},
      {-1e300, 0},
      {std::numeric_limits<double>::infinity(), 0},
      {-std::numeric_limits<double>::infinity(), 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) {
    cirrola::FileItem m;
    m.mutable_ext_info()->set_longitude(c.in);
    m.mutable_ext_info()->set_latitude(c.in);
    _FileEntry e;
    // 77 is neither an expected result nor the default, so a 0 afterwards was really written by
    // the conversion.
    e.nLongitude = e.nLatitude = 77;
    e = m;
    EXPECT_EQ(e.nLongitude, c.out) << c.in;
    EXPECT_EQ(e.nLatitude, c.out) << c.in;
  }
}

// The id is filled beforehand, so the 33 zeros after "abc" show that old bytes don't shine through
// a short value. The 40-byte hash must stop at 16 and not run into the next member.
TEST(FileEntryConversion, ShortIdsAreZeroFilledAndLongOnesCut) {
  cirrola::FileItem m;
  m.set_file_id("abc");
  m.set_file_md5(std::string(40, '\x01'));
  _FileEntry e;
  e.cFileId = Filled<36>(1);
  e = m;
  EXPECT_EQ(Bytes(e.cFileId.data, 36), std::string("abc") + std::string(33, '\0'));
  EXPECT_EQ(Bytes(e.cMd5.data, 16), std::string(16, '\x01'));
}

// A folder's 16-byte key goes to the front of the 36-byte cFileId and the other 20 bytes become
// zero. That is the part two folders are compared by.
TEST(FileEntryConversion, FromDirItem) {
  cirrola::DirItem d;
  d.set_dir_key(std::string(16, '\x5a'));
  d.set_pdir_key(std::string(16, '\x01'));
  d.set_dir_name("folder");
  d.set_dir_ctime(1);
  d.set_dir_mtime(2);
  d.set_dir_status(3);
  d.set_diff_version(4);
  d.set_dir_attr(5);
  _FileEntry e;
  e.appName = u"stale";
  e = d;
  EXPECT_EQ(e.bFolder, 1);
  EXPECT_EQ(Bytes(e.cFileId.data, 36), std::string(16, '\x5a') + std::string(20, '\0'));
  EXPECT_EQ(Bytes(e.cParentFolderKey.data, 16), std::string(16, '\x01'));
  EXPECT_EQ(e.strName, u"folder");
  EXPECT_EQ(e.ftCreate, 1);
  EXPECT_EQ(e.ftModify, 2);
  EXPECT_EQ(e.nOperateType, 3u);
  EXPECT_EQ(e.ftLatestVersion, e.nDiffVersion);
  EXPECT_EQ(e.nDiffVersion, 4);
  EXPECT_EQ(e.nAttribute, 5);
  EXPECT_TRUE(e.appName.IsEmpty());
}

// Reset empties the picture list but keeps its capacity, so a group that is filled again can reuse
// the room.
TEST(GroupEntryTest, CopyAndReset) {
  GroupEntry g;
  EXPECT_EQ(g.nGroupId, 0);
  g.nGroupId = 4;
  g.strGroupName = u"g";
  g.nPicCount = 2;
  g.vecFiles.resize(2);
  g.vecFiles[1].strName = u"pic";
  GroupEntry h(g);
  EXPECT_EQ(h.vecFiles.size(), 2u);
  EXPECT_EQ(h.vecFiles[1].strName, u"pic");
  size_t cap = g.vecFiles.capacity();
  g.Reset();
  EXPECT_EQ(g.nGroupId, 0);
  EXPECT_TRUE(g.strGroupName.IsEmpty());
  EXPECT_TRUE(g.vecFiles.empty());
  EXPECT_EQ(g.vecFiles.capacity(), cap);
}

// nFresh is the exception among the numbers: both construction and Reset set it to 1, not 0.
TEST(NoteRecordsTest, DefaultsAndReset) {
  NoteDataItem n;
  EXPECT_EQ(n.nFresh, 1);
  n.nFresh = 0;
  n.strTitle = u"t";
  n.cNoteId = Filled<40>(1);
  n.Reset();
  EXPECT_EQ(n.nFresh, 1);
  EXPECT_TRUE(n.strTitle.IsEmpty());
  EXPECT_TRUE(n.cNoteId.IsZero());
}

// For two notes with all-zero ids both == and != are false, so neither operator may be written as
// the negation of the other. NoteContentItem has no such rule: two zero ids there are equal.
// Changing the last of the 40 bytes is enough to make ids differ.
TEST(NoteRecordsTest, Comparisons) {
  NoteDataItem a, b;
  EXPECT_FALSE(a == b);  // all-zero ids are never equal
  EXPECT_FALSE(a != b);
  a.cNoteId = Filled<40>(1);
  b.cNoteId = Filled<40>(1);
  EXPECT_TRUE(a == b);
  b.cNoteId.data[39] ^= 1;
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a != b);

  NoteContentItem c, d;
  EXPECT_TRUE(c == d);
  d.cNoteId.data[0] = 1;
  EXPECT_FALSE(c == d);
}

// The cache item holds a data and a content part; moving and resetting must reach both.
TEST(NoteRecordsTest, CacheItemAppliesToBothParts) {
  NoteCacheItem c;
  c.data.strTitle = u"t";
  c.content.strText3 = u"x";
  NoteCacheItem moved(std::move(c));
  EXPECT_EQ(moved.data.strTitle, u"t");
  EXPECT_EQ(moved.content.strText3, u"x");
  moved.Reset();
  EXPECT_TRUE(moved.data.strTitle.IsEmpty());
  EXPECT_TRUE(moved.content.strText3.IsEmpty());
}

// The name takes part in equality, while cFolderKey2 and nValue3 don't. Two records that compare
// equal may thus still hold different data.
TEST(TransferRecordsTest, EqualityAndReset) {
  TransferRecordItem a, b;
  a.cFileId = b.cFileId = Filled<36>(2);
  a.cFolderKey1 = b.cFolderKey1 = Filled<16>(3);
  a.strName = b.strName = u"n";
  a.cFolderKey2 = Filled<16>(9);
  a.nValue3 = 8;
  EXPECT_TRUE(a == b);  // cFolderKey2 and the numbers do not count
  b.strName = u"m";
  EXPECT_FALSE(a == b);
  a.Reset();
  EXPECT_TRUE(a.cFileId.IsZero());
  EXPECT_TRUE(a.strName.IsEmpty());
  EXPECT_EQ(a.nValue3, 0);
}

// Identity is the key plus nValueA; the third constructor argument doesn't count, so a (5) equals
// b (6). The order looks at the key first: c with 0 comes before e with -5 because k1 is less than
// k2. Within one key -1 sorts before 0, which an unsigned comparison would turn round.
TEST(TransferRecordsTest, UploadInfoIdentityAndOrder) {
  UpLoadFileInfo d;
  EXPECT_EQ(d.nValueA, 1);
  EXPECT_EQ(d.nValueB, 0);
  BYTE k1[16] = {1}, k2[16] = {2};
  UpLoadFileInfo a(k1, -1, 5), b(k1, -1, 6), c(k1, 0, 5), e(k2, -5, 0);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == c);
  EXPECT_TRUE(a < c);  // signed comparison of nValueA
  EXPECT_TRUE(c < e);
  EXPECT_FALSE(e < a);
  // A null key pointer is allowed and leaves the key all zero.
  UpLoadFileInfo n(nullptr, 1, 0);
  EXPECT_TRUE(n.cKey.IsZero());
}

TEST(FolderRecordsTest, DirsInfoComparesByKeyOnly) {
  tagDirsInfoItem a, b;
  a.cFolderKey = b.cFolderKey = Filled<16>(1);
  a.nLevel = 3;
  a.strFolderName = u"x";
  EXPECT_TRUE(a == b);
  // Byte 15 is the last of the key and was 16. 0xff must count as 255 for a to be less; as a
  // signed char it would be -1 and reverse the order.
  b.cFolderKey.data[15] = 0xff;
  EXPECT_TRUE(a < b);
  // Self-assignment must leave the text in place, which an operator that empties the target before
  // copying would fail to do.
  a = a;
  EXPECT_EQ(a.strFolderName, u"x");
  a.Reset();
  EXPECT_TRUE(a.strFolderName.IsEmpty());
  EXPECT_EQ(a.nLevel, 0);
}

// Checks only the targets of moves. What a moved-from record still holds isn't promised here, so
// don't read one before giving it new values.
TEST(FolderRecordsTest, VersionsCopyMoveReset) {
  tagFolderVersion f;
  f.strServerVersion = u"v1";
  f.nOldDataComplete = 1;
  tagFolderVersion g(std::move(f));
  EXPECT_EQ(g.strServerVersion, u"v1");
  EXPECT_EQ(g.nOldDataComplete, 1);
  tagLibVersion l;
  EXPECT_EQ(l.nLIBID, 0);
  l.nLIBID = 4;
  l.strServerVersion = u"s";
  tagLibVersion m;
  m = std::move(l);
  EXPECT_EQ(m.nLIBID, 4);
  m.Reset();
  EXPECT_EQ(m.nLIBID, 0);
  EXPECT_TRUE(m.strServerVersion.IsEmpty());
  tagDirsTablesInfo t;
  t.strTableName = u"tbl";
  tagDirsTablesInfo u2 = t;
  EXPECT_EQ(u2.strTableName, u"tbl");
  u2.Reset();
  EXPECT_TRUE(u2.strTableName.IsEmpty());
}

// Moves take texts (and a group's pictures) over: the record made equals a
// copy, and no text is copied, so a vector of records that grows moves them.
static_assert(std::is_nothrow_move_constructible<_FileEntry>::value &&
                  std::is_nothrow_move_assignable<_FileEntry>::value,
              "vector growth must move file entries");
// When a type can be copied and its move constructor may throw, std::vector copies the elements as
// it grows. One new member without a noexcept move would bring that back with no visible error,
// hence the check at compile time.
static_assert(std::is_nothrow_move_constructible<GroupEntry>::value &&
                  std::is_nothrow_move_constructible<NoteDataItem>::value &&
                  std::is_nothrow_move_constructible<NoteContentItem>::value &&
                  std::is_nothrow_move_constructible<NoteCacheItem>::value &&
                  std::is_nothrow_move_constructible<TransferRecordItem>::value &&
                  std::is_nothrow_move_constructible<UpLoadFileInfo>::value &&
                  std::is_nothrow_move_constructible<tagDirsInfoItem>::value &&
                  std::is_nothrow_move_constructible<tagDirsTablesInfo>::value &&
                  std::is_nothrow_move_constructible<tagFolderVersion>::value &&
                  std::is_nothrow_move_constructible<tagLibVersion>::value,
              "every record moves without throwing");

// A text too long for the string's inline room, so a copy would allocate.
const char16_t kLong[] = u"a name long enough to live on the heap.jpg";

// Takes the address of the text's characters and follows it through a move construction and a move
// assignment; a copied text would sit at another address. The text must be too long for inline
// storage, because inline characters get a new address even when moved. The helper overwrites the
// chosen text of source and leaves source moved-from.
template <typename T, typename Text>
void ExpectMovedNotCopied(T& source, Text T::*text) {
  source.*text = kLong;
  const WCHAR* buffer = (source.*text).GetString();
  // Must be made before the first move, as source can't serve as the reference afterwards.
  const T copy(source);
  T moved(std::move(source));
  EXPECT_EQ((moved.*text).GetString(), buffer);  // the same storage
  T assigned;
  assigned = std::move(moved);
  EXPECT_EQ((assigned.*text).GetString(), buffer);
  EXPECT_EQ(assigned.*text, copy.*text);
}

TEST(RecordMoves, TextsAreTakenOverNotCopied) {
  _FileEntry e;
  e.cFileId = Filled<36>(3);
  e.nSize = 77;
  e.strVideoThumbUrl = u"https://example.invalid/thumb";
  _FileEntry before(e);
  ExpectMovedNotCopied(e, &_FileEntry::strName);
  NoteDataItem n;
  n.nFresh = 0;
  ExpectMovedNotCopied(n, &NoteDataItem::strSummary);
  NoteContentItem c;
  ExpectMovedNotCopied(c, &NoteContentItem::strText4);
  TransferRecordItem t;
  ExpectMovedNotCopied(t, &TransferRecordItem::strText);
  tagDirsInfoItem d;
  ExpectMovedNotCopied(d, &tagDirsInfoItem::strFolderName);
  tagDirsTablesInfo ti;
  ExpectMovedNotCopied(ti, &tagDirsTablesInfo::strTableName);
  tagFolderVersion fv;
  ExpectMovedNotCopied(fv, &tagFolderVersion::strServerVersion);
  tagLibVersion lv;
  ExpectMovedNotCopied(lv, &tagLibVersion::strServerVersion);

  // The entry made by a move is the entry a copy makes.
  before.strName = kLong;
  // The checks so far followed one text per record. This one compares the id, a number, both texts
  // and the kind with the entry that was copied from.
  _FileEntry source(before);
  _FileEntry moved(std::move(source));
  EXPECT_EQ(moved.cFileId, before.cFileId);
  EXPECT_EQ(moved.nSize, 77);
  EXPECT_EQ(moved.strName, before.strName);
  EXPECT_EQ(moved.strVideoThumbUrl, before.strVideoThumbUrl);
  EXPECT_EQ(moved.bFolder, before.bFolder);

  // The title sits inside the data part, which a pointer to a member of NoteCacheItem can't reach,
  // so the helper doesn't fit and the address is compared by hand.
  NoteCacheItem cache;
  cache.data.strTitle = kLong;
  const WCHAR* title = cache.data.strTitle.GetString();
  NoteCacheItem movedCache(std::move(cache));
  EXPECT_EQ(movedCache.data.strTitle.GetString(), title);
}

// The same data() address means that the vector's storage changed hands as a whole; the pictures
// weren't moved one by one.
TEST(RecordMoves, GroupsTakeTheirPicturesOver) {
  GroupEntry g;
  g.nGroupId = 7;
  g.strGroupName = kLong;
  g.vecFiles.resize(3);
  g.vecFiles[2].strName = kLong;
  const _FileEntry* pictures = g.vecFiles.data();
  GroupEntry moved(std::move(g));
  EXPECT_EQ(moved.vecFiles.data(), pictures);
  EXPECT_EQ(moved.nGroupId, 7);
  GroupEntry assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.vecFiles.data(), pictures);
  EXPECT_EQ(assigned.vecFiles[2].strName, kLong);
}

// A thousand push_backs without reserve force the vector to move to larger storage several times.
TEST(RecordMoves, AGrowingListMovesItsEntries) {
  std::vector<_FileEntry> list;
  std::vector<const WCHAR*> names;
  for (int i = 0; i < 1000; ++i) {
    _FileEntry e;
    e.strName = COVStringW(kLong) + COVStringW(UTF8, std::to_string(i).c_str());
    e.nSize = i;
    // The address has to be noted before the move, while e still owns the name. It stays valid
    // because the storage passes to the list entry, and the long text keeps it off the inline
    // room.
    names.push_back(e.strName.GetString());
    list.push_back(std::move(e));
  }
  // Every growth of the vector moved the entries: each name still sits in
  // the storage it was made in, and the data is whole.
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(list[static_cast<size_t>(i)].strName.GetString(), names[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(list[static_cast<size_t>(i)].nSize, i);
  }
}

// Encodes a text message of cirrola.ItemBasicInfo with protoc from the lite
// schema, so the note conversion reads bytes written by the real encoder.
std::string ProtocEncode(const std::string& type, const std::string& text) {
  std::string input;
  // MakeTempFile returns an open descriptor and puts the path into input. fdopen takes the
  // descriptor over, so the fclose below closes it and also flushes the text before protoc reads
  // the file.
  FILE* f = fdopen(cirrola_testing::MakeTempFile("corekit_lite_", &input), "w");
  std::fputs(text.c_str(), f);
  std::fclose(f);
  // The shell runs this line, as the input redirection needs one. Type, directories and file path
  // go in unquoted, so they must be free of spaces and characters special to the shell.
  const std::string cmd = std::string(COREKIT_PROTOC) + " --encode=" + type + " -I " + COREKIT_PROTO_DIR +
                          " " + COREKIT_PROTO_DIR + "/cirrola_lite_message.proto < " + input;
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  // Encoded messages may contain zero bytes, so the output is collected by the count that fread
  // returns and not as C text.
  char buf[4096];
  size_t n;
  while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose waits for protoc and returns its status, so a text that doesn't fit the schema gives a
  // non-zero rc. The input file may go only after this, since protoc could still be reading it.
  int rc = p ? pclose(p) : -1;
  std::remove(input.c_str());
  // Reports a failure but still returns, possibly with an empty string, so callers have to check
  // the bytes or the parse.
  EXPECT_EQ(rc, 0) << cmd;
  return out;
}

TEST(NoteConversion, FromLiteItemBasicInfoEncodedByProtoc) {
  // The doubled backslashes leave \303\251 for protoc, which turns it into the two UTF-8 bytes of
  // é. The note id has exactly 40 characters and so fills cNoteId without padding.
  const std::string bytes = ProtocEncode(
      "cirrola.ItemBasicInfo",
      "note_id: \"0123456789012345678901234567890123456789\" note_src_appid: 7 note_type: 1 "
      "note_title: \"t\\303\\251\" note_summary: \"sum\" note_ctime: 100 note_mtime: 200 star_flag: 1 "
      "deleted: 1 note_md5: \"abcdefghijklmnop\" thumb_url: \"http://x\" star_time: 300 diff_version: 400 "
      "star_version: 500 thumb_url_list: \"a\" thumb_url_list: \"b\"");
  ASSERT_FALSE(bytes.empty());
  Kore::lite::ItemBasicInfo info;
  ASSERT_TRUE(info.ParseFromString(bytes));
  NoteDataItem n;
  // Leftovers in all three members show that the conversion starts from a reset note: nValue4,
  // which gets nothing from this message, ends as 0 and nFresh goes back to 1.
  n.strExtra = u"stale";
  n.nValue4 = 9;
  n.nFresh = 0;
  n = info;
  EXPECT_EQ(Bytes(n.cNoteId.data, 40), "0123456789012345678901234567890123456789");
  EXPECT_EQ(n.nSrcAppId, 7);
  EXPECT_EQ(n.nNoteType, 1);
  EXPECT_EQ(n.strTitle, u"té");
  EXPECT_EQ(n.strSummary, u"sum");
  EXPECT_EQ(n.ftCreate, 100);
  EXPECT_EQ(n.ftModify, 200);
  EXPECT_EQ(n.nStarFlag, 1);
  EXPECT_EQ(Bytes(n.cMd5.data, 16), "abcdefghijklmnop");
  EXPECT_EQ(n.strExtra, u"http://x");
  EXPECT_EQ(n.nValue1, 300);
  EXPECT_EQ(n.nValue2, 400);
  EXPECT_EQ(n.nValue3, 500);
  EXPECT_EQ(n.nValue4, 0);
  EXPECT_EQ(n.nFresh, 1);
}

// Covers two kinds of missing text: title and summary are sent but empty, while thumb_url isn't
// sent at all. The 5-byte id is followed by 35 zeros to make up 40.
TEST(NoteConversion, MissingTextsComeOutEmpty) {
  const std::string bytes = ProtocEncode("cirrola.ItemBasicInfo",
                                         "note_id: \"short\" note_src_appid: 1 note_type: 0 note_title: \"\" "
                                         "note_summary: \"\" note_ctime: 1 note_mtime: 2");
  Kore::lite::ItemBasicInfo info;
  ASSERT_TRUE(info.ParseFromString(bytes));
  NoteDataItem n;
  n.strExtra = u"stale";
  n = info;
  EXPECT_TRUE(n.strExtra.IsEmpty());
  EXPECT_EQ(Bytes(n.cNoteId.data, 40), std::string("short") + std::string(35, '\0'));
}

TEST(LiteMessages, MalformedBytesAreRefused) {
  // The explicit lengths are needed because two cases contain a zero byte, at which a plain C
  // string would end. The literal in the first case is split so that "abc" isn't read as further
  // hex digits of \x05; it announces 5 bytes and only 3 follow. A tag byte is the field number
  // times 8 plus the wire type, so 0x0b is field 1 with type 3.
  const std::string cases[] = {
      std::string("\x0a\x05" "abc", 5),    // length beyond the end
      std::string("\x10", 1),               // varint cut off
      std::string("\x0b\x00", 2),           // a group
      std::string("\x08\x01", 2),           // note_id sent as a varint
      std::string("\x00\x01", 2),           // field number 0
  };
  for (const std::string& c : cases) {
    Kore::lite::ItemBasicInfo info;
    // An old title shows that a refused parse also leaves no earlier content behind.
    info.note_title = "x";
    EXPECT_FALSE(info.ParseFromString(c));
    EXPECT_TRUE(info.note_title.empty());
  }
}

TEST(LiteMessages, CloudConfigItemValue) {
  Kore::lite::CloudConfigItem item;
  ASSERT_TRUE(item.ParseFromString(ProtocEncode("cirrola.CloudConfigItem", "key: \"k\" value: \"v\\303\\251\" ret: 3")));
  EXPECT_EQ(item.key, "k");
  EXPECT_TRUE(item.has_value());
  EXPECT_EQ(item.value(), "v\xC3\xA9");
  // Parses into the item that still holds a value. has_value must turn false, so parsing replaces
  // the former content and doesn't merge into it.
  ASSERT_TRUE(item.ParseFromString(ProtocEncode("cirrola.CloudConfigItem", "key: \"k\"")));
  EXPECT_FALSE(item.has_value());
}

}  // namespace
