// The remote file records facade over the file-record and directories
// databases: writes to both, parent walks (also over a planted cycle),
// subtree deletes, the name search and the children query on the loops.
#include <cstdio>
#include <set>
#include <thread>

#include "corekit/config/config_center.h"
#include "corekit/records/ids.h"
#include "corekit/util/format.h"
#include "corekit/thread/message_loop.h"
#include "mainstay/OVAppService.h"
#include "tablestore/config_db_data.h"
#include "tablestore/dirs_db_data_mgr.h"
#include "tablestore/entry_cache.h"
#include "tablestore/file_database_mgr.h"
#include "tablestore/remote_file_data_mgr.h"
#include "tablestore/tests/loop_helpers.h"
#include "tablestore/tests/records_test.h"
#include "tablestore/tests/test_env.h"

using Kore::CFileDataBaseMgr;
using Kore::CRemoteFileDataMgr;
using testrec::File;
using testrec::Folder;
using testrec::Key;

namespace {
// Drives the facade with both SQLite files on disk, and checks results through its own queries and
// through Shell counts on the files. SetUp first builds what the facade leans on: the user
// options, the configuration with the main and root folder keys, and an open file-record database.
// Each test then calls Init, and most plant the same small tree with Tree. Records are linked by
// 16-byte folder keys: a child carries its folder's key as parent, and walks follow these keys up
// to the main folder, whose own parent is the root.
constexpr int kMain = 50, kRoot = 49;

// A set drops the order, so expectations do not depend on the order of the rows.
std::set<std::string> Names(const std::vector<_FileEntry>& v) {
  std::set<std::string> out;
  for (const _FileEntry& e : v) out.insert(e.strName.ToUtf8());
  return out;
}
}  // namespace

class RemoteFileTest : public TablestoreTest {
 protected:
  void SetUp() override {
    TablestoreTest::SetUp();
    options_ = new Kore::CConfigDBData();
    options_->Initialize(7, u"n");
    center_ = new Kore::CConfigCenter();
    center_->SetMainFolderKey(Key(kMain).bytes(), 16);
    std::memcpy(center_->m_rootFolderKey, Key(kRoot).bytes(), 16);
    center_->SetRootName(u"Cirrola");
    file_ = Path("u/7.db");
    db_ = new CFileDataBaseMgr(W(file_));
    ASSERT_EQ(db_->Initialize(), 1);
    mgr_ = new CRemoteFileDataMgr();
  }
  void TearDown() override {
    // The global pointer is cleared before its loop is destroyed, and the worker goes before the
    // UI loop because its answers are posted there.
    Kore::CMessageLoop::g_UILoop = nullptr;
    worker_.reset();
    ui_.reset();
    // The facade goes before the database it writes to, and the configuration and options go last.
    CRemoteFileDataMgr::Release();
    Kore::EntryCache::Release();
    db_->UnInit();
    CFileDataBaseMgr::Release();
    Kore::Singleton<Kore::CConfigCenter>::Release();
    Kore::CConfigDBData::Release();
    TablestoreTest::TearDown();
  }
  // The loop is needed just for the asynchronous children query; the other tests call the facade
  // directly and pass none.
  void Init(Kore::CMessageLoop* loop = nullptr) { ASSERT_EQ(mgr_->Initialize(loop), 0); }
  // main(50) / A(1) / B(2) / file f(3); main / C(4)
  void Tree() {
    _FileEntry main = Folder(kMain, Key(kRoot), u"main");
    _FileEntry a = Folder(1, Key(kMain), u"A");
    _FileEntry b = Folder(2, Key(1), u"B");
    _FileEntry f = File(3, Key(2), u"f.txt");
    _FileEntry c = Folder(4, Key(kMain), u"C");
    for (_FileEntry* e : {&main, &a, &b, &f, &c}) ASSERT_EQ(mgr_->Replace(e), 1);
  }
  std::string DirsFile() { return Path("config/Orvane/CirrolaDisk/0.dirsdb"); }
  // The condition is pasted into the SQL as it stands; the default 1 is true for each row, so it
  // counts the whole table.
  std::string Count(const std::string& where = "1") {
    return Shell(file_, "select count(*) from RemoteDataV0_5 where " + where + ";");
  }

  Kore::CConfigDBData* options_ = nullptr;
  Kore::CConfigCenter* center_ = nullptr;
  std::string file_;
  CFileDataBaseMgr* db_ = nullptr;
  CRemoteFileDataMgr* mgr_ = nullptr;
  std::unique_ptr<testloop::NetCore> worker_, ui_;
};

TEST_F(RemoteFileTest, WritesReachBothDatabases) {
  Init();
  Tree();
  EXPECT_EQ(Count(), "5");
  EXPECT_EQ(Shell(DirsFile(), "select count(*) from TablesNameV0_1;"), "5");  // main's parent and four folders
  _FileEntry got;
  // The id depends on the number alone, so the empty name does not matter for finding the file.
  HashVal<36> fid = File(3, Key(2), u"").cFileId;
  ASSERT_EQ(mgr_->Get(fid.bytes(), &got), 1);
  EXPECT_EQ(got.strName, COVStringW(u"f.txt"));
  EXPECT_EQ(Names(mgr_->GetChildrenByParent(Key(kMain).bytes())), (std::set<std::string>{"A", "C"}));
  ASSERT_EQ(mgr_->GetSyncByParentAndName(Key(2).bytes(), u"f.txt", &got), 1);

  // The same number gives the same file id, so this is the stored file with another parent.
  // ReplaceOnMove has to take it out of B's listing as well as add it to C's.
  _FileEntry moved = File(3, Key(4), u"f.txt");  // into C
  ASSERT_EQ(mgr_->ReplaceOnMove(&moved), 1);
  EXPECT_TRUE(mgr_->GetChildrenByParent(Key(2).bytes()).empty());
  EXPECT_EQ(Names(mgr_->GetChildrenByParent(Key(4).bytes())), (std::set<std::string>{"f.txt"}));
  _FileEntry unknown = File(20, Key(4), u"new");
  // A move applies to a record that is already stored; an unknown id returns 0.
  EXPECT_EQ(mgr_->ReplaceOnMove(&unknown), 0);

  ASSERT_EQ(mgr_->UpdateFolderModifyTime(Key(4).bytes(), 777), 1);
  ASSERT_EQ(mgr_->GetFolderEntry(Key(4).bytes(), &got), 1);
  // Tree wrote 2004 here (2000 + 4), so 777 can come from the update alone.
  EXPECT_EQ(got.ftModify, 777);
}

TEST_F(RemoteFileTest, GetOfTheRootFolder) {
  Init();
  _FileEntry e;
  EXPECT_EQ(mgr_->Get(File(30, Key(1), u"").cFileId.bytes(), &e), 0);
  EXPECT_EQ(mgr_->GetFolderEntry(Key(kRoot).bytes(), &e), 0);  // no table yet
  _FileEntry main = Folder(kMain, Key(kRoot), u"main");
  ASSERT_EQ(mgr_->Replace(&main), 1);  // registers the root's table
  ASSERT_EQ(mgr_->GetFolderEntry(Key(kRoot).bytes(), &e), 1);
  // No record was written for the root. The entry is made up by the facade, and its name is not
  // the one given to SetRootName.
  EXPECT_EQ(e.strName, COVStringW(u"root"));
  EXPECT_EQ(e.bFolder, 1);
}

TEST_F(RemoteFileTest, PathsLevelsAndAncestors) {
  Init();
  Tree();
  std::map<COVStringW, HashVal<16>> paths;
  COVStringW path;
  ASSERT_EQ(mgr_->FolderKeyToRelivatePath(Key(kMain).bytes(), path, paths), 1);
  // The main folder appears under the configured root name, not under its record's name, main.
  EXPECT_EQ(path, COVStringW(u"Cirrola"));
  ASSERT_EQ(mgr_->FolderKeyToRelivatePath(Key(2).bytes(), path, paths), 1);
  EXPECT_EQ(path, COVStringW(u"Cirrola\\A\\B"));
  // The walk from B up to the main folder enters each folder it passes: Cirrola, Cirrola\A and
  // Cirrola\A\B.
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[u"Cirrola\\A"], Key(1));
  EXPECT_EQ(paths[u"Cirrola\\A\\B"], Key(2));
  EXPECT_EQ(mgr_->FolderKeyToRelivatePath(Key(40).bytes(), path, paths), 0);  // no record

  // The level is the number of steps up to the main folder. Key 40 has no record and also gives 0,
  // so 0 alone does not tell the main folder from an unknown one.
  struct {
    int key, level;
  } levels[] = {{kMain, 0}, {1, 1}, {2, 2}, {4, 1}, {40, 0}};
  for (const auto& c : levels) EXPECT_EQ(mgr_->GetFolderDirsLevel(Key(c.key).bytes()), c.level) << c.key;

  // A folder is not its own ancestor, as the pair 1, 1 shows. The walk ends at the main folder, so
  // the root does not count as an ancestor although it is the main folder's parent.
  struct {
    int child, ancestor, result;
  } anc[] = {{2, 1, 1}, {2, kMain, 1}, {1, 1, 0}, {1, kMain, 1}, {4, 1, 0}, {kMain, kRoot, 0}};
  for (const auto& c : anc)
    EXPECT_EQ(mgr_->IsAncestorFolder(Key(c.child).bytes(), Key(c.ancestor).bytes()), c.result)
        << c.child << " " << c.ancestor;
}

TEST_F(RemoteFileTest, PlantedParentCycleEndsEveryWalk) {
  Init();
  Tree();
  // X(10) is in Y(11), and Y in X: neither chain reaches the main folder.
  _FileEntry x = Folder(10, Key(11), u"X");
  _FileEntry y = Folder(11, Key(10), u"Y");
  ASSERT_EQ(mgr_->Replace(&x), 1);
  ASSERT_EQ(mgr_->Replace(&y), 1);
  std::map<COVStringW, HashVal<16>> paths;
  // Both outputs are filled only on success, so a failed walk leaves the text and the map as they
  // were.
  COVStringW path = u"unchanged";
  EXPECT_EQ(mgr_->FolderKeyToRelivatePath(Key(10).bytes(), path, paths), 0);
  EXPECT_EQ(path, COVStringW(u"unchanged"));
  EXPECT_TRUE(paths.empty());
  EXPECT_EQ(mgr_->GetFolderDirsLevel(Key(10).bytes()), 0);
  EXPECT_EQ(mgr_->IsAncestorFolder(Key(10).bytes(), Key(kMain).bytes()), 0);
  // Y is X's direct parent, so it is found on the first step, before the walk comes round again.
  // The main folder is not on the ring, so the call above has to notice the repeat and give up.
  EXPECT_EQ(mgr_->IsAncestorFolder(Key(10).bytes(), Key(11).bytes()), 1);
  // X holds Y and Y holds X, so the descent has to stop at a folder it has already taken, and
  // still delete both.
  EXPECT_EQ(mgr_->DeleteFolder(Key(10).bytes(), COVBSTR(), 0), 1);
  EXPECT_EQ(Count("strName in ('X','Y')"), "0");
  EXPECT_EQ(Count(), "5");  // the rest of the tree stays
}

TEST_F(RemoteFileTest, DeleteFolderGuardsMainAndRootAndDeletesSubtrees) {
  Init();
  Tree();
  // With 0 as the last argument the main and root folders are refused and nothing is deleted.
  EXPECT_EQ(mgr_->DeleteFolder(Key(kMain).bytes(), COVBSTR(), 0), 0);
  EXPECT_EQ(mgr_->DeleteFolder(Key(kRoot).bytes(), COVBSTR(), 0), 0);
  EXPECT_EQ(Count(), "5");
  EXPECT_EQ(mgr_->DeleteFolder(Key(1).bytes(), COVBSTR(), 0), 1);  // A, B and f
  EXPECT_EQ(Count(), "2");
  EXPECT_EQ(Names(mgr_->GetChildrenByParent(Key(kMain).bytes())), (std::set<std::string>{"C"}));
  // The last argument 1 lifts the guard on the main folder. The two records left, main and C, go
  // with it.
  EXPECT_EQ(mgr_->DeleteFolder(Key(kMain).bytes(), COVBSTR(), 1), 1);
  EXPECT_EQ(Count(), "0");
}

TEST_F(RemoteFileTest, DeletingAFolderWhoseRecordIsMissingEmptiesItsListing) {
  Init();
  Tree();
  _FileEntry g = File(5, Key(1), u"g.txt");
  ASSERT_EQ(mgr_->Replace(&g), 1);
  // A's own record is gone (never written, or lost); its children are not.
  ASSERT_EQ(Shell(file_, "delete from RemoteDataV0_5 where strName='A'; select changes();"), "1");
  // The listing goes by the children's parent key, so it still finds them without a record for A.
  EXPECT_EQ(Names(mgr_->GetChildrenByParent(Key(1).bytes())), (std::set<std::string>{"B", "g.txt"}));
  mgr_->DeleteFolder(Key(1).bytes(), COVBSTR(), 0);
  // f.txt lies one level deeper, in B, so the delete has to go down the tree even though its top
  // record is gone.
  EXPECT_EQ(Count("strName in ('B','f.txt','g.txt')"), "0");
  // The listing follows the file-record database: no deleted child remains.
  EXPECT_TRUE(mgr_->GetChildrenByParent(Key(1).bytes()).empty());
  EXPECT_TRUE(mgr_->GetChildrenByParent(Key(2).bytes()).empty());
  // Asks for C alone, so the check holds whether or not A is still listed there.
  EXPECT_EQ(Names(mgr_->GetChildrenByParent(Key(kMain).bytes())).count("C"), 1u);
}

TEST_F(RemoteFileTest, DeleteWithParentTextAndDeleteAll) {
  Init();
  Tree();
  HashVal<36> fid = File(3, Key(2), u"").cFileId;
  // This call takes the parent key as text, made from its 16 bytes, where the others take the
  // bytes.
  ASSERT_EQ(mgr_->Delete(fid.bytes(), COVBSTR(Kore::ByteToString(Key(2).bytes(), 16))), 1);
  EXPECT_TRUE(mgr_->GetChildrenByParent(Key(2).bytes()).empty());
  ASSERT_EQ(mgr_->DeleteAll(), 1);
  EXPECT_EQ(Count(), "0");
  mgr_->UnInit();
  EXPECT_EQ(mgr_->DeleteAll(), 0);
  // Starting from -1 tells a stored 0 from a value that was left untouched.
  int complete = -1;
  ASSERT_EQ(options_->GetUserOption(u"SyncAllDirsComplete", complete), 1);
  EXPECT_EQ(complete, 0);
}

TEST_F(RemoteFileTest, TransactionsGoToTheFileRecordDatabase) {
  Init();
  ASSERT_EQ(mgr_->BeginTransaction(), 0);
  // Transactions do not nest: a second begin is refused with its own code while the first stays
  // open. The commit then succeeds once, and the next one finds nothing to commit and returns 1.
  EXPECT_EQ(mgr_->BeginTransaction(), Kore::kTransactionBeginFailed);
  ASSERT_EQ(mgr_->CommitTransaction(), 0);
  EXPECT_EQ(mgr_->CommitTransaction(), 1);
}

TEST_F(RemoteFileTest, ChildrenAnswerEveryCallerOnTheUiLoop) {
  worker_ = std::make_unique<testloop::NetCore>();
  ui_ = std::make_unique<testloop::NetCore>();
  CZUtil::SetNetCoreThread(nullptr);
  Kore::CMessageLoop::g_UILoop = ui_->Loop();
  Init(worker_->Loop());
  Tree();
  // Holds the worker so that both requests are waiting at the same time. Neither may push the
  // other out, since each has its own caller.
  auto gate = worker_->Block();
  std::set<std::string> first, second;
  ASSERT_EQ(mgr_->AsyncGetChildrenByParent(Key(kMain).bytes(), [&](std::vector<_FileEntry>& v) { first = Names(v); }),
            1);
  ASSERT_EQ(mgr_->AsyncGetChildrenByParent(Key(1).bytes(), [&](std::vector<_FileEntry>& v) { second = Names(v); }), 1);
  gate->set_value();
  // The order matters: the worker runs the queries and posts the answers, and only then does the
  // UI loop have them to run. The callbacks write into locals of this test, so both loops are
  // drained before it ends.
  worker_->Drain();
  ui_->Drain();
  EXPECT_EQ(first, (std::set<std::string>{"A", "C"}));
  EXPECT_EQ(second, (std::set<std::string>{"B"}));
}

TEST_F(RemoteFileTest, RemoteFileChangedComparesVersionSizeAndName) {
  Init();
  Tree();
  std::string local = Path("f.txt");
  FILE* f = fopen(local.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  _FileEntry rec = File(3, Key(2), u"f.txt");
  // The record's size is 123456789015, so the body is 15 bytes long. The record is then rewritten
  // with that size, so file and record agree at first.
  std::string body(static_cast<size_t>(rec.nSize % 1000), 'x');
  fwrite(body.data(), 1, body.size(), f);
  fclose(f);
  rec.nSize = static_cast<int64_t>(body.size());
  ASSERT_EQ(mgr_->Replace(&rec), 1);
  Kore::OpenFileInfo info;
  info.cFileId = rec.cFileId;
  info.nVersion = rec.nVersion;
  info.strLocalPath = W(local);
  EXPECT_EQ(Kore::IsRemoteFileChanged(info), 0);
  info.nVersion = rec.nVersion + 1;
  // The record has version 3 and the open file claims 4; a difference in version alone is enough.
  EXPECT_EQ(Kore::IsRemoteFileChanged(info), 1);
  // With version 0 the file counts as unchanged although the record says 3.
  info.nVersion = 0;
  EXPECT_EQ(Kore::IsRemoteFileChanged(info), 0);
  info.nVersion = rec.nVersion;
  info.strLocalPath = W(Path("missing.txt"));
  EXPECT_EQ(Kore::IsRemoteFileChanged(info), 1);
  // One more byte makes the file 16 bytes long against 15 in the record, while version and name
  // agree again.
  f = fopen(local.c_str(), "ab");
  fputc('y', f);
  fclose(f);
  info.strLocalPath = W(local);
  EXPECT_EQ(Kore::IsRemoteFileChanged(info), 1);
}

namespace {

// The host's object manager with one application service that counts the
// records of every search batch posted to it.
class SearchHost : public IObjectMgr, public IOVEventListener {
 public:
  SearchHost() {
    Util::Core::CreateAppService(&service_);
    service_->AddListener(65616, this);
  }
  // The listener is removed first, because the service holds a plain pointer to this object; the
  // reference taken in the constructor is given back after that.
  ~SearchHost() {
    service_->RemoveListener(65616, this);
    service_->Release();
  }
  HRESULT GetService(REFGUID id, void** ppv) override {
    if (!IsEqualGUID(id, SID_OVAppService)) return E_FAIL;
    // QueryInterface adds a reference for the caller, so the host keeps its own.
    return service_->QueryInterface(IID_IOVAppService, ppv);
  }
  void OnEvent(DWORD, IOVData* params) override {
    IOVArray* list = nullptr;
    params->GetResultSet("NetDiskEvent_SearchResponse_FileList", &list);
    if (list) {
      // A search may post more than one batch, so the counts are added up; the test sets hits to 0
      // before each case.
      hits += static_cast<int>(list->GetCount());
      list->Release();
    }
  }
  int hits = 0;

 private:
  IOVAppService* service_ = nullptr;
};

}  // namespace

TEST_F(RemoteFileTest, SearchMatchesWildcardCharactersLiterally) {
  SearchHost host;
  Kore::SetObjectMgr(&host);
  Init();
  // The names come with near misses: an unescaped % in 50% would also match 500 off, and an
  // unescaped _ in a_b would also match acb. x//y and xy do the same for the slash.
  const char16_t* names[] = {u"50% off", u"500 off", u"a_b", u"acb", u"x/y", u"x//y", u"xy"};
  int n = 100;
  for (const char16_t* name : names) {
    _FileEntry e = File(n++, Key(1), name);
    // Written straight to the file-record database, which is the one the search reads.
    ASSERT_EQ(db_->Replace(e), 1);
  }
  IOVData* user = nullptr;
  Util::Data::CreateOVData(&user);
  struct {
    std::vector<COVBSTR> names;
    // Several keywords are joined by or: 50% and a_b match one row each and give 2. The case with
    // the quote gives 0, so it is searched for as plain text.
    int hits;
  } cases[] = {
      {{COVBSTR(u"50%")}, 1}, {{COVBSTR(u"a_b")}, 1}, {{COVBSTR(u"x/y")}, 1},
      {{COVBSTR(u"50%"), COVBSTR(u"a_b")}, 2}, {{COVBSTR(u"off")}, 2}, {{COVBSTR(u"' or 1=1 --")}, 0},
  };
  for (const auto& c : cases) {
    host.hits = 0;
    EXPECT_EQ(mgr_->SearchByName(c.names, user, 100, 1001), 0);
    EXPECT_EQ(host.hits, c.hits) << COVStringW(c.names[0].GetString()).ToUtf8();
  }
  EXPECT_EQ(mgr_->SearchByName({}, user, 100, 0), 0);
  user->Release();
  // The host is a local, so the global pointer to it has to be cleared before the test returns.
  Kore::SetObjectMgr(nullptr);
}
