// Note, transfer, task and version rows of the file-record database.
#include <cstring>
#include <map>
#include <vector>

#include "corekit/records/note_records.h"
#include "corekit/records/transfer_records.h"
#include "tablestore/database_adapter.h"
#include "tablestore/file_database_mgr.h"
#include "tablestore/task_record_item.h"
#include "tablestore/tests/records_test.h"
#include "tablestore/tests/test_env.h"

using Kore::CFileDataBaseMgr;

// Runs the file-record database manager on a real SQLite file and checks how its typed writers and
// readers map rows to items. SetUp opens the database and creates the tables by hand, since the
// Replace overloads and queries under test write into tables that must already exist. Each test
// writes through mgr_ and reads the result back either through the manager's own readers or
// through Shell, which runs plain SQL text on the file. The manager is one shared instance, so it
// has to be initialized before use and given up in TearDown.
class NoteRecordsTest : public TablestoreTest {
 protected:
  void SetUp() override {
    TablestoreTest::SetUp();
    file_ = Path("u/1.db");
    mgr_ = new CFileDataBaseMgr(W(file_));
    ASSERT_EQ(mgr_->Initialize(), 1);
    // These tables belong to other components; their columns as the
    // statements use them.
    ASSERT_EQ(mgr_->Exec(u"create table Table_NoteContentV0_3(cNoteId BLOB, nAppId INT, nNoteType INT, "
                         u"strNoteTitle TEXT, strSummary TEXT, ftCreateTime BIGINT, ftModifyTime BIGINT, "
                         u"ftStarTime BIGINT, nStarFlag INT, cMd5 BLOB, strThumUrl TEXT, nDiffVersion BIGINT, "
                         u"nStarVersion BIGINT, nStatus INT, strContent TEXT, strPicUrl TEXT, strArtcicleUrl TEXT, "
                         u"strRawUrl TEXT);"),
              1);
    // Thirteen columns with one-letter names: an insert that lists no columns has to supply a
    // value for each of them, so the number of columns matters here and the names do not. Columns
    // without a type keep a value as it was bound.
    ASSERT_EQ(mgr_->Exec(u"create table Table_NoteListV0_1(a BLOB primary key, b, c, d, e, f, g, h, i, j, k, l, m);"),
              1);
    ASSERT_EQ(mgr_->Exec(u"create table Table_NoteImageV0_1(a BIGINT primary key, b TEXT, c TEXT);"), 1);
    ASSERT_EQ(mgr_->Exec(u"create table Table_TransferV0_6(a BLOB primary key, b, c, d, e, f, g, h, i, j, k, l);"), 1);
    ASSERT_EQ(mgr_->Exec(u"create table Table_TaskRecordV0_1(ullCreateTime BIGINT primary key, nState INT, "
                         u"nTaskType INT, strAppName TEXT, strFileName TEXT, strDirName TEXT, strLocalPath TEXT, "
                         u"cDirKey BLOB, cFileId BLOB, ullFileSize BIGINT, nIndex INT, nErrorCode INT, "
                         u"nVersion INT, strRemark1 TEXT, strRemark2 TEXT, strRemark3 TEXT, bAddSpeed INT);"),
              1);
  }
  void TearDown() override {
    // UnInit needs the live object, so it comes before Release gives up the shared instance; mgr_
    // must not be used after that.
    mgr_->UnInit();
    CFileDataBaseMgr::Release();
    TablestoreTest::TearDown();
  }
  // Fills a note whose fields follow from n. Note(1) has an id of 40 bytes 'B' and a ftModify of
  // 101. The numbers 101, 7 and 2 all differ, so a field copied from the wrong column shows up.
  static NoteCacheItem Note(int n) {
    NoteCacheItem c;
    std::memset(c.data.cNoteId.data, 'A' + n, 40);
    c.data.nSrcAppId = 3;
    c.data.strTitle = u"title";
    c.data.ftModify = 100 + n;
    c.data.nValue2 = 7;
    c.data.nValue4 = 2;
    c.content.strText1 = u"content";
    c.content.strText4 = u"raw";
    return c;
  }
  std::string file_;
  CFileDataBaseMgr* mgr_ = nullptr;
};

TEST_F(NoteRecordsTest, CachedNotesInsertReplaceQueryDelete) {
  NoteCacheItem a = Note(1);
  int64_t row = 0;
  ASSERT_EQ(mgr_->Replace(a, row), 1);
  EXPECT_GT(row, 0);
  // Handing the row id back is what makes the second Replace overwrite. The table has no primary
  // key or unique column, so nothing else ties the two writes to one row.
  a.data.nRowId = row;
  a.data.strTitle = u"edited";
  int64_t again = 0;
  ASSERT_EQ(mgr_->Replace(a, again), 1);
  EXPECT_EQ(again, row);
  EXPECT_EQ(Shell(file_, "select rowid, strNoteTitle, strContent, strRawUrl from Table_NoteContentV0_3;"),
            std::to_string(row) + "|edited|content|raw");

  NoteCacheItem zeroId = Note(2);
  // A cleared id is stored as null rather than as 40 zero bytes, and reading that null gives a
  // zero id again, as the check on list[1] shows.
  zeroId.data.cNoteId.Reset();
  ASSERT_EQ(mgr_->Replace(zeroId, again), 1);
  EXPECT_EQ(Shell(file_, "select count(*) from Table_NoteContentV0_3 where cNoteId is null;"), "1");

  std::vector<NoteDataItem> list;
  // The query puts rowid ahead of the table's own columns, and the return value is the number of
  // notes read.
  EXPECT_EQ(mgr_->GetNoteListFromCache(u"select rowid, * from Table_NoteContentV0_3 order by rowid;", list), 2);
  EXPECT_TRUE(list[0].strTitle == u"edited");
  EXPECT_EQ(list[0].nFresh, 0);
  EXPECT_EQ(list[0].nValue4, 2);
  EXPECT_TRUE(list[1].cNoteId.IsZero());

  std::vector<NoteCacheItem> cached;
  {
    // The adapter works on the connection directly, so the manager's lock is taken by hand. Locals
    // are destroyed in reverse order: the adapter goes first, then the lock, and both are gone
    // before the manager is called again below.
    CAutoLock lock(mgr_->GetLock());
    Kore::CDataBaseAdapter ad;
    ASSERT_EQ(ad.Sqlite3Prepare(mgr_->GetConnection(), u"select rowid, * from Table_NoteContentV0_3 order by rowid;"),
              SQLITE_OK);
    ASSERT_TRUE(CFileDataBaseMgr::GetNoteCacheFromdbAdapter(ad, cached));
  }
  ASSERT_EQ(cached.size(), 2u);
  // Note sets none of the content numbers. The reader fills them from the same row as the data
  // part: ftModify (101), nValue2 (7) and nValue4 (2).
  EXPECT_EQ(cached[0].content.nValue1, cached[0].data.ftModify);
  EXPECT_EQ(cached[0].content.nValue2, 7);
  EXPECT_EQ(cached[0].content.nValue3, 2);
  EXPECT_TRUE(cached[0].content.strText4 == u"raw");

  BYTE newId[40];
  std::memset(newId, 'Z', 40);
  // The id is bound to the first placeholder and the row id to the second.
  EXPECT_EQ(mgr_->UpdateNoteId(u"update Table_NoteContentV0_3 set cNoteId=? where rowid=?;", newId, row), 1);
  std::string zs;
  // 'Z' is 0x5A, so forty of them read as eighty hex digits.
  for (int i = 0; i < 40; ++i) zs += "5A";
  EXPECT_EQ(Shell(file_, "select count(*) from Table_NoteContentV0_3 where hex(cNoteId) = '" + zs + "';"), "1");
  EXPECT_EQ(mgr_->ExecInt64(u"delete from Table_NoteContentV0_3 where rowid=?;", row), 1);
  // The row that stays is the one with the null id, since the delete went by row id.
  EXPECT_EQ(Shell(file_, "select count(*) from Table_NoteContentV0_3;"), "1");
}

TEST_F(NoteRecordsTest, NoteListAndImages) {
  NoteDataItem d = Note(1).data;
  ASSERT_EQ(mgr_->Replace(d), 1);
  std::vector<NoteDataItem> list;
  ASSERT_EQ(mgr_->Exec(u"select * from Table_NoteListV0_1;", list), 1);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].cNoteId == d.cNoteId);
  EXPECT_EQ(list[0].ftModify, d.ftModify);
  // The two texts land in the opposite order: the first goes to column c and the second to column
  // b.
  ASSERT_EQ(mgr_->Replace(int64_t(5), u"first", u"second"), 1);
  EXPECT_EQ(Shell(file_, "select a, b, c from Table_NoteImageV0_1;"), "5|second|first");
}

TEST_F(NoteRecordsTest, TransferRecords) {
  TransferRecordItem t;
  t.cFileId = testrec::File(1, testrec::Key(1), u"x").cFileId;
  t.cFolderKey1 = testrec::Key(2);
  t.strName = u"name";
  // A flag is stored as 0 or 1, so this 5 is written as 1 and comes back as 1.
  t.bFlag = 5;
  // 2 to the power 40 has nothing but zeros in its low 32 bits, so a narrowed value would read
  // back as 0.
  t.nValue64 = 1LL << 40;
  ASSERT_EQ(mgr_->Replace(t), 1);
  EXPECT_EQ(Shell(file_, "select d, j, k from Table_TransferV0_6;"), "name|1099511627776|1");
  // This lock is held to the end of the test, because the adapter steps over the rows until then.
  CAutoLock lock(mgr_->GetLock());
  Kore::CDataBaseAdapter ad;
  ASSERT_EQ(ad.Sqlite3Prepare(mgr_->GetConnection(), u"select * from Table_TransferV0_6;"), SQLITE_OK);
  TransferRecordItem back;
  ASSERT_TRUE(CFileDataBaseMgr::GetNextTranferItem(ad, back));
  EXPECT_EQ(back.bFlag, 1);
  EXPECT_TRUE(back.cFolderKey1 == testrec::Key(2));
  EXPECT_EQ(back.nValue64, 1LL << 40);
  // Each call takes the next row. There was one, so the second call reports the end.
  EXPECT_FALSE(CFileDataBaseMgr::GetNextTranferItem(ad, back));
}

TEST_F(NoteRecordsTest, TaskRecords) {
  TASK_RECORD_ITEM t;
  t.ullCreateTime = 42;
  t.nState = 2;
  t.strFileName = u"a.bin";
  t.cDirKey = testrec::Key(3);
  t.ullFileSize = 1ULL << 33;
  t.bAddSpeed = 1;
  ASSERT_EQ(mgr_->Replace(t), 1);
  // The creation time is the primary key, so a new time adds a second row where 42 again would
  // have replaced the first.
  t.ullCreateTime = 43;
  t.strFileName = u"b.bin";
  ASSERT_EQ(mgr_->Replace(t), 1);
  // Starting with three blank items and ending with two shows that this Exec overwrites the
  // vector's old contents instead of adding to them.
  std::vector<TASK_RECORD_ITEM> items(3);
  ASSERT_EQ(mgr_->Exec(u"select * from Table_TaskRecordV0_1 order by ullCreateTime;", items), 1);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_TRUE(items[0].strFileName == u"a.bin");
  EXPECT_EQ(items[1].ullFileSize, 1ULL << 33);
  EXPECT_TRUE(items[1].cDirKey == testrec::Key(3));
  EXPECT_EQ(items[1].bAddSpeed, 1);
}

TEST_F(NoteRecordsTest, VersionsAndFullSyncFolders) {
  ASSERT_EQ(mgr_->Exec(u"create table v(lib INT, ver TEXT, flag INT);"), 1);
  // The entry for 9 is there before the query: an empty result returns 0 and leaves the map as it
  // was.
  std::map<int32_t, int64_t> current = {{9, 9}};
  EXPECT_EQ(mgr_->GetCurrentLibVersion(u"select lib, flag from v;", current), 0);
  EXPECT_EQ(current.size(), 1u);
  // Key 2 comes twice, and the later row wins, which is why the next query fixes the order by
  // rowid. 4294967299 is 2 to the power 32 plus 3, so it ends up under key 3.
  ASSERT_EQ(mgr_->Exec(u"insert into v values(2, 'v2', 1), (2, 'v3', 5), (4294967299, 'x', 0);"), 1);
  EXPECT_EQ(mgr_->GetCurrentLibVersion(u"select lib, flag from v order by rowid;", current), 1);
  EXPECT_EQ(current[2], 5);
  EXPECT_EQ(current[3], 0);  // the low 32 bits of the key

  std::vector<tagLibVersion> versions;
  ASSERT_EQ(mgr_->ExecDirsDB(u"select * from v;", versions), 1);
  // Unlike the task query, this one appends: three rows read twice make six entries.
  ASSERT_EQ(mgr_->ExecDirsDB(u"select * from v;", versions), 1);
  EXPECT_EQ(versions.size(), 6u);
  EXPECT_TRUE(versions[1].strServerVersion == u"v3");

  ASSERT_EQ(mgr_->Exec(u"create table dirs(k BLOB, n TEXT, l INT);"), 1);
  ASSERT_EQ(mgr_->ExecBytes(u"insert into dirs values(?, 'folder', 3);", testrec::Key(5).bytes(), 16), 1);
  // Two blank entries go in and one folder comes out, so the old contents are dropped.
  std::vector<tagDirsInfoItem> dirs(2);
  EXPECT_EQ(mgr_->GetFullSyncDirsInfoFromCache(u"select * from dirs;", dirs), 1);
  ASSERT_EQ(dirs.size(), 1u);
  EXPECT_TRUE(dirs[0].cFolderKey == testrec::Key(5));
  EXPECT_EQ(dirs[0].nLevel, 3);
}
