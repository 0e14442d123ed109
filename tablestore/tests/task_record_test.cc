// Transfer task records in Table_TaskRecordV0_1: synchronous writes and
// deletes, and the requests run on the network-core loop.
#include <atomic>
#include <climits>
#include <thread>
#include <vector>

#include "mainstay/OVData.h"
#include "tablestore/file_database_mgr.h"
#include "tablestore/task_record_table_data_mgr.h"
#include "tablestore/tests/loop_helpers.h"
#include "tablestore/tests/test_env.h"

using Kore::CFileDataBaseMgr;

namespace {

// Exercises the task manager on a database that the fixture opens, while the table and its index
// come from the manager's own Initialize. Direct calls are checked at once with Shell.
// Asynchronous ones need a NetCore loop: Block holds it where the test is about waiting requests,
// and Drain has to finish before a captured result is read. Record fills a row with known values
// around a creation time, which is the key, so two records with the same time are one row.
TASK_RECORD_ITEM Record(int64_t time, const char16_t* name = u"file.bin") {
  TASK_RECORD_ITEM t;
  t.ullCreateTime = static_cast<uint64_t>(time);
  t.nState = 2;
  t.nTaskType = 1;
  t.strAppName = u"app";
  t.strFileName = name;
  t.strDirName = u"dir";
  t.strLocalPath = u"/home/u/file.bin";
  t.cDirKey.data[0] = 0xAB;
  t.cFileId.data[0] = 'F';
  t.ullFileSize = 123456789012ULL;
  t.nIndex = 4;
  t.nErrorCode = 7;
  t.nVersion = 9;
  t.strRemark1 = u"r1";
  t.bAddSpeed = 1;
  return t;
}

// A completion that wants nothing from the result. (A function rather than an
// empty lambda: g++ 12 takes the copy of an empty lambda inside
// boost::function for a read of uninitialised bytes.)
void IgnoreResult(IOVData*) {}

}  // namespace

// net_ starts out empty on purpose of the tests: they create it after filling the table, and one
// test runs without it.
class TaskRecordTest : public TablestoreTest {
 protected:
  void SetUp() override {
    TablestoreTest::SetUp();
    file_ = Path("u/1.db");
    db_ = new CFileDataBaseMgr(W(file_));
    ASSERT_EQ(db_->Initialize(), 1);
    mgr_ = new CTaskRecordTableDataMgr();
  }
  void TearDown() override {
    // The loop goes first, so no queued request can reach the manager after its Release.
    net_.reset();
    CTaskRecordTableDataMgr::Release();
    // Null when a test has already released the database itself; releasing it here again would
    // touch a dead object.
    if (db_) {
      db_->UnInit();
      CFileDataBaseMgr::Release();
    }
    TablestoreTest::TearDown();
  }
  std::string Count() { return Shell(file_, "select count(*) from Table_TaskRecordV0_1;"); }
  std::vector<TASK_RECORD_ITEM> Load(IOVData* params) {
    std::vector<TASK_RECORD_ITEM> got;
    // A dummy address that is not null and is not dereferenced. With it, a callback that passes
    // null can be told from one that did not run.
    IOVData* seen = reinterpret_cast<IOVData*>(1);
    EXPECT_EQ(mgr_->LoadTaskRecordAsync(
                  [&](const std::vector<TASK_RECORD_ITEM>& v, IOVData* p) {
                    got = v;
                    seen = p;
                  },
                  params),
              1);
    // The callback writes to locals by reference, so it must have run before they are read or go
    // out of scope.
    net_->Drain();
    EXPECT_EQ(seen, params);
    return got;
  }
  IOVData* Params() {
    IOVData* p = nullptr;
    Util::Data::CreateOVData(&p);
    // The bags keep the reference until the fixture is destroyed. That is after TearDown has
    // stopped the loop, so no request is left that could use a released bag.
    bags_.push_back(p);
    return p;
  }
  void Fill(int n) {
    // One transaction around the inserts saves SQLite a commit for each row. The creation times
    // run from 1 to n, so row n is the newest.
    ASSERT_EQ(mgr_->BeginTransaction(), 0);
    for (int i = 1; i <= n; ++i) ASSERT_EQ(mgr_->Replace(Record(i)), 1);
    ASSERT_EQ(mgr_->CommitTransaction(), 0);
  }

  std::string file_;
  CFileDataBaseMgr* db_ = nullptr;
  CTaskRecordTableDataMgr* mgr_ = nullptr;
  std::unique_ptr<testloop::NetCore> net_;
  struct BagList {
    std::vector<IOVData*> v;
    void push_back(IOVData* p) { v.push_back(p); }
    ~BagList() {
      for (IOVData* p : v) p->Release();
    }
  } bags_;
};

TEST_F(TaskRecordTest, TableHasSeventeenColumnsAndTheIndex) {
  ASSERT_EQ(mgr_->Initialize(), 1);
  // Each column is written as name, type and place in the primary key, so the text pins the order
  // of the columns as well; ullCreateTime is the sole key column.
  EXPECT_EQ(Shell(file_, "select group_concat(name || ':' || type || ':' || pk, ',') from "
                         "pragma_table_info('Table_TaskRecordV0_1');"),
            "ullCreateTime:BIGINT:1,nState:INT:0,nTaskType:INT:0,strAppName:TEXT:0,strFileName:TEXT:0,"
            "strDirName:TEXT:0,strLocalPath:TEXT:0,cDirKey:BLOB:0,cFileId:BLOB:0,ullFileSize:BIGINT:0,"
            "nIndex:INT:0,nErrorCode:INT:0,nVersion:INT:0,strRemark1:TEXT:0,strRemark2:TEXT:0,"
            "strRemark3:TEXT:0,bAddSpeed:INT:0");
  EXPECT_EQ(Shell(file_, "select tbl_name from sqlite_master where name='cDirKey_Index';"), "Table_TaskRecordV0_1");
  EXPECT_EQ(mgr_->Initialize(), 1);  // again: nothing changes
}

TEST_F(TaskRecordTest, OlderTableGainsAddSpeedWithZeroInOldRows) {
  // The same table with sixteen columns, lacking bAddSpeed, and with one row already in it.
  ASSERT_EQ(db_->Exec(u"create table Table_TaskRecordV0_1(ullCreateTime BIGINT, nState INT, nTaskType INT, "
                      u"strAppName TEXT, strFileName TEXT, strDirName TEXT, strLocalPath TEXT, cDirKey BLOB, "
                      u"cFileId BLOB, ullFileSize BIGINT, nIndex INT, nErrorCode INT, nVersion INT, strRemark1 TEXT, "
                      u"strRemark2 TEXT, strRemark3 TEXT, primary key(ullCreateTime));"),
            1);
  ASSERT_EQ(db_->Exec(u"insert into Table_TaskRecordV0_1(ullCreateTime, strFileName) values(5, 'old');"), 1);
  ASSERT_EQ(mgr_->Initialize(), 1);
  // cid counts from 0, so 16 is the seventeenth column: the new one is added at the end.
  EXPECT_EQ(Shell(file_, "select name from pragma_table_info('Table_TaskRecordV0_1') where cid=16;"), "bAddSpeed");
  EXPECT_EQ(Shell(file_, "select bAddSpeed from Table_TaskRecordV0_1 where ullCreateTime=5;"), "0");
  ASSERT_EQ(mgr_->Add(Record(6)), 1);
  // Of the 16 key bytes Record sets just the first, to 0xAB, which gives AB and thirty zeros.
  EXPECT_EQ(Shell(file_, "select bAddSpeed, nIndex, hex(cDirKey) from Table_TaskRecordV0_1 where ullCreateTime=6;"),
            "1|4|AB000000000000000000000000000000");
}

TEST_F(TaskRecordTest, AddReplacesDeleteByKeyAndByRecord) {
  ASSERT_EQ(mgr_->Initialize(), 1);
  ASSERT_EQ(mgr_->Add(Record(10, u"first")), 1);
  // The same time, 10, with another name: the second Add replaces the row instead of failing on
  // the key.
  ASSERT_EQ(mgr_->Add(Record(10, u"second")), 1);
  EXPECT_EQ(Shell(file_, "select ullCreateTime, strFileName from Table_TaskRecordV0_1;"), "10|second");
  ASSERT_EQ(mgr_->Add(Record(11)), 1);
  // Keys of 0 and below are refused before anything is deleted.
  EXPECT_EQ(mgr_->Delete(0), 0);
  EXPECT_EQ(mgr_->Delete(-3), 0);
  EXPECT_EQ(mgr_->Delete(10), 1);
  EXPECT_EQ(mgr_->Delete(Record(11)), 1);
  EXPECT_EQ(Count(), "0");
  TASK_RECORD_ITEM out = Record(99, u"untouched");
  // A key without a row returns 0 and leaves the caller's record as it was.
  EXPECT_EQ(mgr_->GetRecordItemByKey(11, out), 0);
  EXPECT_EQ(out.strFileName, COVStringW(u"untouched"));
}

TEST_F(TaskRecordTest, NameLikeTextIsStoredAsAValue) {
  ASSERT_EQ(mgr_->Initialize(), 1);
  // Pasted into the SQL text, the quote would end the literal and the rest would run as a
  // statement. The name comes back whole from a table that still exists.
  ASSERT_EQ(mgr_->Add(Record(1, u"x'); drop table Table_TaskRecordV0_1; --")), 1);
  EXPECT_EQ(Shell(file_, "select strFileName from Table_TaskRecordV0_1;"), "x'); drop table Table_TaskRecordV0_1; --");
}

TEST_F(TaskRecordTest, WithoutDatabaseEverythingFailsQuietly) {
  db_->UnInit();
  CFileDataBaseMgr::Release();
  // Tells TearDown that the database is already gone.
  db_ = nullptr;
  EXPECT_EQ(mgr_->Initialize(), 0);
  EXPECT_EQ(mgr_->Add(Record(1)), 0);
  EXPECT_EQ(mgr_->Delete(1), 0);
  // The transaction calls return 0 for success and 1 for failure, the other way round from
  // Initialize, Add and Delete.
  EXPECT_EQ(mgr_->BeginTransaction(), 1);
  EXPECT_EQ(mgr_->CommitTransaction(), 1);
  net_ = std::make_unique<testloop::NetCore>();
  int count = -1;
  // The request is still accepted without a database, and the caller gets an answer, a count of 0,
  // instead of silence.
  ASSERT_EQ(mgr_->LoadTaskRecordCountAsync([&](int n) { count = n; }), 1);
  net_->Drain();
  EXPECT_EQ(count, 0);
}

TEST_F(TaskRecordTest, WithoutNetCoreThreadNothingIsPosted) {
  ASSERT_EQ(mgr_->Initialize(), 1);
  ASSERT_EQ(mgr_->Add(Record(1)), 1);
  bool called = false;
  EXPECT_EQ(mgr_->LoadTaskRecordAsync([&](const std::vector<TASK_RECORD_ITEM>&, IOVData*) { called = true; }, nullptr),
            0);
  EXPECT_EQ(mgr_->LoadTaskRecordCountAsync([&](int) { called = true; }), 0);
  // The removals return nothing, so the only signs of a dropped request are that the callback does
  // not run and the row stays.
  mgr_->RemoveAllAsync([&](IOVData*) { called = true; });
  mgr_->RemoveOneRecordAsync(1, [&](IOVData*) { called = true; });
  EXPECT_FALSE(called);
  EXPECT_EQ(Count(), "1");
}

TEST_F(TaskRecordTest, PagesNewestFirst) {
  ASSERT_EQ(mgr_->Initialize(), 1);
  // More than the default page of 1001, so a page that was cut short can be told from the whole
  // table.
  Fill(1100);
  net_ = std::make_unique<testloop::NetCore>();
  // A bound of -1 or a firstTime of 0 means that the key is left out of the bag. Otherwise min
  // rows are skipped and max - min + 1 are read, newest first: 5 and 9 skip 1100 to 1096 and give
  // five rows from 1095 down. firstTime keeps only older tasks, so 500 starts at 499.
  struct Case {
    int min, max;
    long long firstTime;
    size_t size;
    int64_t newest;
  } cases[] = {
      {-1, -1, 0, 1001, 1100},  // no bounds: 0..1000, so 1001 records
      {0, 19, 0, 20, 1100},
      {0, 19, 500, 20, 499},
      {5, 9, 0, 5, 1095},
      {0, -1, 0, 1001, 1100},   // only one bound: both defaults
      {10, 9, 0, 0, 0},         // a count of 0
      {10, 8, 0, 1090, 1090},   // a negative count: no limit
      {0, INT_MAX, 0, 1100, 1100},  // a count of INT_MAX + 1
      {1, INT_MAX, 0, 1099, 1099},
  };
  for (const Case& c : cases) {
    IOVData* p = Params();
    if (c.min != -1) p->SetInt("MinIndex", c.min);
    if (c.max != -1) p->SetInt("MaxIndex", c.max);
    if (c.firstTime) p->SetLLong("FirstTaskTime", c.firstTime);
    std::vector<TASK_RECORD_ITEM> got = Load(p);
    ASSERT_EQ(got.size(), c.size) << c.min << "," << c.max << "," << c.firstTime;
    if (!got.empty()) {
      EXPECT_EQ(static_cast<int64_t>(got.front().ullCreateTime), c.newest);
      // Needs at least two rows to hold; the smallest page here that is not empty has five.
      EXPECT_GT(got.front().ullCreateTime, got.back().ullCreateTime);
    }
  }
  // Without a bag the defaults apply, as with an empty one.
  std::vector<TASK_RECORD_ITEM> all = Load(nullptr);
  ASSERT_EQ(all.size(), 1001u);
  EXPECT_EQ(all[0].strFileName, COVStringW(u"file.bin"));
  EXPECT_EQ(all[0].ullFileSize, 123456789012ULL);
  EXPECT_EQ(all[0].bAddSpeed, 1);
}

TEST_F(TaskRecordTest, EveryLoadAnswersItsOwnCaller) {
  ASSERT_EQ(mgr_->Initialize(), 1);
  Fill(30);
  net_ = std::make_unique<testloop::NetCore>();
  // Keeps the three loads waiting together, so a later one could displace an earlier one if they
  // shared a slot.
  auto gate = net_->Block();
  // 999 stands for a caller that got no answer.
  std::vector<size_t> sizes(3, 999);
  for (int i = 0; i < 3; ++i) {
    IOVData* p = Params();
    p->SetInt("MinIndex", 0);
    p->SetInt("MaxIndex", i);
    // i is captured by value because the loop has moved on by the time the callback runs. Bounds 0
    // and i give i + 1 rows, hence 1, 2, 3.
    ASSERT_EQ(mgr_->LoadTaskRecordAsync([&sizes, i](const std::vector<TASK_RECORD_ITEM>& v, IOVData*) { sizes[i] = v.size(); },
                                        p),
              1);
  }
  gate->set_value();
  net_->Drain();
  EXPECT_EQ(sizes, (std::vector<size_t>{1, 2, 3}));
}

TEST_F(TaskRecordTest, NewerCountSupersedesAWaitingOne) {
  ASSERT_EQ(mgr_->Initialize(), 1);
  Fill(3);
  net_ = std::make_unique<testloop::NetCore>();
  // The first count is still waiting when the second arrives. Unlike the loads, counts replace
  // each other: the first callback is dropped and its variable stays at -1.
  auto gate = net_->Block();
  int first = -1, second = -1;
  ASSERT_EQ(mgr_->LoadTaskRecordCountAsync([&](int n) { first = n; }), 1);
  ASSERT_EQ(mgr_->LoadTaskRecordCountAsync([&](int n) { second = n; }), 1);
  gate->set_value();
  net_->Drain();
  EXPECT_EQ(first, -1);
  EXPECT_EQ(second, 3);
}

TEST_F(TaskRecordTest, QueuedRemovalsAllApply) {
  ASSERT_EQ(mgr_->Initialize(), 1);
  Fill(5);
  net_ = std::make_unique<testloop::NetCore>();
  auto gate = net_->Block();
  bool oneSlotCalled = false;
  // Both removals wait in the queue and both must take effect. Their callbacks do not run, though,
  // so a caller cannot wait for this one to learn that the row is gone.
  mgr_->RemoveOneRecordAsync(2, [&](IOVData*) { oneSlotCalled = true; });
  mgr_->RemoveOneRecordAsync(4, [&](IOVData*) { oneSlotCalled = true; });
  gate->set_value();
  net_->Drain();
  EXPECT_FALSE(oneSlotCalled);
  EXPECT_EQ(Shell(file_, "select group_concat(ullCreateTime) from Table_TaskRecordV0_1;"), "1,3,5");

  IOVData* seen = reinterpret_cast<IOVData*>(1);
  // The callback of RemoveAllAsync does run, and is given null. The dummy address in seen shows
  // that it was called.
  mgr_->RemoveAllAsync([&](IOVData* p) { seen = p; });
  int count = -1;
  // Posted after the removal and run after it, so it already counts an empty table.
  ASSERT_EQ(mgr_->LoadTaskRecordCountAsync([&](int n) { count = n; }), 1);
  net_->Drain();
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Count(), "0");
}

TEST_F(TaskRecordTest, RemovalsPostedFromManyThreadsAllApply) {
  ASSERT_EQ(mgr_->Initialize(), 1);
  constexpr int kThreads = 4, kEach = 100;
  // One row more than will be removed. Row 401 has to survive, which shows that the removals took
  // their own rows and nothing else.
  Fill(kThreads * kEach + 1);
  net_ = std::make_unique<testloop::NetCore>();
  auto gate = net_->Block();
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([this, t]() {
      // Each thread has its own range of keys: thread 0 removes 1 to 100, thread 3 removes 301 to
      // 400.
      for (int i = 0; i < kEach; ++i) mgr_->RemoveOneRecordAsync(1 + t * kEach + i, &IgnoreResult);
    });
  }
  // All 400 requests are posted before the gate opens, so the loop finds them waiting together and
  // may not lose or merge any.
  for (std::thread& t : posters) t.join();
  gate->set_value();
  net_->Drain();
  EXPECT_EQ(Shell(file_, "select group_concat(ullCreateTime) from Table_TaskRecordV0_1;"),
            std::to_string(kThreads * kEach + 1));
}
