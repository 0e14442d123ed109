// The clip table in the file-record database.
#include <vector>

#include "tablestore/clip_data_table.h"
#include "tablestore/file_database_mgr.h"
#include "tablestore/tests/test_env.h"

using Kore::CFileDataBaseMgr;
using Kore::ClipDataTable;

namespace {
ClipDataItem Clip(int64_t id, int64_t time, const char16_t* text, int64_t version = 1) {
  ClipDataItem c;
  c.nClipDataId = id;
  c.nCreateTime = time;
  c.strContent = text;
  c.nContentType = 2;
  c.nVersion = version;
  return c;
}
}  // namespace

// The clip table works through the file database manager, so the manager is opened first and
// released last. Both are created with new and ended through their static Release, and the base
// class's clean-up comes after them.
class ClipTest : public TablestoreTest {
 protected:
  void SetUp() override {
    TablestoreTest::SetUp();
    file_ = Path("u/1.db");
    // The local pointer is not kept: TearDown reaches the same object through GetSingleton.
    auto* mgr = new CFileDataBaseMgr(W(file_));
    ASSERT_EQ(mgr->Initialize(), 1);
    ASSERT_EQ(mgr->CreateTable(), 1);
    clips_ = new ClipDataTable();
  }
  void TearDown() override {
    ClipDataTable::Release();
    CFileDataBaseMgr::GetSingleton().UnInit();
    CFileDataBaseMgr::Release();
    TablestoreTest::TearDown();
  }
  std::string file_;
  ClipDataTable* clips_ = nullptr;
};

TEST_F(ClipTest, CreateInsertUpdateQueryDelete) {
  EXPECT_EQ(Shell(file_, "select count(*) from sqlite_master where name='ClipDataTableV0_2';"), "1");
  // The list starts with one item so that a load that cleared it would be noticed.
  std::vector<ClipDataItem> list = {Clip(9, 9, u"keep")};
  EXPECT_EQ(clips_->LoadClipData(list), 0);  // empty table: list untouched
  ASSERT_EQ(list.size(), 1u);

  EXPECT_EQ(clips_->UpdataClipData(Clip(1, 100, u"first")), 1);
  EXPECT_EQ(clips_->UpdataClipData(Clip(2, 200, u"it's second")), 1);
  EXPECT_EQ(clips_->UpdataClipData(Clip(3, 300, u"")), 0);  // empty content
  // Creation time is what identifies a row, not the id. Id 4 with time 100 takes the place of id
  // 1, which leaves ids 2 and 4.
  EXPECT_EQ(clips_->UpdataClipData(Clip(4, 100, u"first, edited")), 1);  // same creation time replaces
  ASSERT_EQ(clips_->LoadClipData(list), 1);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(Shell(file_, "select Column_nClipDataId, Column_strContent from ClipDataTableV0_2 order by 1;"),
            "2|it's second\n4|first, edited");

  // The row with time 200 was stored with the default version 1, so asking for version 5 matches
  // nothing. Success therefore does not mean that a row was removed.
  EXPECT_EQ(clips_->DelClipData(200, 5), 1);  // version mismatch: nothing deleted, still success
  EXPECT_EQ(Shell(file_, "select count(*) from ClipDataTableV0_2;"), "2");
  EXPECT_EQ(clips_->DelClipData(200, 1), 1);
  EXPECT_EQ(Shell(file_, "select count(*) from ClipDataTableV0_2;"), "1");
  EXPECT_EQ(clips_->ClearClipData(), 1);
  EXPECT_EQ(Shell(file_, "select count(*) from ClipDataTableV0_2;"), "0");
}

TEST_F(ClipTest, ReplaceAllClips) {
  ASSERT_EQ(clips_->UpdataClipData(Clip(1, 1, u"old")), 1);
  // An empty list is refused before anything is deleted, so the old row stays.
  EXPECT_EQ(clips_->ReplaceClipData({}), 0);
  EXPECT_EQ(Shell(file_, "select count(*) from ClipDataTableV0_2;"), "1");

  // Ids 2 and 3 share time 10, so the later one wins. The old row with time 1 is gone although no
  // new clip has that time.
  EXPECT_EQ(clips_->ReplaceClipData({Clip(2, 10, u"a"), Clip(3, 10, u"b"), Clip(4, 20, u"c")}), 1);
  EXPECT_EQ(Shell(file_, "select Column_nClipDataId from ClipDataTableV0_2 order by 1;"), "3\n4");

  // Unlike an empty list, a list holding only empty clips does remove the stored rows, and still
  // returns 0.
  EXPECT_EQ(clips_->ReplaceClipData({Clip(5, 1, u""), Clip(6, 2, u"")}), 0);
  EXPECT_EQ(Shell(file_, "select count(*) from ClipDataTableV0_2;"), "0");
}

TEST_F(ClipTest, ReplaceAllIsOneUnit) {
  ASSERT_EQ(clips_->ReplaceClipData({Clip(1, 1, u"one"), Clip(2, 2, u"two")}), 1);
  // A row the database refuses halfway through the list.
  ASSERT_EQ(CFileDataBaseMgr::GetSingleton().Exec(
                u"create trigger refuse before insert on ClipDataTableV0_2 when new.Column_strContent='boom' "
                u"begin select raise(abort, 'refused'); end;"),
            1);
  // The clip "three" is acceptable and comes before the refused "boom". Finding only "one" and
  // "two" afterwards shows that the removal of the old rows was undone together with any new
  // insert.
  EXPECT_EQ(clips_->ReplaceClipData({Clip(3, 3, u"three"), Clip(4, 4, u"boom"), Clip(5, 5, u"five")}), 0);
  EXPECT_EQ(Shell(file_, "select Column_strContent from ClipDataTableV0_2 order by 1;"), "one\ntwo");
  // Inside a transaction of the host as well.
  ASSERT_EQ(CFileDataBaseMgr::GetSingleton().BeginTransaction(), 0);
  // SQLite does not nest BEGIN, so the replacement has to succeed within the transaction that the
  // caller already holds, and the caller's commit must still work afterwards.
  EXPECT_EQ(clips_->ReplaceClipData({Clip(6, 6, u"six")}), 1);
  EXPECT_EQ(CFileDataBaseMgr::GetSingleton().CommitTransaction(), 0);
  EXPECT_EQ(Shell(file_, "select Column_strContent from ClipDataTableV0_2;"), "six");
}

// This uses no fixture, so no database manager exists. The first assertion checks that
// precondition, since a manager left over from another test would make the results meaningless.
TEST(ClipWithoutDatabase, EveryOperationFails) {
  ASSERT_EQ(CFileDataBaseMgr::GetSingletonPtr(), nullptr);
  ClipDataTable clips;
  std::vector<ClipDataItem> list;
  EXPECT_EQ(clips.Initialize(), 0);
  EXPECT_EQ(clips.LoadClipData(list), 0);
  EXPECT_EQ(clips.UpdataClipData(Clip(1, 1, u"x")), 0);
  EXPECT_EQ(clips.ReplaceClipData({Clip(1, 1, u"x")}), 0);
  EXPECT_EQ(clips.DelClipData(1, 1), 0);
  EXPECT_EQ(clips.ClearClipData(), 0);
}
