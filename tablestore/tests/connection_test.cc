// Connections, pragmas, transactions and schema upgrade on real files.
#include <sys/stat.h>

#include <string>

#include "tablestore/data_mgr.h"
#include "tablestore/database_adapter.h"
#include "tablestore/file_database_api.h"
#include "tablestore/tests/test_env.h"

using Kore::CFileDataBaseAPI;

// Each test opens a database in folders that do not exist yet. TearDown calls UnInit even when the
// test has already done so, so a second UnInit must be harmless.
class ConnectionTest : public TablestoreTest {
 protected:
  void SetUp() override {
    TablestoreTest::SetUp();
    file_ = Path("sub/dir/x.db");
    db_.reset(new CFileDataBaseAPI(W(file_)));
    ASSERT_EQ(db_->Initialize(), 1);  // the folders are created
  }
  void TearDown() override {
    db_->UnInit();
    db_.reset();
    TablestoreTest::TearDown();
  }
  std::string file_;
  std::unique_ptr<CFileDataBaseAPI> db_;
};

TEST_F(ConnectionTest, OpensWithTheWriteAheadLogAndPageSize) {
  EXPECT_EQ(db_->Initialize(), 1);  // already open
  ASSERT_EQ(db_->Exec(u"create table t(a);"), 1);
  // The journal mode and page size are recorded in the database file, so another connection can
  // read them. The synchronous setting belongs to one connection and has to be asked on db_'s own,
  // as is done below.
  EXPECT_EQ(Shell(file_, "PRAGMA journal_mode;"), "wal");
  EXPECT_EQ(Shell(file_, "PRAGMA page_size;"), "8192");
  Kore::CDataBaseAdapter a(Kore::CDataBaseAdapter::DB_TYPE_INT);
  int sync = -1;
  a.ExecSqlite3(db_->GetConnection(), u"PRAGMA synchronous;", &sync);
  EXPECT_EQ(sync, 1);  // NORMAL
}

TEST_F(ConnectionTest, ReopenedDatabaseKeepsItsData) {
  ASSERT_EQ(db_->Exec(u"create table t(a);"), 1);
  ASSERT_EQ(db_->Exec(u"insert into t values(41);"), 1);
  db_->UnInit();
  CFileDataBaseAPI again(W(file_));
  ASSERT_EQ(again.Initialize(), 1);
  int64_t v = 0;
  EXPECT_EQ(again.GetInt64Value(u"select a from t;", v), 1);
  EXPECT_EQ(v, 41);
  int n = 5;
  // A query without rows returns 0 and leaves the output at 5, so a caller must check the result
  // before using the number.
  EXPECT_EQ(again.GetPicCount(u"select a from t where a = 0;", n), 0);
  EXPECT_EQ(n, 5);
  again.UnInit();
}

TEST_F(ConnectionTest, UnInitClosesTheConnectionWithItsKeptStatements) {
  ASSERT_EQ(db_->Exec(u"create table t(a);"), 1);
  // SQLite cannot fully close a connection while prepared statements on it are unfinalized. If
  // UnInit left one behind from these calls, the log file would still be there after it.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(db_->Exec(u"insert into t values(1);"), 1);
  int64_t n = 0;
  ASSERT_EQ(db_->GetInt64Value(u"select count(*) from t;", n), 1);
  EXPECT_EQ(n, 3);
  struct stat st;
  EXPECT_EQ(stat((file_ + "-wal").c_str(), &st), 0);
  db_->UnInit();
  // The last connection closed for real: the log was checkpointed and removed.
  EXPECT_NE(stat((file_ + "-wal").c_str(), &st), 0);
  EXPECT_EQ(Shell(file_, "select count(*) from t;"), "3");
}

TEST_F(ConnectionTest, ResetDataBaseLeavesAnEmptyFile) {
  ASSERT_EQ(db_->Exec(u"create table t(a);"), 1);
  // The reset has to leave the same object usable: the old table is gone, a new one can be created
  // at once, and the file is in write-ahead mode again.
  EXPECT_EQ(db_->ResetDataBase(), 1);
  EXPECT_EQ(db_->IsTableExist(u"t"), 0);
  ASSERT_EQ(db_->Exec(u"create table u(a);"), 1);
  EXPECT_EQ(Shell(file_, "select name from sqlite_master;"), "u");
  EXPECT_EQ(Shell(file_, "PRAGMA journal_mode;"), "wal");
}

TEST_F(ConnectionTest, TableAndColumnExistence) {
  ASSERT_EQ(db_->Exec(u"create table t(a, b);"), 1);
  EXPECT_EQ(db_->IsTableExist(u""), 0);
  EXPECT_EQ(db_->IsTableExist(u"t"), 1);
  EXPECT_EQ(db_->IsTableExist(u"t' or '1'='1"), 0);  // a plain value
  EXPECT_EQ(db_->IsTableExists(u"t"), 1);
  EXPECT_EQ(db_->IsTableExists(u"nope"), 0);
  EXPECT_EQ(db_->IsColumnExists(u"t", u"b"), 1);
  EXPECT_EQ(db_->IsColumnExists(u"t", u"c"), 0);
  // The table name here would end the statement and drop t if it were pasted in unchecked. The
  // next line confirms that t survived.
  EXPECT_EQ(db_->IsColumnExists(u"t);drop table t;--", u"a"), 0);
  EXPECT_EQ(db_->IsTableExist(u"t"), 1);
}

TEST_F(ConnectionTest, SchemaUpgradeFromThePreviousVersion) {
  // The previous version of the task table had no bAddSpeed column.
  ASSERT_EQ(db_->Exec(u"create table Table_TaskRecordV0_1(ullCreateTime BIGINT primary key, nState INT);"), 1);
  ASSERT_EQ(db_->Exec(u"insert into Table_TaskRecordV0_1 values(1, 2);"), 1);
  db_->UnInit();

  CFileDataBaseAPI upgraded(W(file_));
  ASSERT_EQ(upgraded.Initialize(), 1);
  // SQLite has no "if not exists" for adding a column, so an upgrade asks first. Adding the column
  // a second time returns 0, as shown below.
  ASSERT_EQ(upgraded.IsColumnExists(u"Table_TaskRecordV0_1", u"bAddSpeed"), 0);
  EXPECT_EQ(upgraded.AddNewColumn(u"Table_TaskRecordV0_1", u"bAddSpeed"), 1);
  EXPECT_EQ(upgraded.IsColumnExists(u"Table_TaskRecordV0_1", u"bAddSpeed"), 1);
  EXPECT_EQ(upgraded.AddNewColumn(u"Table_TaskRecordV0_1", u"bAddSpeed"), 0);  // duplicate column
  upgraded.UnInit();
  EXPECT_EQ(Shell(file_, "select ullCreateTime, nState, bAddSpeed from Table_TaskRecordV0_1;"), "1|2|0");
}

// Table and column names cannot be bound as parameters in SQL, so they become part of the
// statement text. Refusing anything but a plain name, the empty one included, keeps a name from
// carrying a second statement.
TEST_F(ConnectionTest, AddNewColumnRefusesNamesThatAreNotPlain) {
  ASSERT_EQ(db_->Exec(u"create table t(a);"), 1);
  EXPECT_EQ(db_->AddNewColumn(u"t", u"b INT; drop table t"), 0);
  EXPECT_EQ(db_->AddNewColumn(u"t; drop table t", u"b"), 0);
  EXPECT_EQ(db_->AddNewColumn(u"", u"b"), 0);
  EXPECT_EQ(db_->IsTableExist(u"t"), 1);
  EXPECT_EQ(db_->IsColumnExists(u"t", u"b"), 0);
}

// BeginTransaction and CommitTransaction return 0 on success, the reverse of Exec and Initialize,
// which return 1. A second begin fails without harming the first: the depth stays 1 and the row is
// still committed.
TEST_F(ConnectionTest, TransactionsAreOneLevel) {
  ASSERT_EQ(db_->Exec(u"create table t(a);"), 1);
  EXPECT_EQ(db_->CommitTransaction(), 1);  // none open
  EXPECT_EQ(db_->GetTransactionDepth(), 0u);
  ASSERT_EQ(db_->BeginTransaction(), 0);
  EXPECT_EQ(db_->BeginTransaction(), Kore::kTransactionBeginFailed);
  EXPECT_EQ(db_->GetTransactionDepth(), 1u);
  ASSERT_EQ(db_->Exec(u"insert into t values(1);"), 1);
  EXPECT_EQ(Shell(file_, "select count(*) from t;"), "0");  // not visible yet
  EXPECT_EQ(db_->CommitTransaction(), 0);
  EXPECT_EQ(Shell(file_, "select count(*) from t;"), "1");
}

TEST_F(ConnectionTest, FailedCommitRollsBackAndTheNextTransactionRuns) {
  ASSERT_EQ(db_->Exec(u"PRAGMA foreign_keys=ON;"), 1);
  ASSERT_EQ(db_->Exec(u"create table p(id INTEGER primary key);"), 1);
  ASSERT_EQ(db_->Exec(u"create table c(pid INTEGER references p(id) deferrable initially deferred);"), 1);
  ASSERT_EQ(db_->BeginTransaction(), 0);
  ASSERT_EQ(db_->Exec(u"insert into c values(7);"), 1);  // no parent: the commit must fail
  // The key is deferred, so the insert passes and the violation appears only at the commit. The
  // SQLite code is added to a base value, which lets the caller recover the cause by subtraction.
  EXPECT_EQ(db_->CommitTransaction(), Kore::kTransactionCommitFailedBase + SQLITE_CONSTRAINT);
  EXPECT_EQ(db_->GetTransactionDepth(), 0u);
  // After such a failure SQLite itself keeps the transaction open. Without a rollback the depth
  // would say 0 while the next BEGIN failed, so the connection's own state is checked as well as
  // the counter.
  EXPECT_NE(sqlite3_get_autocommit(db_->GetConnection()), 0);  // nothing left open

  ASSERT_EQ(db_->BeginTransaction(), 0);
  ASSERT_EQ(db_->Exec(u"insert into p values(7);"), 1);
  ASSERT_EQ(db_->Exec(u"insert into c values(7);"), 1);
  EXPECT_EQ(db_->CommitTransaction(), 0);
  EXPECT_EQ(Shell(file_, "select pid from c;"), "7");  // the failed row is gone, the new one stays
}

TEST_F(ConnectionTest, BeginFailsWhenTheConnectionIsNotOpen) {
  // Initialize is never called on this object, so both calls have to fail cleanly on a missing
  // connection.
  CFileDataBaseAPI closed(W(Path("never.db")));
  EXPECT_EQ(closed.BeginTransaction(), Kore::kTransactionBeginFailed);
  EXPECT_EQ(closed.Exec(u"select 1;"), 0);
}

namespace {
// This is the smallest host of the shared connection: it supplies only the step that creates its
// table and uses the connection and table name held by the base class.
class HostTables : public Kore::CDataMgr {
 public:
  HostTables(const COVStringW& path, const COVStringW& table) : CDataMgr(path, table) {}
  int InitTables() override {
    COVStringW sql;
    // The name is pasted into the statement because a table name cannot be bound. "If not exists"
    // lets the step run again on a file that already has the table.
    sql.Format(u"create table if not exists %s(a);", m_strTableName.GetString());
    Kore::CDataBaseAdapter a;
    return a.ExecSqlite3(m_pRDBConntion, sql, nullptr) == SQLITE_OK ? 1 : 0;
  }
};
}  // namespace

TEST_F(ConnectionTest, SharedConnectionCreatesAndDropsHostTables) {
  std::string shared = Path("shared/host.db");
  HostTables good(W(shared), u"HostTable");
  ASSERT_EQ(good.Initialize(), 1);
  EXPECT_EQ(Shell(shared, "select name from sqlite_master;"), "HostTable");
  EXPECT_EQ(Shell(shared, "PRAGMA journal_mode;"), "wal");
  // This object is never initialized, so its name does not reach InitTables. Only Reset is tried
  // with it, and that must refuse the name and leave the other host's table in the same file
  // alone.
  HostTables bad(W(shared), u"x'; drop table HostTable; --");
  EXPECT_EQ(bad.Reset(), 0);
  EXPECT_EQ(Shell(shared, "select name from sqlite_master;"), "HostTable");
  // With a plain name Reset drops the table and does not create it again, so the schema ends up
  // empty.
  EXPECT_EQ(good.Reset(), 1);
  EXPECT_EQ(Shell(shared, "select count(*) from sqlite_master;"), "0");
}
