// The full-sync work list in Table_FullSyncTmpDirsInfo.
#include "tablestore/file_database_mgr.h"
#include "tablestore/full_sync_folder_info_mgr.h"
#include "tablestore/tests/records_test.h"
#include "tablestore/tests/test_env.h"

using Kore::CFileDataBaseMgr;
using Kore::CFullSyncFolderInfoMgr;
using testrec::Key;

// Tests a list of folders with a name and level each, keyed by folder. CFullSyncFolderInfoMgr is
// given no path: it works in the file that CFileDataBaseMgr has open, so that one must be
// initialized first and released last. Changes are made through the manager and checked with Rows,
// which reads the file itself.
class FullSyncTest : public TablestoreTest {
 protected:
  void SetUp() override {
    TablestoreTest::SetUp();
    file_ = Path("u/1.db");
    db_ = new CFileDataBaseMgr(W(file_));
    ASSERT_EQ(db_->Initialize(), 1);
    mgr_ = new CFullSyncFolderInfoMgr();
    ASSERT_EQ(mgr_->Initialize(), 1);
  }
  void TearDown() override {
    CFullSyncFolderInfoMgr::Release();
    db_->UnInit();
    CFileDataBaseMgr::Release();
    TablestoreTest::TearDown();
  }
  // Joins the rows as level:name, such as "2:uno,3:it's".
  std::string Rows() {
    return Shell(file_, "select group_concat(nLevel || ':' || strFolderName, ',') from Table_FullSyncTmpDirsInfo;");
  }
  std::string file_;
  CFileDataBaseMgr* db_ = nullptr;
  CFullSyncFolderInfoMgr* mgr_ = nullptr;
};

TEST_F(FullSyncTest, AddReplaceRemoveAndLoad) {
  EXPECT_EQ(Shell(file_, "select group_concat(name || ' ' || type || ' ' || pk) from "
                         "pragma_table_info('Table_FullSyncTmpDirsInfo');"),
            "cFolderKey BLOB 1,strFolderName TEXT 0,nLevel INT 0");
  ASSERT_EQ(mgr_->AddDirsInfo(Key(1).bytes(), u"one", 1), 1);
  // The key is the primary key, so a second add replaces both name and level and leaves one row.
  ASSERT_EQ(mgr_->AddDirsInfo(Key(1).bytes(), u"uno", 2), 1);
  ASSERT_EQ(mgr_->UpdateDirsInfoLevel(Key(2).bytes(), u"it's", 3), 1);  // no row yet: added
  EXPECT_EQ(Rows(), "2:uno,3:it's");
  std::vector<tagDirsInfoItem> items = mgr_->Load();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(HashVal<16>(items[0].cFolderKey.bytes()), Key(1));
  EXPECT_EQ(items[0].strFolderName, COVStringW(u"uno"));
  EXPECT_EQ(items[1].nLevel, 3);
  EXPECT_EQ(mgr_->RemoveDirsInfo(Key(7).bytes()), 1);  // absent
  EXPECT_EQ(mgr_->RemoveDirsInfo(Key(1).bytes()), 1);
  EXPECT_EQ(Rows(), "3:it's");
}

// After UnInit the calls still give 1 but do nothing, so the result doesn't prove a write. Load is
// empty as well, while the file keeps the row added before.
TEST_F(FullSyncTest, AfterUnInitWritesChangeNothing) {
  ASSERT_EQ(mgr_->AddDirsInfo(Key(1).bytes(), u"one", 1), 1);
  ASSERT_EQ(mgr_->UnInit(), 1);
  EXPECT_EQ(mgr_->AddDirsInfo(Key(2).bytes(), u"two", 1), 1);
  EXPECT_EQ(mgr_->RemoveDirsInfo(Key(1).bytes()), 1);
  EXPECT_TRUE(mgr_->Load().empty());
  EXPECT_EQ(Rows(), "1:one");
}
