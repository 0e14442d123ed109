// The directories database with its per-folder tables.
#include <thread>
#include <vector>

#include "corekit/records/ids.h"
#include "tablestore/config_db_data.h"
#include "tablestore/dirs_db_data_mgr.h"
#include "tablestore/dirs_table_name_mgr.h"
#include "tablestore/folder_version_hooks.h"
#include "tablestore/tests/records_test.h"
#include "tablestore/tests/test_env.h"

using Kore::CConfigDBData;
using Kore::CDirsDBDataMgr;
using Kore::CDirsTableNameMgr;
using testrec::File;
using testrec::Folder;
using testrec::Key;

namespace {
// Tests the storage of folder children in tables named t_1, t_2 and so on, where TablesNameV0_1
// maps a folder key to its table. Rows are written through CDirsDBDataMgr, which registers folders
// with CDirsTableNameMgr as it goes. Results are read back both through the managers and with
// Shell on the database file, so that a stale mapping in memory can't hide what was stored.
// Several tests call Close and Open midway to check what survives a restart. VersionHooks only
// records the calls it gets, for the tests to compare afterwards.
class VersionHooks : public Kore::IFolderVersionHooks {
 public:
  void DeleteFolder(const BYTE* key) override { deleted.push_back(HashVal<16>(key)); }
  void DeleteAll() override { ++all; }
  void ResetFolderVersion(const BYTE* key) override { reset.push_back(HashVal<16>(key)); }
  std::vector<HashVal<16>> deleted, reset;
  int all = 0;
};
}  // namespace

class DirsTest : public TablestoreTest {
 protected:
  // The hooks and the user options must be in place before Open: the name manager keeps its table
  // counter in the option DirTableName_Num, and the hooks are called while tables are dropped or
  // recreated.
  void SetUp() override {
    TablestoreTest::SetUp();
    Kore::SetFolderVersionHooks(&hooks_);
    options_ = new CConfigDBData();
    options_->Initialize(9, u"n");
    file_ = Path("config/Orvane/CirrolaDisk/9.dirsdb");
    Open();
  }
  void TearDown() override {
    Close();
    CConfigDBData::Release();
    Kore::SetFolderVersionHooks(nullptr);
    TablestoreTest::TearDown();
  }
  void Open() {
    db_ = new CDirsDBDataMgr(W(file_));
    ASSERT_EQ(db_->Initialize(), 1);
    names_ = new CDirsTableNameMgr();
    ASSERT_EQ(names_->Init(), 1);
  }
  // Takes things down in the reverse order of Open, names first, because the name manager works on
  // the database that db_ holds open. The options and hooks_ stay alive, so the saved counter and
  // the recorded calls carry over a Close and Open pair.
  void Close() {
    names_->UnInit();
    CDirsTableNameMgr::Release();
    db_->UnInit();
    CDirsDBDataMgr::Release();
  }
  // Ignores the result of GetFolderTableName, so an unmapped key shows up as whatever t holds. The
  // lookup isn't a pure read: it creates a mapped table again if it is gone from the database.
  std::string Table(int key) {
    COVStringW t, n;
    names_->GetFolderTableName(Key(key).bytes(), t, n);
    return t.ToUtf8();
  }
  std::string file_;
  VersionHooks hooks_;
  CConfigDBData* options_ = nullptr;
  CDirsDBDataMgr* db_ = nullptr;
  CDirsTableNameMgr* names_ = nullptr;
};

TEST_F(DirsTest, ChildrenGoIntoTheTableOfTheirFolder) {
  _FileEntry sub = Folder(2, Key(1), u"sub");
  _FileEntry doc = File(3, Key(1), u"doc.txt");
  _FileEntry inner = File(4, Key(2), u"inner.txt");
  // Registers two folders at once: the parent Key(1) gets t_1, then the folder itself gets t_2, so
  // that inner.txt below finds its table ready.
  ASSERT_EQ(db_->Replace(sub), 1);
  ASSERT_EQ(db_->Replace(doc), 1);
  ASSERT_EQ(db_->Replace(inner), 1);
  EXPECT_EQ(Table(1), "t_1");
  EXPECT_EQ(Table(2), "t_2");
  EXPECT_EQ(Shell(file_, "select strName from t_1 order by strName;"), "doc.txt\nsub");
  EXPECT_EQ(Shell(file_, "select strName from t_2;"), "inner.txt");
  // Key(1) was only ever seen as a parent, so its recorded name is empty, while Key(2) has the
  // name from its own row.
  EXPECT_EQ(Shell(file_, "select strTableName, strName from TablesNameV0_1 order by strTableName;"), "t_1|\nt_2|sub");

  std::vector<_FileEntry> children = db_->GetChildrenByParent(Key(1).bytes());
  EXPECT_EQ(children.size(), 2u);
  std::vector<HashVal<16>> folders;
  EXPECT_EQ(db_->GetChildrenFolderKey(Key(1).bytes(), folders), 1);
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(folders[0] == Key(2));
  folders.clear();
  EXPECT_EQ(db_->GetChildrenFolderKey(Key(2).bytes(), folders), 1);
  EXPECT_TRUE(folders.empty());

  _FileEntry found;
  EXPECT_EQ(db_->GetFileEntryByParentAndFileId(Key(1).bytes(), doc.cFileId.bytes(), found), 1);
  EXPECT_TRUE(found.strName == u"doc.txt");
  EXPECT_EQ(db_->GetSyncByParentAndName(Key(2).bytes(), u"inner.txt", found), 1);
  EXPECT_TRUE(found.cFileId == inner.cFileId);
  EXPECT_EQ(db_->GetSyncByParentAndName(Key(77).bytes(), u"inner.txt", found), 0);

  // Updates.
  EXPECT_EQ(db_->UpdateFolderModifyTime(Key(2).bytes(), Key(2).bytes(), 0), 0);
  EXPECT_EQ(db_->UpdateFolderModifyTime(Key(2).bytes(), Key(2).bytes(), 99), 1);  // parent named "sub"
  EXPECT_EQ(db_->UpdateFolderModifyTime(Key(1).bytes(), Key(2).bytes(), 99), 0);  // parent has no name
  // The second key picks the table, t_2, and the third is the value written. Despite the method's
  // name it lands in cParentFolderKey, and the row stays in t_2 although its parent key is now
  // Key(8).
  EXPECT_EQ(db_->UpdateGrandParentKey(inner.cFileId.bytes(), Key(2).bytes(), Key(8).bytes()), 1);
  // SQLite's hex() gives upper-case digits, hence MakeUpper on the expected key.
  EXPECT_EQ(Shell(file_, "select hex(cParentFolderKey) from t_2;"), Kore::ToString(Key(8)).MakeUpper().ToUtf8());
}

TEST_F(DirsTest, ReopenedDatabaseKeepsTablesAndMapping) {
  _FileEntry sub = Folder(2, Key(1), u"sub");
  ASSERT_EQ(db_->Replace(sub), 1);
  Close();
  Open();
  EXPECT_EQ(Table(1), "t_1");
  EXPECT_EQ(Table(2), "t_2");
  EXPECT_EQ(db_->GetChildrenByParent(Key(1).bytes()).size(), 1u);
  // A new folder gets a new name, never one in use.
  ASSERT_EQ(names_->Add(Key(5).bytes(), u"five"), 1);
  EXPECT_EQ(Table(5), "t_3");
}

TEST_F(DirsTest, MovingAndDeleting) {
  _FileEntry sub = Folder(2, Key(1), u"sub");
  _FileEntry inner = File(4, Key(2), u"inner.txt");
  ASSERT_EQ(db_->Replace(sub), 1);
  ASSERT_EQ(db_->Replace(inner), 1);
  // Move the folder under another parent: its own children table goes.
  sub.cParentFolderKey = Key(3);
  // The record must already carry the new parent, with the old one passed separately: the old key
  // tells which table to remove the row from, the new one where to insert it.
  ASSERT_EQ(db_->ReplaceOnMove(sub, Key(1).bytes()), 1);
  EXPECT_EQ(Shell(file_, "select count(*) from t_1;"), "0");
  EXPECT_EQ(Shell(file_, "select count(*) from sqlite_master where name='t_2';"), "0");
  ASSERT_EQ(hooks_.deleted.size(), 1u);
  EXPECT_TRUE(hooks_.deleted[0] == Key(2));
  // The name is looked up, not written out, so the test doesn't depend on which number the new
  // parent was given.
  std::string parentTable = Table(3);
  EXPECT_EQ(Shell(file_, "select strName from " + parentTable + ";"), "sub");

  ASSERT_EQ(db_->Delete(sub.cFileId.bytes(), Key(3).bytes()), 1);
  EXPECT_EQ(Shell(file_, "select count(*) from " + parentTable + ";"), "0");
  ASSERT_EQ(db_->DeleteAll(), 1);
  EXPECT_EQ(hooks_.all, 1);
  EXPECT_EQ(Shell(file_, "select count(*) from TablesNameV0_1;"), "0");
  // An unescaped underscore matches any character in LIKE, and LIKE ignores ASCII case, so 't_%'
  // would count TablesNameV0_1 too, which DeleteAll empties but keeps.
  EXPECT_EQ(Shell(file_, "select count(*) from sqlite_master where name like 't\\_%' escape '\\';"), "0");
}

TEST_F(DirsTest, ReplacingIntoAParentWithoutATableWritesNothing) {
  // A parent whose key is all zero cannot be registered.
  _FileEntry orphan = Folder(6, HashVal<16>(), u"orphan");
  // The result is 1 although no row is stored, so callers can't take it as proof of a write.
  ASSERT_EQ(db_->Replace(orphan), 1);
  EXPECT_EQ(Table(6), "t_1");  // the folder itself is registered
  EXPECT_EQ(Shell(file_, "select count(*) from t_1;"), "0");
}

TEST_F(DirsTest, NameCounterAndNamesInUse) {
  EXPECT_TRUE(names_->GenerateNextTableName() == u"t_1");
  // Adding t_3 directly doesn't move the counter, so the next name is still t_2; only when the
  // counter reaches 3 is that number skipped.
  ASSERT_EQ(names_->AddInternal(Key(2).bytes(), u"two", u"t_3"), 1);
  EXPECT_TRUE(names_->GenerateNextTableName() == u"t_2");
  EXPECT_TRUE(names_->GenerateNextTableName() == u"t_4");  // t_3 is in use
  // Numbers 1, 2 and 4 are handed out by now, so 96 more calls run from t_5 to t_100. The option
  // holds the last number used, and after reopening the next one is 101.
  for (int i = 0; i < 96; ++i) names_->GenerateNextTableName();
  int64_t saved = 0;
  ASSERT_EQ(options_->GetUserOption(u"DirTableName_Num", saved), 1);
  EXPECT_EQ(saved, 100);
  Close();
  Open();
  EXPECT_TRUE(names_->GenerateNextTableName() == u"t_101");
}

TEST_F(DirsTest, TableNamesThatAreNotOursAreRefused) {
  // SQLite can't bind a table name as a parameter, so it has to go into the statement text. That
  // is why AddInternal accepts only names of the expected form and refuses even that of another
  // real table.
  EXPECT_EQ(names_->AddInternal(Key(2).bytes(), u"x", u"t_1'; drop table TablesNameV0_1; --"), 0);
  EXPECT_EQ(names_->AddInternal(Key(2).bytes(), u"x", u"RemoteDataV0_5"), 0);
  // A name planted in the file is not loaded.
  ASSERT_EQ(db_->Exec(u"insert into TablesNameV0_1 values(x'F00100000000000000000000000000AA', "
                      u"'x''; drop table TablesNameV0_1; --', 'evil');"),
            1);
  Close();
  Open();
  COVStringW t, n;
  HashVal<16> planted;
  // These bytes must spell the same key as the insert above. Otherwise the lookup would give 0
  // merely because the key is unknown, and the test would prove nothing.
  planted.data[0] = 0xF0;
  planted.data[1] = 0x01;
  planted.data[15] = 0xAA;
  EXPECT_EQ(names_->GetFolderTableName(planted.bytes(), t, n), 0);
  EXPECT_EQ(Shell(file_, "select count(*) from sqlite_master where name='TablesNameV0_1';"), "1");
}

TEST_F(DirsTest, AddKeepsTheRecordedNameAndRefusesZeroKeys) {
  EXPECT_EQ(names_->Add(HashVal<16>().bytes(), u"zero"), 0);
  ASSERT_EQ(names_->Add(Key(2).bytes(), u"first"), 1);
  // Adding a known key succeeds but changes nothing: the first name stays and no second row
  // appears.
  ASSERT_EQ(names_->Add(Key(2).bytes(), u"second"), 1);
  COVStringW t, n;
  ASSERT_EQ(names_->GetFolderTableName(Key(2).bytes(), t, n), 1);
  EXPECT_TRUE(n == u"first");
  EXPECT_EQ(Shell(file_, "select count(*) from TablesNameV0_1;"), "1");
}

TEST_F(DirsTest, ADroppedTableIsCreatedAgainAndItsVersionReset) {
  ASSERT_EQ(names_->Add(Key(2).bytes(), u"two"), 1);
  Close();
  // Dropped while the managers are closed, so the mapping row survives without its table.
  ASSERT_EQ(Shell(file_, "drop table t_1;"), "");
  Open();
  EXPECT_EQ(names_->IsFolderTableExist(Key(2).bytes(), 0), 1);  // from the mapping alone
  EXPECT_EQ(names_->IsFolderTableExist(Key(2).bytes(), 1), 0);  // asks the database
  // This lookup finds the mapping without a table and creates t_1 again, empty. The folder's
  // version must then be reset, since it would describe children that are no longer there.
  EXPECT_EQ(Table(2), "t_1");
  EXPECT_EQ(Shell(file_, "select count(*) from sqlite_master where name='t_1';"), "1");
  ASSERT_EQ(hooks_.reset.size(), 1u);
  EXPECT_TRUE(hooks_.reset[0] == Key(2));
  EXPECT_EQ(names_->IsFolderTableExist(Key(2).bytes(), 1), 1);
}

TEST_F(DirsTest, DeleteFolderOfAnUnmappedKeyDoesNothing) {
  ASSERT_EQ(names_->Add(Key(2).bytes(), u"two"), 1);
  names_->DeleteFolder(Key(3).bytes());
  EXPECT_EQ(Shell(file_, "select count(*) from TablesNameV0_1;"), "1");
  names_->DeleteFolder(Key(2).bytes());
  EXPECT_EQ(Shell(file_, "select count(*) from TablesNameV0_1;"), "0");
  EXPECT_EQ(Shell(file_, "select count(*) from sqlite_master where name='t_1';"), "0");
}

TEST_F(DirsTest, ManyThreadsAddingAndNamingNeverDeadlockOrShareATable) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 50; ++i) {
        names_->Add(Key(1000 + i).bytes(), u"shared");  // the same folders from every thread
        // Keys run from 2000 to 2049 for the first thread, 2100 to 2149 for the second and so on,
        // so they never overlap with each other or with the shared ones.
        names_->Add(Key(2000 + t * 100 + i).bytes(), u"own");
        // Uses up numbers without making tables, so the counter is contended from a second path
        // and the final names have gaps.
        names_->GenerateNextTableName();
      }
    });
  }
  for (auto& th : threads) th.join();
  // 50 shared folders plus 4 times 50 own ones make 250 rows. A deadlock would show as a hang in
  // the joins above.
  EXPECT_EQ(Shell(file_, "select count(*) from TablesNameV0_1;"), "250");
  EXPECT_EQ(Shell(file_, "select count(distinct strTableName) from TablesNameV0_1;"), "250");
}
