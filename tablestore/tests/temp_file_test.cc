// Download temporary files (Table_DownloadTempFileV0_3) and the entry cache.
#include <cstring>

#include "tablestore/download_temp_file_manager.h"
#include "tablestore/entry_cache.h"
#include "tablestore/file_database_mgr.h"
#include "tablestore/tests/records_test.h"
#include "tablestore/tests/test_env.h"

using Kore::CDownloadTempFileManager;
using Kore::CFileDataBaseMgr;

// Fixture holding one open file-record database and the temp-file manager used on it. The manager
// takes no database argument, so the database is opened first and closed last.
class TempFileTest : public TablestoreTest {
 protected:
  void SetUp() override {
    TablestoreTest::SetUp();
    file_ = Path("u/1.db");
    db_ = new CFileDataBaseMgr(W(file_));
    ASSERT_EQ(db_->Initialize(), 1);
    mgr_ = new CDownloadTempFileManager();
    // Sixteen bytes of 0x11 print as thirty-two ones in the first test's expected row.
    std::memset(md5_, 0x11, 16);
    std::memset(sha_, 0x22, 20);
    std::memset(other_, 0x33, 20);
  }
  void TearDown() override {
    CDownloadTempFileManager::Release();
    // db_ is null when a test has already closed and released the database itself.
    if (db_) {
      db_->UnInit();
      CFileDataBaseMgr::Release();
    }
    TablestoreTest::TearDown();
  }
  std::string file_;
  CFileDataBaseMgr* db_ = nullptr;
  CDownloadTempFileManager* mgr_ = nullptr;
  BYTE md5_[16], sha_[20], other_[20], zero_[20] = {};
};

TEST_F(TempFileTest, OneMatchingHashIsEnough) {
  // The space and the single quote check that the path reaches the table unchanged, although a
  // quote ends a text literal in SQL.
  const COVStringW p = u"/tmp/Down load/a'b.part";
  ASSERT_EQ(mgr_->AddDownloadTempFile(p, md5_, sha_), 1);
  EXPECT_EQ(Shell(file_, "select Column_strTempFilePath, hex(cMd5), length(cSha) from Table_DownloadTempFileV0_3;"),
            "/tmp/Down load/a'b.part|11111111111111111111111111111111|20");
  struct {
    const BYTE* md5;
    const BYTE* sha;
    // One equal hash is a match whichever it is; two different ones are not.
    int match;
  } cases[] = {{md5_, sha_, 1}, {md5_, other_, 1}, {other_, sha_, 1}, {other_, other_, 0}};
  for (const auto& c : cases) EXPECT_EQ(mgr_->IsTempFileMatch(p, c.md5, c.sha), c.match);
  EXPECT_EQ(mgr_->IsTempFileMatch(u"/tmp/down load/a'b.part", md5_, sha_), 0);  // letter case counts
  EXPECT_EQ(mgr_->IsTempFileMatch(u"/tmp/other", md5_, sha_), 0);
  ASSERT_EQ(mgr_->RemoveDownloadTempFile(p), 1);
  // Removing a path that is already gone still returns 1, so the result does not tell whether a
  // row existed.
  EXPECT_EQ(mgr_->RemoveDownloadTempFile(p), 1);
  EXPECT_EQ(mgr_->IsTempFileMatch(p, md5_, sha_), 0);
}

TEST_F(TempFileTest, ZeroOrMisSizedHashesNeverMatch) {
  ASSERT_EQ(mgr_->AddDownloadTempFile(u"/z", zero_, zero_), 1);
  EXPECT_EQ(mgr_->IsTempFileMatch(u"/z", zero_, zero_), 0);
  // Written straight to the table to get two-byte hashes. Both equal the first two bytes of md5_
  // and sha_, so a comparison over the stored length alone would match here.
  ASSERT_EQ(db_->Exec(u"insert into Table_DownloadTempFileV0_3 values('/short', x'1111', x'2222');"), 1);
  EXPECT_EQ(mgr_->IsTempFileMatch(u"/short", md5_, sha_), 0);
}

TEST_F(TempFileTest, WithoutDatabaseEverythingIsZero) {
  db_->UnInit();
  CFileDataBaseMgr::Release();
  // Keeps TearDown from closing and releasing the database a second time.
  db_ = nullptr;
  EXPECT_EQ(mgr_->Initialize(), 0);
  EXPECT_EQ(mgr_->AddDownloadTempFile(u"/a", md5_, sha_), 0);
  EXPECT_EQ(mgr_->IsTempFileMatch(u"/a", md5_, sha_), 0);
  EXPECT_EQ(mgr_->RemoveDownloadTempFile(u"/a"), 0);
}

TEST(EntryCacheTest, CacheOnlyUpdatesWhatWasAdded) {
  Kore::EntryCache* cache = new Kore::EntryCache();
  ASSERT_EQ(Kore::EntryCache::GetSingletonPtr(), cache);
  _FileEntry e = testrec::File(1, testrec::Key(1), u"one");
  // CacheEntry on an unknown row id adds nothing; UpdateEntry is the call that inserts.
  cache->CacheEntry(5, &e);
  EXPECT_EQ(cache->GetEntryByRowId(5), nullptr);
  cache->UpdateEntry(5, &e);
  _FileEntry* held = cache->GetEntryByRowId(5);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->strName, COVStringW(u"one"));
  e.strName = u"two";
  // A hundred more entries make the container grow. Callers may keep the pointer from
  // GetEntryByRowId, so growth must not move entry 5, and CacheEntry must overwrite it in place.
  for (int i = 100; i < 200; ++i) cache->UpdateEntry(i, &e);
  cache->CacheEntry(5, &e);
  EXPECT_EQ(cache->GetEntryByRowId(5), held);  // same address
  EXPECT_EQ(held->strName, COVStringW(u"two"));
  Kore::EntryCache::Release();
  EXPECT_EQ(Kore::EntryCache::GetSingletonPtr(), nullptr);
}
