// The library table (Table_LibDataV0_4) joined with the file table, the
// recent list, and the list queries delivered on the UI loop.
#include <set>

#include "corekit/thread/message_loop.h"
#include "tablestore/file_database_mgr.h"
#include "tablestore/lib_table_data_mgr.h"
#include "tablestore/tests/loop_helpers.h"
#include "tablestore/tests/records_test.h"
#include "tablestore/tests/test_env.h"

using Kore::CFileDataBaseMgr;
using Kore::LibTableDataMgr;
using testrec::File;
using testrec::Key;

namespace {

// Tests library rows, which tie a file to a numbered library and are returned only if the file
// table has a row with the same id. Add fills both tables, and the queries join them. Library 100
// is different: it gives the recent list set by UpDateRecentlyData. The direct queries need no
// loop, but for the asynchronous ones StartLoops supplies a worker loop that runs the query and a
// UI loop that runs the callback. Records made here get the photo time 5000 plus their number, so
// a result shows which file it belongs to.
_FileEntry LibFile(int n, const char16_t* name, int lib, int group = 0) {
  _FileEntry e = File(n, Key(1), name);
  e.nLIBID = lib;
  e.nGroupID = group;
  e.ftPhotoTime = 5000 + n;
  e.strSinger = u"singer";
  return e;
}

// Packs the 36 raw bytes of the id into 18 UTF-16 units; it isn't hex text. The length is passed
// explicitly because a unit may be zero, which would end the string early.
COVBSTR IdText(const _FileEntry& e) {
  COVStringW s(reinterpret_cast<const char16_t*>(e.cFileId.data), 18);
  return COVBSTR(s);
}

// A set makes the comparison independent of row order, but it also hides duplicates, so tests that
// care check the size too.
std::set<std::string> Names(const std::vector<_FileEntry>& v) {
  std::set<std::string> out;
  for (const _FileEntry& e : v) out.insert(e.strName.ToUtf8());
  return out;
}

}  // namespace

class LibTableTest : public TablestoreTest {
 protected:
  void SetUp() override {
    TablestoreTest::SetUp();
    file_ = Path("u/1.db");
    db_ = new CFileDataBaseMgr(W(file_));
    ASSERT_EQ(db_->Initialize(), 1);
    ASSERT_EQ(db_->CreateTable(), 1);
    mgr_ = new LibTableDataMgr();
  }
  // The UI loop pointer is cleared before its thread goes, so nothing is posted to a dead loop.
  // Both threads stop before the managers are released, as their tasks use them.
  void TearDown() override {
    Kore::CMessageLoop::g_UILoop = nullptr;
    worker_.reset();
    ui_.reset();
    LibTableDataMgr::Release();
    db_->UnInit();
    CFileDataBaseMgr::Release();
    TablestoreTest::TearDown();
  }
  // Each NetCore registers itself as the network-core thread when built. Only their loops are
  // wanted here, so the registration is undone after each one.
  void StartLoops() {
    worker_ = std::make_unique<testloop::NetCore>();
    CZUtil::SetNetCoreThread(nullptr);
    ui_ = std::make_unique<testloop::NetCore>();
    CZUtil::SetNetCoreThread(nullptr);
    Kore::CMessageLoop::g_UILoop = ui_->Loop();
    ASSERT_EQ(mgr_->Initialize(worker_->Loop()), 1);
  }
  // The worker goes first, because its tasks post the answers to the UI loop; the other way round,
  // the UI loop could be drained before an answer arrived.
  void Settle() {
    worker_->Drain();
    ui_->Drain();
  }
  std::string file_;
  CFileDataBaseMgr* db_ = nullptr;
  LibTableDataMgr* mgr_ = nullptr;
  std::unique_ptr<testloop::NetCore> worker_, ui_;
};

TEST_F(LibTableTest, JoinedQueriesAndDeletes) {
  ASSERT_EQ(mgr_->Initialize(nullptr), 1);
  EXPECT_EQ(Shell(file_, "select count(*) from pragma_table_info('Table_LibDataV0_4');"), "15");
  ASSERT_EQ(mgr_->Add(LibFile(1, u"a.jpg", 2, 7)), 1);
  ASSERT_EQ(mgr_->Add(LibFile(1, u"a.jpg", 3)), 1);  // the same file in a second library
  ASSERT_EQ(mgr_->Add(LibFile(2, u"b.PNG", 2, 7)), 1);
  ASSERT_EQ(mgr_->Add(LibFile(3, u"c.mp3", 3)), 1);
  // A library row without a file row is in no result.
  ASSERT_EQ(db_->Exec(u"insert into Table_LibDataV0_4(cFileId, nLIBID) values(x'00112233', 2);"), 1);
  // Two rows for a.jpg, one each for b.PNG and c.mp3, and the orphan.
  EXPECT_EQ(Shell(file_, "select count(*) from Table_LibDataV0_4;"), "5");

  std::vector<_FileEntry> got(1);  // an earlier entry stays in front
  ASSERT_EQ(mgr_->GetFileItemByLibId(2, got), 1);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(Names({got.begin() + 1, got.end()}), (std::set<std::string>{"a.jpg", "b.PNG"}));
  // The query's row order isn't relied on, so the expected time is chosen by the name found.
  EXPECT_EQ(got[1].ftPhotoTime, got[1].strName == COVStringW(u"a.jpg") ? 5001 : 5002);
  EXPECT_EQ(got[1].strSinger, COVStringW(u"singer"));
  got.clear();
  // A library without files is a success with an empty list, not a failure.
  ASSERT_EQ(mgr_->GetFileItemByLibId(9, got), 1);
  EXPECT_TRUE(got.empty());

  int count = -1;
  // Only the first a.jpg row and b.PNG are in group 7; the second a.jpg row has the default group
  // 0.
  ASSERT_EQ(mgr_->GetGroupPicCount(7, count), 1);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(mgr_->GetGroupPicCount(8, count), 1);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(mgr_->GetPhotoAlbumCover(7, got), 1);
  EXPECT_EQ(got.size(), 2u);

  _FileEntry one;
  // Only the id matters for the lookup, so the record that supplies it can have an empty name.
  ASSERT_EQ(mgr_->GetFileItemByByFileId(LibFile(3, u"", 3).cFileId.data, one), 1);
  EXPECT_EQ(one.strName, COVStringW(u"c.mp3"));
  EXPECT_EQ(one.nLIBID, 3);

  // Moves b.PNG from group 7 to group 9, so that DeleteGroupFile below removes this row alone.
  ASSERT_EQ(mgr_->UpDateGroupId(IdText(LibFile(2, u"", 2)), 9), 1);
  ASSERT_EQ(mgr_->GetGroupPicCount(9, count), 1);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(mgr_->DeleteGroupFile(9), 1);
  ASSERT_EQ(mgr_->GetGroupPicCount(9, count), 1);
  EXPECT_EQ(count, 0);

  // Five units are only 10 bytes, not the 36 of a file id.
  EXPECT_EQ(mgr_->Delete(COVBSTR(u"short")), 0);
  ASSERT_EQ(mgr_->Delete(IdText(LibFile(1, u"", 2))), 1);  // both of its libraries
  EXPECT_EQ(Shell(file_, "select count(*) from Table_LibDataV0_4 where hex(cFileId) like '42%';"), "0");
  // An integer argument means a library, where text means a file id. With a.jpg, b.PNG and now
  // c.mp3 gone, the orphan is what remains.
  ASSERT_EQ(mgr_->Delete(3), 1);
  EXPECT_EQ(Shell(file_, "select count(*) from Table_LibDataV0_4;"), "1");  // the orphan of library 2
}

TEST_F(LibTableTest, ByFileTypeBindsThePatterns) {
  ASSERT_EQ(mgr_->Initialize(nullptr), 1);
  ASSERT_EQ(mgr_->Add(LibFile(1, u"a.jpg", 2)), 1);
  ASSERT_EQ(mgr_->Add(LibFile(2, u"b.JPG", 2)), 1);
  ASSERT_EQ(mgr_->Add(LibFile(3, u"c.png", 2)), 1);
  ASSERT_EQ(mgr_->Add(LibFile(4, u"d.x'y", 2)), 1);
  ASSERT_EQ(mgr_->Add(LibFile(5, u"e.jpg", 3)), 1);
  // Matching ignores case, so "jpg" finds b.JPG too, and e.jpg is left out as it belongs to
  // library 3. The last two cases hold quotes that must be taken as plain text.
  struct {
    std::vector<COVStringW> ext;
    std::set<std::string> names;
  } cases[] = {
      {{u"jpg"}, {"a.jpg", "b.JPG"}},
      {{u"jpg", u"png"}, {"a.jpg", "b.JPG", "c.png"}},
      {{u"x'y"}, {"d.x'y"}},
      {{u"') or 1=1 --"}, {}},
  };
  for (const auto& c : cases) {
    std::vector<_FileEntry> got;
    ASSERT_EQ(mgr_->GetFileItemByFileType(c.ext, 2, got), 1);
    EXPECT_EQ(Names(got), c.names);
  }
  std::vector<_FileEntry> got;
  // Without an extension there is no pattern to search for, so the call is refused.
  EXPECT_EQ(mgr_->GetFileItemByFileType({}, 2, got), 0);
}

TEST_F(LibTableTest, RecentListIsLibraryHundred) {
  ASSERT_EQ(mgr_->Initialize(nullptr), 1);
  std::vector<_FileEntry> recent = {LibFile(1, u"r1", 100), LibFile(2, u"r2", 100)};
  mgr_->UpDateRecentlyData(recent);
  // Library 100 replaces what the vector held, while the other libraries append to it.
  std::vector<_FileEntry> got = {LibFile(9, u"old", 2)};
  ASSERT_EQ(mgr_->GetFileItemByLibId(100, got), 1);
  EXPECT_EQ(Names(got), (std::set<std::string>{"r1", "r2"}));
  _FileEntry e;
  ASSERT_EQ(mgr_->GetFileRecentItemByFileId(recent[1].cFileId.data, e), 1);
  EXPECT_EQ(e.strName, COVStringW(u"r2"));
  EXPECT_EQ(mgr_->GetFileRecentItemByFileId(LibFile(3, u"", 0).cFileId.data, e), 0);
  // Initializing again empties the recent list.
  ASSERT_EQ(mgr_->Initialize(nullptr), 1);
  ASSERT_EQ(mgr_->GetFileItemByLibId(100, got), 1);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(mgr_->AsyncGetFileItemByLibId(2, [](std::vector<_FileEntry>&) {}), 0);  // no loop
}

TEST_F(LibTableTest, EveryAsynchronousListReachesItsOwnCaller) {
  StartLoops();
  ASSERT_EQ(mgr_->Add(LibFile(1, u"a.jpg", 2)), 1);
  ASSERT_EQ(mgr_->Add(LibFile(2, u"b.mp3", 3)), 1);
  mgr_->UpDateRecentlyData({LibFile(3, u"recent", 100)});
  // Both loops are held so that the four requests are queued before the first one runs. If they
  // shared one place for a result or callback, a later request would overwrite an earlier one and
  // a slot would show the wrong names.
  auto gateWorker = worker_->Block();
  auto gateUi = ui_->Block();
  std::vector<std::set<std::string>> got(4);
  std::vector<std::thread::id> threads(4);
  auto slot = [&](int i) {
    // The index is copied because slot's parameter is gone by the time the callback runs. The
    // vectors are used by reference and outlive the Settle call below.
    return [&, i](std::vector<_FileEntry>& v) {
      got[i] = Names(v);
      threads[i] = std::this_thread::get_id();
    };
  };
  ASSERT_EQ(mgr_->AsyncGetFileItemByLibId(2, slot(0)), 1);
  ASSERT_EQ(mgr_->AsyncGetFileItemByLibId(3, slot(1)), 1);
  ASSERT_EQ(mgr_->AsyncGetFileItemByLibId(100, slot(2)), 1);
  ASSERT_EQ(mgr_->AsyncGetFileItemByFileType({u"jpg"}, 2, slot(3)), 1);
  gateWorker->set_value();
  worker_->Drain();  // every answer now waits on the UI loop at once
  gateUi->set_value();
  Settle();
  EXPECT_EQ(got[0], (std::set<std::string>{"a.jpg"}));
  EXPECT_EQ(got[1], (std::set<std::string>{"b.mp3"}));
  EXPECT_EQ(got[2], (std::set<std::string>{"recent"}));
  EXPECT_EQ(got[3], (std::set<std::string>{"a.jpg"}));
  std::thread::id ui;
  // The loop's thread id is only known from inside a task, so one is posted to fetch it for the
  // comparison.
  ui_->Post([&ui]() { ui = std::this_thread::get_id(); });
  ui_->Drain();
  for (const auto& t : threads) EXPECT_TRUE(t == ui);
}

TEST_F(LibTableTest, WithoutUiLoopNothingIsDelivered) {
  StartLoops();
  Kore::CMessageLoop::g_UILoop = nullptr;
  bool called = false;
  // The result 1 says only that the request was accepted; the answer is dropped since there is no
  // UI loop to run the callback on.
  ASSERT_EQ(mgr_->AsyncGetFileItemByLibId(2, [&](std::vector<_FileEntry>&) { called = true; }), 1);
  Settle();
  EXPECT_FALSE(called);
}
