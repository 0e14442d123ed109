// Folder versions (FolderVersionV0_1 in the directories database) and
// library versions (LibFilesVersionV0_5 in the file-record database).
#include "corekit/records/ids.h"
#include "tablestore/dirs_db_data_mgr.h"
#include "tablestore/file_database_mgr.h"
#include "tablestore/folder_version_mgr.h"
#include "tablestore/lib_version_table.h"
#include "tablestore/tests/records_test.h"
#include "tablestore/tests/test_env.h"

using Kore::CDirsDBDataMgr;
using Kore::CFileDataBaseMgr;
using Kore::CFolderVersionMgr;
using Kore::CLibVersionTable;
using testrec::Key;

// Fixture for folder versions. The database has to be open before Init, which returns 0 without
// one, and teardown runs in the reverse order. A test may call UnInit itself, so the manager gets
// it twice.
class FolderVersionTest : public TablestoreTest {
 protected:
  void SetUp() override {
    TablestoreTest::SetUp();
    file_ = Path("u/9.dirsdb");
    db_ = new CDirsDBDataMgr(W(file_));
    ASSERT_EQ(db_->Initialize(), 1);
    mgr_ = new CFolderVersionMgr();
    ASSERT_EQ(mgr_->Init(), 1);
  }
  void TearDown() override {
    mgr_->UnInit();
    CFolderVersionMgr::Release();
    if (db_) {
      db_->UnInit();
      CDirsDBDataMgr::Release();
    }
    TablestoreTest::TearDown();
  }
  // Reads the table through the sqlite3 shell, so the tests see what is stored and not what the
  // manager's map holds. Each row becomes key=version/flag, joined by commas; the inner select
  // fixes the order. An empty table makes group_concat yield NULL, which prints as an empty line
  // and comes back as "".
  std::string Rows() {
    return Shell(file_, "select group_concat(hex(cFolderKey) || '=' || ServerVersion_Str || '/' || nOldDataComplete, ',') "
                        "from (select * from FolderVersionV0_1 order by cFolderKey);");
  }
  // Writes the key as SQLite's hex() does, in upper case with the high half first: byte 0x1F gives
  // "1F". The first digit is wrapped in a string because adding two chars would add their numbers.
  static std::string Hex(int n) {
    HashVal<16> k = Key(n);
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < 16; ++i) s += std::string(1, d[k.data[i] >> 4]) + d[k.data[i] & 15];
    return s;
  }
  std::string file_;
  CDirsDBDataMgr* db_ = nullptr;
  CFolderVersionMgr* mgr_ = nullptr;
};

TEST_F(FolderVersionTest, UpdatesKeepTheOtherValue) {
  COVStringW v;
  int flag = -1;
  EXPECT_EQ(mgr_->GetFolderVersion(Key(1).bytes(), v, flag), 0);
  // The first update of a folder creates its row with flag 0. In the other direction, setting the
  // flag of unknown Key(2) creates a row with an empty version.
  ASSERT_EQ(mgr_->UpdateFolderVersion(Key(1).bytes(), u"v1"), 1);
  EXPECT_EQ(Rows(), Hex(1) + "=v1/0");
  ASSERT_EQ(mgr_->UpdateOldDataComplete(Key(1).bytes(), 1), 1);
  EXPECT_EQ(Rows(), Hex(1) + "=v1/1");
  ASSERT_EQ(mgr_->UpdateOldDataComplete(Key(2).bytes(), 1), 1);
  ASSERT_EQ(mgr_->UpdateFolderVersion(Key(1).bytes(), u"v2"), 1);
  EXPECT_EQ(Rows(), Hex(1) + "=v2/1," + Hex(2) + "=/1");
  ASSERT_EQ(mgr_->GetFolderVersion(Key(1).bytes(), v, flag), 1);
  EXPECT_EQ(v, COVStringW(u"v2"));
  EXPECT_EQ(flag, 1);
}

TEST_F(FolderVersionTest, LoadsWhatAnEarlierRunWrote) {
  // The quote and the SQL after it must be stored as plain text. If they ran as a statement, the
  // table would be gone and the reload below would fail.
  ASSERT_EQ(mgr_->UpdateFolderVersion(Key(3).bytes(), u"x'); drop table FolderVersionV0_1; --"), 1);
  ASSERT_EQ(mgr_->UpdateOldDataComplete(Key(3).bytes(), 1), 1);
  // UnInit followed by Init stands for a restart: the values now have to come from the table.
  mgr_->UnInit();
  ASSERT_EQ(mgr_->Init(), 1);
  COVStringW v;
  int flag = 0;
  ASSERT_EQ(mgr_->GetFolderVersion(Key(3).bytes(), v, flag), 1);
  EXPECT_EQ(v, COVStringW(u"x'); drop table FolderVersionV0_1; --"));
  EXPECT_EQ(flag, 1);
}

TEST_F(FolderVersionTest, DeleteTouchesOnlyFoldersTheMapHolds) {
  ASSERT_EQ(mgr_->UpdateFolderVersion(Key(1).bytes(), u"a"), 1);
  ASSERT_EQ(mgr_->UpdateFolderVersion(Key(2).bytes(), u"b"), 1);
  // Added behind the manager's back, so the row is in the table but not in its map. DeleteFolder
  // leaves such a row alone, while DeleteAllVersions further down clears it too.
  Shell(file_, "insert into FolderVersionV0_1 values(x'" + Hex(5) + "', 'outside', 0);");
  mgr_->DeleteFolder(Key(5).bytes());
  mgr_->DeleteFolder(Key(1).bytes());
  EXPECT_EQ(Rows(), Hex(2) + "=b/0," + Hex(5) + "=outside/0");
  COVStringW v;
  int flag = 0;
  EXPECT_EQ(mgr_->GetFolderVersion(Key(1).bytes(), v, flag), 0);
  ASSERT_EQ(mgr_->DeleteAllVersions(), 1);
  EXPECT_EQ(Rows(), "");
  EXPECT_EQ(mgr_->GetFolderVersion(Key(2).bytes(), v, flag), 0);
}

TEST_F(FolderVersionTest, IsTheDirectoriesDatabaseHook) {
  // The directories database reaches the manager through this hook, so deleting folders there also
  // removes their version rows.
  ASSERT_EQ(Kore::GetFolderVersionHooks(), mgr_);
  ASSERT_EQ(mgr_->UpdateFolderVersion(Key(1).bytes(), u"a"), 1);
  ASSERT_EQ(mgr_->UpdateOldDataComplete(Key(1).bytes(), 1), 1);
  // A reset keeps the row but empties the version and clears the flag, unlike a delete.
  Kore::GetFolderVersionHooks()->ResetFolderVersion(Key(1).bytes());
  EXPECT_EQ(Rows(), Hex(1) + "=/0");
  db_->Delete(Key(1).bytes(), Key(9).bytes());  // the folder's id starts with its key
  EXPECT_EQ(Rows(), "");
  ASSERT_EQ(mgr_->UpdateFolderVersion(Key(2).bytes(), u"b"), 1);
  db_->DeleteAll();
  EXPECT_EQ(Rows(), "");
}

TEST_F(FolderVersionTest, FailedWriteStillUpdatesTheMap) {
  // With the table gone the write must fail. The update returns 0, yet the map takes the new
  // version, with flag 0 for a folder it had not seen.
  ASSERT_EQ(db_->Exec(u"drop table FolderVersionV0_1;"), 1);
  EXPECT_EQ(mgr_->UpdateFolderVersion(Key(1).bytes(), u"new"), 0);
  COVStringW v;
  int flag = -1;
  ASSERT_EQ(mgr_->GetFolderVersion(Key(1).bytes(), v, flag), 1);
  EXPECT_EQ(v, COVStringW(u"new"));
  EXPECT_EQ(flag, 0);
}

TEST_F(FolderVersionTest, WithoutDatabaseUpdatesChangeNothing) {
  // The manager is shut down before its database, as in TearDown.
  mgr_->UnInit();
  db_->UnInit();
  CDirsDBDataMgr::Release();
  db_ = nullptr;
  EXPECT_EQ(mgr_->Init(), 0);
  // Returns 1 although nothing is stored, as the lookup below shows. A result of 1 is therefore no
  // proof that a version was kept, and this differs from a failed write, which returns 0 but does
  // change the map.
  EXPECT_EQ(mgr_->UpdateFolderVersion(Key(1).bytes(), u"v"), 1);
  COVStringW v;
  int flag = 0;
  EXPECT_EQ(mgr_->GetFolderVersion(Key(1).bytes(), v, flag), 0);
  EXPECT_EQ(mgr_->LoadData(), 0);
  EXPECT_EQ(mgr_->CreateTableInternal(), 0);
}

// Same setup as the folder fixture, for library versions. No test here drops the database, so
// TearDown needs no null check.
class LibVersionTest : public TablestoreTest {
 protected:
  void SetUp() override {
    TablestoreTest::SetUp();
    file_ = Path("u/1.db");
    db_ = new CFileDataBaseMgr(W(file_));
    ASSERT_EQ(db_->Initialize(), 1);
    mgr_ = new CLibVersionTable();
    ASSERT_EQ(mgr_->Init(), 1);
  }
  void TearDown() override {
    mgr_->UnInit();
    CLibVersionTable::Release();
    db_->UnInit();
    CFileDataBaseMgr::Release();
    TablestoreTest::TearDown();
  }
  // One "id=version/flag" item per row in id order, or "" for an empty table.
  std::string Rows() {
    return Shell(file_, "select group_concat(nLIBID || '=' || ServerVersion_Str || '/' || nOldDataComplete, ',') "
                        "from (select * from LibFilesVersionV0_5 order by nLIBID);");
  }
  std::string file_;
  CFileDataBaseMgr* db_ = nullptr;
  CLibVersionTable* mgr_ = nullptr;
};

TEST_F(LibVersionTest, RowsMapAndTheMemoryOnlyLibrary) {
  ASSERT_EQ(mgr_->UpdateLibVersion(1, u"a"), 1);
  ASSERT_EQ(mgr_->UpdateOldDataComplete(1, 1), 1);
  ASSERT_EQ(mgr_->UpdateOldDataComplete(2, 1), 1);
  // Library 100 lives in memory alone: the update succeeds and the lookup finds it, but no row
  // appears, and the version is lost after UnInit and Init.
  ASSERT_EQ(mgr_->UpdateLibVersion(100, u"recent"), 1);
  EXPECT_EQ(Rows(), "1=a/1,2=/1");
  COVStringW v;
  int flag = -1;
  ASSERT_EQ(mgr_->GetLibVersion(100, v, flag), 1);
  EXPECT_EQ(v, COVStringW(u"recent"));
  EXPECT_EQ(flag, 0);
  mgr_->UnInit();
  ASSERT_EQ(mgr_->Init(), 1);
  EXPECT_EQ(mgr_->GetLibVersion(100, v, flag), 0);
  ASSERT_EQ(mgr_->GetLibVersion(1, v, flag), 1);
  EXPECT_EQ(v, COVStringW(u"a"));
  mgr_->DeleteLib(1);
  mgr_->DeleteLib(7);  // unknown: nothing
  EXPECT_EQ(Rows(), "2=/1");
  ASSERT_EQ(mgr_->DeleteAll(), 1);
  EXPECT_EQ(Rows(), "");
  EXPECT_EQ(mgr_->GetLibVersion(2, v, flag), 0);
}
