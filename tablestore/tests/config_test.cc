// The option table ("%lu.cfg", table config).
#include <sqlite3.h>
#include <sys/stat.h>

#include <climits>
#include <string>

#include "mainstay/OVLog.h"
#include "tablestore/config_db_data.h"
#include "tablestore/tests/test_env.h"

using Kore::CConfigDBData;

// Each test works on the option file of user 4242 below a root folder that the base SetUp must
// have prepared. The option object is a singleton: a test that wants a fresh one calls Release,
// creates another and stores it in cfg_, so that TearDown and the static WifiTransfer functions
// act on the new one. Assertions raised by the library are counted in asserts_ instead of being
// left to the default handling.
class ConfigTest : public TablestoreTest {
 protected:
  void SetUp() override {
    TablestoreTest::SetUp();
    // The handler captures the fixture, so TearDown has to remove it before the fixture is
    // destroyed.
    OVSetAssertHandler([this](const char*, const char*, int) {
      ++asserts_;
      return 0;
    });
    cfg_ = new CConfigDBData();
    cfg_->Initialize(4242, u"nick");
    file_ = root_ + "/config/Orvane/CirrolaDisk/4242.cfg";
  }
  void TearDown() override {
    CConfigDBData::Release();
    OVSetAssertHandler(nullptr);
    TablestoreTest::TearDown();
  }
  CConfigDBData* cfg_ = nullptr;
  std::string file_;
  int asserts_ = 0;
};

TEST_F(ConfigTest, FileAndTableInTheApplicationDataFolder) {
  EXPECT_EQ(cfg_->GetUin(), 4242u);
  EXPECT_TRUE(cfg_->GetNickName() == u"nick");
  EXPECT_TRUE(cfg_->GetOptionFilePath() == W(file_));
  EXPECT_EQ(Shell(file_, "select name from sqlite_master where type='table';"), "config");
  // No 4242.db lies beside the option file, so this does not count as a first creation.
  // FirstTimeCreatedWhenTheRecordDatabaseExists covers the opposite case.
  EXPECT_EQ(cfg_->IsDBFirstTimeCreated(), 0);
}

TEST_F(ConfigTest, TypedWritesAndReadsAndReopen) {
  EXPECT_EQ(cfg_->SetUserOption(u"i", 7), 1);
  // The value does not fit in 32 bits, so a write or read that went through int would change it.
  EXPECT_EQ(cfg_->SetUserOption(u"big", int64_t(-9000000000123LL)), 1);
  EXPECT_EQ(cfg_->SetUserOption(u"s", COVStringW(u"it's \u00e9")), 1);
  EXPECT_EQ(Shell(file_, "select option, value from config order by option;"), "big|-9000000000123\ni|7\ns|it's \u00e9");
  // Closing the file and building a new object drops what was held in memory, so the reads below
  // have to come from the file.
  cfg_->DestroyUserConfigDb();
  CConfigDBData::Release();

  cfg_ = new CConfigDBData();
  cfg_->Initialize(4242, u"nick");
  int i = 0;
  int64_t big = 0;
  COVStringW s;
  EXPECT_EQ(cfg_->GetUserOption(u"i", i), 1);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(cfg_->GetUserOption(u"big", big), 1);
  EXPECT_EQ(big, -9000000000123LL);
  EXPECT_EQ(cfg_->GetUserOption(u"s", s), 1);
  EXPECT_TRUE(s == u"it's \u00e9");
  // Update and delete (an update replaces the row).
  EXPECT_EQ(cfg_->SetUserOption(u"i", 8), 1);
  EXPECT_EQ(Shell(file_, "select value from config where option='i';"), "8");
  // The row is deleted through a separate connection, which the option object cannot notice. The
  // 64-bit read still reports 0 and leaves big at 5, so it looks in the file and does not answer
  // from the value it read before.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "delete from config where option='big';", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  big = 5;
  EXPECT_EQ(cfg_->GetUserOption(u"big", big), 0);
  EXPECT_EQ(big, 5);
}

// Reading an absent int option succeeds and remembers the caller's value as the answer. The first
// call passes 7, so the second gets 7 although it passes 9. Two callers with different defaults
// would therefore both see that of whoever read first.
TEST_F(ConfigTest, AbsentIntegerCachesTheFirstDefault) {
  int v = 7;
  EXPECT_EQ(cfg_->GetUserOption(u"absent", v), 1);
  EXPECT_EQ(v, 7);
  v = 9;
  EXPECT_EQ(cfg_->GetUserOption(u"absent", v), 1);
  EXPECT_EQ(v, 7);
}

TEST_F(ConfigTest, TextReadAsIntegerGivesItsLeadingValue) {
  ASSERT_EQ(cfg_->SetUserOption(u"n", COVStringW(u"42abc")), 1);
  int v = 0;
  EXPECT_EQ(cfg_->GetUserOption(u"n", v), 1);
  EXPECT_EQ(v, 42);
  int64_t big = 1;
  EXPECT_EQ(cfg_->GetUserOption(u"n", big), 1);
  EXPECT_EQ(big, 42);
  // Without any leading digits the 64-bit read fails and leaves the output alone, whereas "42abc"
  // gave 42.
  ASSERT_EQ(cfg_->SetUserOption(u"word", COVStringW(u"abc")), 1);
  big = 3;
  EXPECT_EQ(cfg_->GetUserOption(u"word", big), 0);
  EXPECT_EQ(big, 3);
}

TEST_F(ConfigTest, IntegerBeyondIntStopsAtItsLimit) {
  // Texts another writer (or a text option of the same name) left; the int
  // reader never wraps them round to a small value.
  struct Case {
    const char16_t* text;
    int value;
  } cases[] = {
      {u"4294967297", INT_MAX},   // 2^32 + 1: not 1
      {u"2147483648", INT_MAX},
      {u"2147483647", INT_MAX},
      {u"-2147483648", INT_MIN},
      {u"-2147483649", INT_MIN},
      {u"-4294967295", INT_MIN},  // not 1
      {u"99999999999999999999999", INT_MAX},
      {u" 12x", 12},
      {u"", 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    COVStringW name;
    name.Format(u"beyond%d", n++);  // a fresh name: int reads are cached
    ASSERT_EQ(cfg_->SetUserOption(name, COVStringW(c.text)), 1);
    // The start value -7 is not an expected result in the table, so a reader that reported success
    // without writing the output would be caught.
    int v = -7;
    EXPECT_EQ(cfg_->GetUserOption(name, v), 1);
    EXPECT_EQ(v, c.value) << COVStringW(c.text).ToUtf8();
  }
  // The low 32 bits of 4294967297 are 1, so a wrapped value would turn the flag on. The clamped
  // INT_MAX is not taken as on.
  ASSERT_EQ(cfg_->SetUserOption(u"WifiTransferTurnOnFlag", COVStringW(u"4294967297")), 1);
  EXPECT_EQ(CConfigDBData::WifiTransfer_IsTurnOnFlagTurnOn(), 0);
}

TEST_F(ConfigTest, FailedWriteLeavesTheCachesAsTheyWere) {
  COVStringW s;
  ASSERT_EQ(cfg_->SetUserOption(u"s", COVStringW(u"stored")), 1);
  ASSERT_EQ(cfg_->SetUserOption(u"i", 1), 1);
  // The file refuses writes from now on.
  sqlite3* db = nullptr;
  // The triggers are stored in the file's schema, so although a second connection creates them
  // they also stop writes made by the option object.
  ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "create trigger no_insert before insert on config begin select raise(abort,'ro'); end;"
                         "create trigger no_update before update on config begin select raise(abort,'ro'); end;"
                         "create trigger no_delete before delete on config begin select raise(abort,'ro'); end;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  EXPECT_EQ(cfg_->SetUserOption(u"s", COVStringW(u"lost")), 0);
  EXPECT_EQ(cfg_->SetUserOption(u"i", 2), 0);
  // The old value must come back after the refused write. A setter that updated its cache before
  // writing would return "lost" here, and the program would disagree with the file until the next
  // start.
  EXPECT_EQ(cfg_->GetUserOption(u"s", s), 1);
  EXPECT_TRUE(s == u"stored");
  int i = 0;
  EXPECT_EQ(cfg_->GetUserOption(u"i", i), 1);
  EXPECT_EQ(i, 1);
  // The setter's outcome is not looked at here, so reading the name back is what shows that a
  // failed write did not reach the cached name.
  cfg_->WifiTransfer_SetDeviceName(u"never stored");
  COVStringW name;
  cfg_->WifiTransfer_GetDeviceName(name);
  EXPECT_FALSE(name == u"never stored");
  CConfigDBData::WifiTransfer_SetTurnOnFlag(1);
  // The count covers the whole test, so only one of the refused writes up to here raised an
  // assertion.
  EXPECT_EQ(asserts_, 1);
  EXPECT_EQ(CConfigDBData::WifiTransfer_IsTurnOnFlagTurnOn(), 0);
}

// The object outlives its file. With no file an int read returns 0, unlike the read of an absent
// option in an open file, which returns 1 and keeps the default.
TEST_F(ConfigTest, NoOptionFileMeansEveryOptionFails) {
  cfg_->DestroyUserConfigDb();
  int v = 3;
  COVStringW s;
  EXPECT_EQ(cfg_->GetUserOption(u"x", v), 0);
  EXPECT_EQ(cfg_->GetUserOption(u"x", s), 0);
  EXPECT_EQ(cfg_->SetUserOption(u"x", 1), 0);
  // A flag that cannot be read is off.
  EXPECT_EQ(CConfigDBData::WifiTransfer_IsTurnOnFlagTurnOn(), 0);
}

TEST_F(ConfigTest, TurnOnFlag) {
  EXPECT_EQ(CConfigDBData::WifiTransfer_IsTurnOnFlagTurnOn(), 0);  // absent: off
  // Any value other than 0 is meant to count as on: 5 is passed, but the file holds 1.
  CConfigDBData::WifiTransfer_SetTurnOnFlag(5);
  EXPECT_EQ(CConfigDBData::WifiTransfer_IsTurnOnFlagTurnOn(), 1);
  EXPECT_EQ(Shell(file_, "select value from config where option='WifiTransferTurnOnFlag';"), "1");
  CConfigDBData::WifiTransfer_SetTurnOnFlag(0);
  EXPECT_EQ(CConfigDBData::WifiTransfer_IsTurnOnFlagTurnOn(), 0);
  EXPECT_EQ(asserts_, 0);
}

TEST_F(ConfigTest, DeviceNameIsCutTo24ButStoredWhole) {
  COVStringW longName(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");  // 30
  cfg_->WifiTransfer_SetDeviceName(longName);
  // A new object makes the getter read the stored name. The cut to 24 characters thus happens on
  // the way out, while all 30 remain in the file.
  CConfigDBData::Release();
  cfg_ = new CConfigDBData();
  cfg_->Initialize(4242, u"nick");
  COVStringW name;
  cfg_->WifiTransfer_GetDeviceName(name);
  EXPECT_EQ(name.GetLength(), 24);
  EXPECT_EQ(Shell(file_, "select value from config where option='LT_WIFI_device_name';"),
            "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
}

TEST_F(ConfigTest, ReceiveFolderDefaultsAndReplacesAMissingOne) {
  std::string docs = root_ + "/home/Documents";
  COVStringW path;
  EXPECT_EQ(cfg_->WifiTransfer_GetRecvDirPath(path), 1);  // nothing stored: default
  struct stat st;
  // The default folder must exist by the time the getter returns, because callers may write to it
  // at once.
  EXPECT_EQ(stat(path.ToUtf8().c_str(), &st), 0);
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // that the path begins with the documents folder.
  EXPECT_EQ(path.ToUtf8().rfind(docs, 0), 0u);

  std::string mine = root_ + "/recv";
  // A folder that does not exist is refused with an assertion and not created. The same call
  // succeeds once mkdir has made it.
  EXPECT_EQ(cfg_->WifiTransfer_SetRecvDirPath(W(mine)), 0);  // does not exist
  EXPECT_EQ(asserts_, 1);
  ASSERT_EQ(mkdir(mine.c_str(), 0700), 0);
  EXPECT_EQ(cfg_->WifiTransfer_SetRecvDirPath(W(mine)), 1);
  EXPECT_EQ(cfg_->WifiTransfer_GetRecvDirPath(path), 1);
  EXPECT_TRUE(path == W(mine));
  ASSERT_EQ(rmdir(mine.c_str()), 0);
  // The 0 tells the caller that the stored folder was missing, even though a usable default has
  // taken its place. The next call finds that default and returns 1.
  EXPECT_EQ(cfg_->WifiTransfer_GetRecvDirPath(path), 0);  // stored one is gone: default replaces it
  EXPECT_EQ(cfg_->WifiTransfer_GetRecvDirPath(path), 1);
}

TEST_F(ConfigTest, SyncPathMigratesFromTheOlderClient) {
  std::string older = root_ + "/config/Orvane/cirrola";
  // SQLite creates a missing database file but not its folders, so the older client's folder is
  // made first.
  ASSERT_EQ(system(("mkdir -p '" + older + "'").c_str()), 0);
  EXPECT_EQ(Shell(older + "/77.cfg",
                  "create table config(option varchar(256) primary key, value varchar(4096));"
                  "insert into config values('DS_sync_path', '/home/u/Cirrola');"),
            "");
  // The older file is in place before the object for user 77 is created, so the path can be found
  // whether it is looked up on opening or on the first request.
  CConfigDBData::Release();
  cfg_ = new CConfigDBData();
  cfg_->Initialize(77, u"n");
  COVStringW path;
  EXPECT_EQ(cfg_->GetSyncDiskSyncPath(path), 1);
  EXPECT_TRUE(path == u"/home/u/Cirrola");
  // Kept in memory only.
  EXPECT_EQ(Shell(root_ + "/config/Orvane/CirrolaDisk/77.cfg", "select count(*) from config;"), "0");
}

TEST_F(ConfigTest, FirstTimeCreatedWhenTheRecordDatabaseExists) {
  std::string dir = root_ + "/config/Orvane/CirrolaDisk/";
  // Only the record database of user 55 exists and the option file does not. That combination is
  // what reports a first creation.
  EXPECT_EQ(Shell(dir + "55.db", "create table x(a);"), "");
  CConfigDBData::Release();
  cfg_ = new CConfigDBData();
  cfg_->Initialize(55, u"n");
  EXPECT_EQ(cfg_->IsDBFirstTimeCreated(), 1);
}

TEST_F(ConfigTest, SyncPathMovedFlag) {
  EXPECT_EQ(CConfigDBData::DiskSyncPathHasChanged(), 0);
  // The flag is stored as the text "1", and the static reader still has to see it as set.
  ASSERT_EQ(cfg_->SetUserOption(u"DS_sync_path_has_moved", COVStringW(u"1")), 1);
  EXPECT_EQ(CConfigDBData::DiskSyncPathHasChanged(), 1);
}
