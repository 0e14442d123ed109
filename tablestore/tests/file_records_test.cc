// The file-record database: RemoteDataV0_5 rows written from and read back
// into file records.
#include <vector>

#include "corekit/records/ids.h"
#include "tablestore/file_database_mgr.h"
#include "tablestore/tests/records_test.h"
#include "tablestore/tests/test_env.h"

using Kore::CFileDataBaseMgr;
using testrec::File;
using testrec::Folder;
using testrec::Key;

namespace {
// Tests how file records are stored in RemoteDataV0_5 and read back. Records go in through Replace
// or the statement helpers, and come out through All or a query, while Shell checks the raw
// columns in the same file. Records that lack a name or a usable id are refused on writing, and
// rows without a usable id are skipped on reading. A record with nLIBID set takes another path,
// into the library table, which CreateTable doesn't make here; the one test that needs it runs
// this statement first.
const char16_t kLibTable[] =
    u"create table if not exists Table_LibDataV0_4(cFileId BLOB primary key, cParentFolderKey BLOB, "
    u"nFileVersion BIGINT, cMd5 BLOB, ftStarTime BIGINT, ftPhotoTime BIGINT, nDiffVersion BIGINT, "
    u"nLongitude BIGINT, nLatitude BIGINT, strSinger TEXT, strAlbum TEXT, nGroupID BIGINT, nLongTime BIGINT, "
    u"nLIBID INT, strVideoThumbUrl TEXT);";
}  // namespace

class FileRecordsTest : public TablestoreTest {
 protected:
  // Initialize opens the database and has to come before CreateTable, which needs the open
  // connection.
  void SetUp() override {
    TablestoreTest::SetUp();
    file_ = Path("u/1.db");
    mgr_ = new CFileDataBaseMgr(W(file_));
    ASSERT_EQ(mgr_->Initialize(), 1);
    ASSERT_EQ(mgr_->CreateTable(), 1);
  }
  void TearDown() override {
    mgr_->UnInit();
    CFileDataBaseMgr::Release();
    TablestoreTest::TearDown();
  }
  // Sorting by strName fixes the row order that the tests index by. The result of Exec is dropped,
  // so a failed query looks the same as an empty table.
  std::vector<_FileEntry> All() {
    std::vector<_FileEntry> out;
    mgr_->Exec(u"select * from 'RemoteDataV0_5' order by strName;", out);
    return out;
  }
  std::string file_;
  CFileDataBaseMgr* mgr_ = nullptr;
};

TEST_F(FileRecordsTest, TableAndIndexInTheShell) {
  // The shell query leaves out names starting with sqlite_, which SQLite reserves for its own
  // objects such as automatic indexes.
  EXPECT_EQ(mgr_->GetDiskColumnCount(), 24);
  EXPECT_EQ(Shell(file_, "select type, name from sqlite_master where name not like 'sqlite_%' order by name;"),
            "index|ParentKey_Index\ntable|RemoteDataV0_5");
}

TEST_F(FileRecordsTest, InsertQueryUpdateDeleteAndReopen) {
  _FileEntry a = File(1, Key(100), u"a.txt");
  _FileEntry f = Folder(2, Key(100), u"b folder");
  ASSERT_EQ(mgr_->Replace(a), 1);
  ASSERT_EQ(mgr_->Replace(f), 1);
  std::vector<_FileEntry> rows = All();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].cFileId == a.cFileId);
  EXPECT_TRUE(rows[0].cParentFolderKey == a.cParentFolderKey);
  EXPECT_TRUE(rows[0].strName == u"a.txt");
  EXPECT_TRUE(rows[0].strNote == u"note");
  EXPECT_EQ(rows[0].nSize, a.nSize);
  EXPECT_EQ(rows[0].nVersion, 3u);
  EXPECT_TRUE(rows[0].cMd5 == a.cMd5);
  EXPECT_TRUE(rows[0].cSha == a.cSha);
  EXPECT_TRUE(rows[0].appName == u"app");
  EXPECT_EQ(rows[0].nDiffVersion, 77);
  EXPECT_EQ(rows[0].ftFileAttrTime, 88);
  EXPECT_EQ(rows[1].bFolder, 1);
  // The text columns that hosts look rows up by.
  EXPECT_EQ(Shell(file_, "select cFileId_Str, cParentFolderKey_Str from RemoteDataV0_5 where bFolder=1;"),
            std::string(Kore::ToString(Key(2)).ToUtf8() + "|" + Kore::ToString(Key(100)).ToUtf8()));

  // Update: replace the row; modify time; parent key.
  a.strName = u"renamed.txt";
  // The id is unchanged, so this overwrites the row instead of adding one; the count is still 2
  // after reopening.
  ASSERT_EQ(mgr_->Replace(a), 1);
  // A time of zero is refused, and so is an all-zero file id further down. Both calls give 0 and
  // change nothing that the later checks read.
  EXPECT_EQ(mgr_->UpdateFolderModifyTime(Key(2).bytes(), 0), 0);
  EXPECT_EQ(mgr_->UpdateFolderModifyTime(Key(2).bytes(), 555), 1);
  // As in the directories database, the value goes to cParentFolderKey, as
  // GetParentFolderKeyAndName shows below.
  EXPECT_EQ(mgr_->UpdateGrandParentKey(a.cFileId.bytes(), Key(300).bytes()), 1);
  HashVal<36> zero;
  EXPECT_EQ(mgr_->UpdateGrandParentKey(zero.bytes(), Key(300).bytes()), 0);
  HashVal<16> parent;
  COVStringW name;
  ASSERT_EQ(mgr_->GetParentFolderKeyAndName(a.cFileId.bytes(), name, parent.bytes()), 1);
  EXPECT_TRUE(parent == Key(300));
  EXPECT_TRUE(name == u"renamed.txt");
  mgr_->UnInit();

  // The same object is opened again without CreateTable, since the table is already in the file.
  ASSERT_EQ(mgr_->Initialize(), 1);
  rows = All();
  ASSERT_EQ(rows.size(), 2u);
  // The order has changed with the new name: "b folder" now sorts before "renamed.txt", so row 0
  // is the folder whose time was set to 555.
  EXPECT_EQ(rows[0].ftModify, 555);
  EXPECT_TRUE(rows[1].strName == u"renamed.txt");
  std::vector<_FileEntry> byParent;
  // The key is bound as a 16-byte blob. Only the renamed file was moved to Key(300), while the
  // folder is still under Key(100), so one row matches.
  EXPECT_EQ(mgr_->QueryBytes(u"select * from 'RemoteDataV0_5' where cParentFolderKey=?;", Key(300).bytes(), 16,
                             byParent),
            1);
  ASSERT_EQ(byParent.size(), 1u);

  // A file id is 36 bytes, unlike the 16 of a folder key; the length must fit the column, because
  // SQLite compares blobs over their whole length.
  ASSERT_EQ(mgr_->ExecBytes(u"delete from 'RemoteDataV0_5' where cFileId=?;", a.cFileId.bytes(), 36), 1);
  EXPECT_EQ(All().size(), 1u);
  ASSERT_EQ(mgr_->DeleteAll(), 1);
  EXPECT_TRUE(All().empty());
}

TEST_F(FileRecordsTest, DirtyRecordsAreRefused) {
  _FileEntry noName = File(1, Key(1), u"");
  EXPECT_EQ(mgr_->Replace(noName), 0);
  _FileEntry zeroId = File(2, Key(1), u"x");
  // Zeroing the first four bytes is enough for the record to be refused; the rest of the id stays
  // as File made it.
  zeroId.cFileId.data[0] = zeroId.cFileId.data[1] = zeroId.cFileId.data[2] = zeroId.cFileId.data[3] = 0;
  EXPECT_EQ(mgr_->Replace(zeroId), 0);
  EXPECT_EQ(Shell(file_, "select count(*) from RemoteDataV0_5;"), "0");
}

TEST_F(FileRecordsTest, RowsWithAnAllZeroIdAreNeverReturned) {
  // Inserted with plain SQL because Replace would refuse such an id. The second row has an id of
  // one byte, shorter than the 36 of a record. Both rows are in the table, yet neither is
  // returned.
  ASSERT_EQ(mgr_->Exec(u"insert into RemoteDataV0_5(cFileId, strName) values(zeroblob(36), 'ghost');"), 1);
  ASSERT_EQ(mgr_->Exec(u"insert into RemoteDataV0_5(cFileId, strName) values(x'00', 'short');"), 1);
  EXPECT_TRUE(All().empty());
}

TEST_F(FileRecordsTest, NullTextCellsDoNotCarryOverFromThePreviousRow) {
  _FileEntry a = File(1, Key(1), u"a");
  ASSERT_EQ(mgr_->Replace(a), 1);
  _FileEntry b = File(2, Key(1), u"b");
  ASSERT_EQ(mgr_->Replace(b), 1);
  // Record b was written with the same note as a, so its cell has to be cleared by hand. Row a is
  // read first; if its text were kept for a NULL cell, b would show "note" as well.
  ASSERT_EQ(mgr_->ExecBytes(u"update RemoteDataV0_5 set strNote=NULL where cFileId=?;", b.cFileId.bytes(), 36), 1);
  std::vector<_FileEntry> rows = All();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].strNote == u"note");
  EXPECT_TRUE(rows[1].strNote.IsEmpty());
}

TEST_F(FileRecordsTest, LibraryEntriesKeepTheDiskRowAndJoinedQueriesReadTheLibrary) {
  ASSERT_EQ(mgr_->Exec(kLibTable), 1);
  _FileEntry photo = File(5, Key(1), u"photo.jpg");
  ASSERT_EQ(mgr_->Replace(photo), 1);
  _FileEntry lib = photo;
  lib.strName = u"changed name";
  // A non-zero nLIBID sends this second Replace to the library table. The changed name above is
  // the probe: had the disk row been written again, the shell would show it instead of photo.jpg.
  lib.nLIBID = 2;
  lib.ftPhotoTime = 4242;
  lib.strAlbum = u"album";
  lib.nGroupID = 17;
  ASSERT_EQ(mgr_->Replace(lib), 1);
  EXPECT_EQ(Shell(file_, "select strName from RemoteDataV0_5;"), "photo.jpg");  // disk row unchanged
  EXPECT_EQ(Shell(file_, "select nLIBID, ftPhotoTime, strAlbum, nGroupID from Table_LibDataV0_4;"),
            "2|4242|album|17");
  std::vector<_FileEntry> rows;
  // The first twenty columns come from the disk row and the last eleven from the library row.
  // nDiffVersion exists in both tables and is taken from the library here, and the join on cFileId
  // drops rows found in only one table.
  ASSERT_EQ(mgr_->Exec(u"select disk.cFileId, disk.cParentFolderKey, disk.cGrandParentFolderKey, disk.strName, "
                       u"disk.strNote, disk.ftCreate, disk.ftModify, disk.nVersion, disk.nSize, disk.nCurSize, "
                       u"disk.nAttribute, disk.ftCurrentVersion, disk.ftLatestVersion, disk.cMd5, disk.cSha, "
                       u"disk.appId, disk.appName, disk.nOperateType, disk.nStarFlag, disk.bFolder, "
                       u"lib.ftStarTime, lib.ftPhotoTime, lib.nDiffVersion, lib.nLongitude, lib.nLatitude, "
                       u"lib.strSinger, lib.strAlbum, lib.nGroupID, lib.nLongTime, lib.nLIBID, "
                       u"lib.strVideoThumbUrl from 'RemoteDataV0_5' as disk, Table_LibDataV0_4 as lib "
                       u"where disk.cFileId = lib.cFileId;",
                       rows),
            1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].nLIBID, 2);
  EXPECT_EQ(rows[0].ftPhotoTime, 4242);
  EXPECT_EQ(rows[0].nGroupID, 17);
  EXPECT_TRUE(rows[0].strAlbum == u"album");
  EXPECT_TRUE(rows[0].strName == u"photo.jpg");
}

TEST_F(FileRecordsTest, StatementHelpersBindTheirValues) {
  _FileEntry a = File(1, Key(1), u"it's");
  ASSERT_EQ(mgr_->Replace(a), 1);
  std::vector<_FileEntry> rows;
  // The quote in the name needs no doubling, because the text is bound to the parameter and never
  // becomes part of the statement.
  EXPECT_EQ(mgr_->QueryText(u"select * from RemoteDataV0_5 where strName=?;", u"it's", rows), 1);
  // Bound as a value, this text is compared as a whole and matches no name. The result is 0 when
  // no row is found, and rows keeps its one entry from the call before.
  EXPECT_EQ(mgr_->QueryText(u"select * from RemoteDataV0_5 where strName=?;", u"x' or '1'='1", rows), 0);
  EXPECT_EQ(rows.size(), 1u);
  // Values are bound in argument order: the number to the first question mark, the id to the
  // second.
  EXPECT_EQ(mgr_->ExecInt64Bytes(u"update RemoteDataV0_5 set nSize=? where cFileId=?;", 9, a.cFileId.bytes(), 36),
            1);
  // Without a where clause this changes the whole table, which holds a single row here.
  EXPECT_EQ(mgr_->ExecInt64(u"update RemoteDataV0_5 set nCurSize=?;", 4), 1);
  EXPECT_EQ(Shell(file_, "select nSize, nCurSize from RemoteDataV0_5;"), "9|4");
}
