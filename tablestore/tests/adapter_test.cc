// The statement adapter on real database files.
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "tablestore/database_adapter.h"
#include "tablestore/statement_cache.h"
#include "tablestore/tests/test_env.h"

using Kore::CDataBaseAdapter;

// Gives each test a new connection to a.db with an empty table t. Its columns have no declared
// type, so SQLite stores values as they are bound, without converting them.
class AdapterTest : public TablestoreTest {
 protected:
  void SetUp() override {
    TablestoreTest::SetUp();
    ASSERT_EQ(sqlite3_open(Path("a.db").c_str(), &db_), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db_, "create table t(a, b, c);", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  void TearDown() override {
    // The adapters are locals of the test body and are gone by now; sqlite3_close_v2 would also
    // accept a connection with statements still open.
    sqlite3_close_v2(db_);
    TablestoreTest::TearDown();
  }
  sqlite3* db_ = nullptr;
};

TEST_F(AdapterTest, EmptyByteVectorIsRefusedAndKeepsThePosition) {
  CDataBaseAdapter a;
  ASSERT_EQ(a.Sqlite3Prepare(db_, u"insert into t values(?, ?, ?);"), SQLITE_OK);
  // A refused bind must not use up a placeholder. If it did, -5 would land in column b and the
  // text would have no place left.
  EXPECT_EQ(a.Sqlite3Bind(std::vector<BYTE>()), SQLITE_ERROR);
  EXPECT_EQ(a.Sqlite3Bind(int32_t(-5)), SQLITE_OK);          // goes to position 1
  // The expected 4294967295 shows that the value is widened as unsigned; a sign-extended one would
  // read back as -1.
  EXPECT_EQ(a.Sqlite3Bind(uint32_t(0xFFFFFFFFu)), SQLITE_OK);  // zero-extended
  EXPECT_EQ(a.Sqlite3Bind(COVStringW(u"it's")), SQLITE_OK);
  EXPECT_EQ(a.Sqlite3Step(), SQLITE_DONE);
  EXPECT_EQ(Shell(Path("a.db"), "select a, b, c from t;"), "-5|4294967295|it's");
}

TEST_F(AdapterTest, ReadersSkipCellsOfTheWrongTypeAndAdvance) {
  ASSERT_EQ(sqlite3_exec(db_, "insert into t values(NULL, 'text', 42);", nullptr, nullptr, nullptr), SQLITE_OK);
  CDataBaseAdapter a;
  ASSERT_EQ(a.Sqlite3Prepare(db_, u"select a, b, c from t;"), SQLITE_OK);
  ASSERT_EQ(a.Sqlite3Step(), SQLITE_ROW);
  // Three different start values make it visible which variables a reader left alone.
  int32_t v1 = 7, v2 = 8, v3 = 9;
  a.Sqlite3ColumnInt(v1);
  a.Sqlite3ColumnInt(v2);
  a.Sqlite3ColumnInt(v3);
  EXPECT_EQ(v1, 7);
  EXPECT_EQ(v2, 8);
  // 42 sits in the third column, so reading it here proves that both skipped reads still moved on
  // by one column.
  EXPECT_EQ(v3, 42);
}

// The two readers treat a blob of the wrong size differently: the folder id reader leaves the
// buffer alone, while the note id reader zeroes it.
TEST_F(AdapterTest, FixedSizeReadersCheckTheByteSize) {
  BYTE b15[15], b39[39], b16[16];
  std::memset(b15, 1, sizeof b15);
  std::memset(b39, 2, sizeof b39);
  std::memset(b16, 3, sizeof b16);
  CDataBaseAdapter w;
  ASSERT_EQ(w.Sqlite3Prepare(db_, u"insert into t values(?, ?, ?);"), SQLITE_OK);
  w.Sqlite3BindBLOB(b15, 15);
  w.Sqlite3BindBLOB(b39, 39);
  w.Sqlite3BindFolderID(b16);
  ASSERT_EQ(w.Sqlite3Step(), SQLITE_DONE);

  CDataBaseAdapter r;
  ASSERT_EQ(r.Sqlite3Prepare(db_, u"select a, b, c from t;"), SQLITE_OK);
  ASSERT_EQ(r.Sqlite3Step(), SQLITE_ROW);
  BYTE key[16], note[40], key2[16];
  // The buffers start with bytes that differ from the stored 1, 2 and 3, so kept, zeroed and
  // copied contents can be told apart.
  std::memset(key, 9, sizeof key);
  std::memset(note, 9, sizeof note);
  std::memset(key2, 0, sizeof key2);
  r.Sqlite3ColumnFolderId(key);
  r.Sqlite3ColumnNoteId(note);
  r.Sqlite3ColumnFolderId(key2);
  for (BYTE b : key) EXPECT_EQ(b, 9);   // 15 bytes: kept
  for (BYTE b : note) EXPECT_EQ(b, 0);  // 39 bytes: zeroed
  // The third blob has the right 16 bytes, and getting its 3s shows that the two mismatches did
  // not upset the column position.
  for (BYTE b : key2) EXPECT_EQ(b, 3);
}

TEST_F(AdapterTest, TextAndLargeNumbersRoundTrip) {
  CDataBaseAdapter w;
  ASSERT_EQ(w.Sqlite3Prepare(db_, u"insert into t values(?, ?, ?);"), SQLITE_OK);
  // The two 32-bit halves differ, so swapping or losing one would show. The value also fits a
  // signed 64-bit integer, which is how SQLite stores it.
  FILETIME ft = U64ToFileTime(0x0123456789ABCDEFull);
  // The last character takes two UTF-16 units and four UTF-8 bytes, so the text covers surrogate
  // pairs as well as accented letters.
  w.Sqlite3Bind(COVStringW(u"\u00e9t\u00e9 \U0001F600"));
  w.Sqlite3Bind(int64_t(-9000000000000LL));
  w.Sqlite3Bind(ft);
  ASSERT_EQ(w.Sqlite3Step(), SQLITE_DONE);
  EXPECT_GT(w.LastInsertRowId(), 0);
  CDataBaseAdapter r;
  ASSERT_EQ(r.Sqlite3Prepare(db_, u"select * from t;"), SQLITE_OK);
  ASSERT_EQ(r.Sqlite3Step(), SQLITE_ROW);
  EXPECT_EQ(r.ColumnCount(), 3);
  COVStringW s;
  int64_t n = 0;
  FILETIME back = {};
  r.Sqlite3ColumnString(s);
  r.Sqlite3ColumnInt64(n);
  r.Sqlite3ColumnFILETIME(back);
  EXPECT_TRUE(s == COVStringW(u"\u00e9t\u00e9 \U0001F600"));
  EXPECT_EQ(n, -9000000000000LL);
  EXPECT_EQ(FileTimeToU64(back), 0x0123456789ABCDEFull);
  EXPECT_EQ(r.Sqlite3Step(), SQLITE_DONE);
}

TEST_F(AdapterTest, LoneSurrogatesNeverSwallowTheirNeighbours) {
  // A lone surrogate is stored as U+FFFD, as the project converts it for the
  // file system; the characters around it, NULs included, stay as they are.
  struct Case {
    std::u16string in, stored;
  } cases[] = {
      {u"\xD800" u"abc", u"\xFFFD" u"abc"},
      {u"ab\xDC00" u"c", u"ab\xFFFD" u"c"},
      {u"x\xD800", u"x\xFFFD"},
      {u"\xD800\xD800z", u"\xFFFD\xFFFDz"},
      {std::u16string(u"a\0\xDBFF" u"b", 4), std::u16string(u"a\0\xFFFD" u"b", 4)},
      {u"\U0001F600", u"\U0001F600"},
  };
  for (const Case& c : cases) {
    // Prints the code units as numbers, since a lone surrogate has no readable form in a failure
    // message.
    SCOPED_TRACE(testing::PrintToString(std::vector<int>(c.in.begin(), c.in.end())));
    // Leaves one row per case, so the select below needs no condition.
    ASSERT_EQ(sqlite3_exec(db_, "delete from t;", nullptr, nullptr, nullptr), SQLITE_OK);
    CDataBaseAdapter w;
    ASSERT_EQ(w.Sqlite3Prepare(db_, u"insert into t values(?, ?, 0);"), SQLITE_OK);
    // Bound with an explicit length, so the case with an embedded NUL reaches column a with its
    // four units.
    ASSERT_EQ(w.Sqlite3Bind(COVStringW(c.in.data(), static_cast<int>(c.in.size()))), SQLITE_OK);
    ASSERT_EQ(w.Sqlite3Bind(c.in.c_str()), SQLITE_OK);  // up to the first NUL
    ASSERT_EQ(w.Sqlite3Step(), SQLITE_DONE);
    CDataBaseAdapter r;
    ASSERT_EQ(r.Sqlite3Prepare(db_, u"select a, b from t;"), SQLITE_OK);
    ASSERT_EQ(r.Sqlite3Step(), SQLITE_ROW);
    COVStringW a, b;
    r.Sqlite3ColumnString(a);
    r.Sqlite3ColumnString(b);
    EXPECT_EQ(std::u16string(a.GetString(), a.GetLength()), c.stored);
    // Building the expected value from c_str() cuts it at the first NUL, just as the bind did: for
    // the NUL case column b holds "a" alone.
    EXPECT_EQ(std::u16string(b.GetString(), b.GetLength()), std::u16string(c.stored.c_str()));
  }
  // Exact look-ups: the valid pair D800 DC61 names another text than the
  // lone D800 followed by 'a'.
  ASSERT_EQ(sqlite3_exec(db_, "delete from t;", nullptr, nullptr, nullptr), SQLITE_OK);
  CDataBaseAdapter w;
  ASSERT_EQ(w.Sqlite3Prepare(db_, u"insert into t values(?, 1, 0);"), SQLITE_OK);
  ASSERT_EQ(w.Sqlite3Bind(COVStringW(u"\xD800" u"abc")), SQLITE_OK);
  ASSERT_EQ(w.Sqlite3Step(), SQLITE_DONE);
  CDataBaseAdapter q;
  ASSERT_EQ(q.Sqlite3Prepare(db_, u"select count(*) from t where a=?;"), SQLITE_OK);
  // U+10061 is D800 DC61 in UTF-16, and the low ten bits of DC61 are 0x61, the letter 'a'. A
  // converter that paired the lone D800 with the 'a' after it could store this very text, and the
  // count would be 1.
  ASSERT_EQ(q.Sqlite3Bind(COVStringW(u"\U00010061" u"bc")), SQLITE_OK);
  ASSERT_EQ(q.Sqlite3Step(), SQLITE_ROW);
  // Starts at -1, so the 0 must come from the query and not from a skipped read.
  int64_t n = -1;
  q.Sqlite3ColumnInt64(n);
  EXPECT_EQ(n, 0);
}

TEST_F(AdapterTest, PreparingAgainFinalizesTheFirstStatement) {
  CDataBaseAdapter a;
  ASSERT_EQ(a.Sqlite3Prepare(db_, u"select 1;"), SQLITE_OK);
  // SQLite may reuse the address of a finalized statement, so this pointer cannot prove that the
  // first one is gone; the connection's own list of statements is checked instead.
  sqlite3_stmt* first = a.GetStmt();
  ASSERT_EQ(a.Sqlite3Prepare(db_, u"select 2;"), SQLITE_OK);
  // Only one statement remains open on the connection.
  EXPECT_EQ(sqlite3_next_stmt(db_, nullptr), a.GetStmt());
  // The list ends right after the second statement, so preparing again left nothing behind.
  EXPECT_EQ(sqlite3_next_stmt(db_, a.GetStmt()), nullptr);
  (void)first;
}

TEST_F(AdapterTest, NullConnectionFailsWithoutSqlite) {
  CDataBaseAdapter a;
  // The two entry points report a null connection with different codes, and callers may see
  // either.
  EXPECT_EQ(a.Sqlite3Prepare(nullptr, u"select 1;"), SQLITE_MISUSE);
  EXPECT_EQ(a.ExecSqlite3(nullptr, u"select 1;", nullptr), SQLITE_ERROR);
}

TEST_F(AdapterTest, ExecCallbacksFillTheirContexts) {
  ASSERT_EQ(sqlite3_exec(db_, "insert into t values(1, 'x', NULL); insert into t values(2, 'y', 'z');", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  // The kind given to the constructor selects the row callback, and the context pointer must match
  // it: an int, a string, or a vector of rows.
  CDataBaseAdapter ints(CDataBaseAdapter::DB_TYPE_INT);
  int n = 0;
  EXPECT_EQ(ints.ExecSqlite3(db_, u"select a from t order by a;", &n), SQLITE_OK);
  EXPECT_EQ(n, 2);  // the last row wins
  CDataBaseAdapter text(CDataBaseAdapter::DB_TYPE_STRING);
  COVStringW s;
  EXPECT_EQ(text.ExecSqlite3(db_, u"select b from t order by a;", &s), SQLITE_OK);
  EXPECT_TRUE(s == u"y");
  CDataBaseAdapter rows(CDataBaseAdapter::DB_TYPE_VECTOR);
  std::vector<std::vector<COVStringW>> table;
  EXPECT_EQ(rows.ExecSqlite3(db_, u"select * from t order by a;", &table), SQLITE_OK);
  ASSERT_EQ(table.size(), 2u);
  // A NULL cell becomes an empty string and still takes its place, so the columns of a row stay
  // aligned.
  EXPECT_TRUE(table[0][2].IsEmpty());
  EXPECT_TRUE(table[1][2] == u"z");
  CDataBaseAdapter none(99);
  // An unknown kind has no callback.
  EXPECT_EQ(none.ChoiceCallBack(), nullptr);
}

TEST_F(AdapterTest, ExecOnALockedDatabaseGivesBusy) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(Path("a.db").c_str(), &other), SQLITE_OK);
  // The second connection keeps its exclusive lock until the rollback below, so the write through
  // the adapter cannot start.
  ASSERT_EQ(sqlite3_exec(other, "begin exclusive; insert into t values(1,2,3);", nullptr, nullptr, nullptr),
            SQLITE_OK);
  CDataBaseAdapter a;
  EXPECT_EQ(a.ExecSqlite3(db_, u"insert into t values(4,5,6);", nullptr), SQLITE_BUSY);
  sqlite3_exec(other, "rollback;", nullptr, nullptr, nullptr);
  sqlite3_close_v2(other);
  // The same adapter is used again, which shows that a busy result leaves it fit for another try.
  EXPECT_EQ(a.ExecSqlite3(db_, u"insert into t values(4,5,6);", nullptr), SQLITE_OK);
}

TEST_F(AdapterTest, CachedStatementsArePreparedOnceAndComeBackClean) {
  Kore::CStatementCache cache;
  sqlite3_stmt* first = nullptr;
  {
    CDataBaseAdapter a;
    ASSERT_EQ(a.Sqlite3Prepare(db_, u"insert into t values(?, ?, ?);", &cache), SQLITE_OK);
    // Kept to compare by address later: the cache holds on to this statement, so its address stays
    // valid after the adapter is gone.
    first = a.GetStmt();
    a.Sqlite3Bind(int32_t(1));
    a.Sqlite3Bind(int32_t(2));
    a.Sqlite3Bind(int32_t(3));
    // The same text while the first is lent: a statement of its own.
    CDataBaseAdapter nested;
    ASSERT_EQ(nested.Sqlite3Prepare(db_, u"insert into t values(?, ?, ?);", &cache), SQLITE_OK);
    EXPECT_NE(nested.GetStmt(), first);
    // At the end of the scope nested goes first and then a, whose statement returns to the cache.
    // nested was never stepped, so this block adds one row.
    EXPECT_EQ(a.Sqlite3Step(), SQLITE_DONE);
  }
  CDataBaseAdapter again;
  ASSERT_EQ(again.Sqlite3Prepare(db_, u"insert into t values(?, ?, ?);", &cache), SQLITE_OK);
  EXPECT_EQ(again.GetStmt(), first);  // not prepared again
  // Nothing is bound before this step. Had the old bindings survived, the second row would read
  // 1|2|3 as well.
  EXPECT_EQ(again.Sqlite3Step(), SQLITE_DONE);  // bindings were cleared: NULLs
  // Gives the statement back before the cache is cleared. Clear passes over lent statements, so
  // the last check would otherwise still find this one open.
  again.Sqlite3FinalizeStmt();
  // quote() writes NULL as a word, which sets it apart from an empty text.
  EXPECT_EQ(Shell(Path("a.db"), "select quote(a), quote(b), quote(c) from t order by rowid;"), "1|2|3\nNULL|NULL|NULL");
  cache.Clear();
  EXPECT_EQ(sqlite3_next_stmt(db_, nullptr), nullptr);
}
