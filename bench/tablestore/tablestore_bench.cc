// Inserts N file records and lists them back, once through Tablestore and
// once through plain prepared statements of the SQLite C API (the peer),
// each on a fresh database file with the same pragmas, several rounds; prints
// the best time of each and the ratio.
//
//   tablestore_bench <folder> <records> <rounds>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "corekit/records/file_entry.h"
#include "tablestore/file_database_mgr.h"

namespace {

using Clock = std::chrono::steady_clock;

_FileEntry Record(int n) {
  _FileEntry e;
  std::snprintf(reinterpret_cast<char*>(e.cFileId.data), 37, "%036d", n + 1);
  e.cParentFolderKey.data[0] = static_cast<BYTE>(1 + n % 200);
  e.cParentFolderKey.data[1] = 0x42;
  e.strName = COVStringW(UTF8, ("file-" + std::to_string(n) + ".jpg").c_str());
  e.strNote = u"";
  e.ftCreate = 130000000000000000LL + n;
  e.ftModify = e.ftCreate + 5;
  e.nVersion = 1;
  e.nSize = 1000 + n;
  e.nCurSize = e.nSize;
  std::memset(e.cMd5.data, n & 0xFF, 16);
  std::memset(e.cSha.data, (n >> 8) & 0xFF, 20);
  e.appName = u"bench";
  return e;
}

struct Result {
  double insertMs = 0;
  double listMs = 0;
  size_t listed = 0;
};

Result ViaTablestore(const std::string& path, const std::vector<_FileEntry>& records) {
  Kore::CFileDataBaseMgr* mgr = new Kore::CFileDataBaseMgr(COVStringW(UTF8, path.c_str()));
  if (!mgr->Initialize() || !mgr->CreateTable()) std::abort();
  auto t0 = Clock::now();
  if (mgr->BeginTransaction() != 0) std::abort();
  for (const _FileEntry& r : records) {
    // Replace takes the record by reference and leaves it unchanged.
    if (!mgr->Replace(const_cast<_FileEntry&>(r))) std::abort();
  }
  if (mgr->CommitTransaction() != 0) std::abort();
  auto t1 = Clock::now();
  std::vector<_FileEntry> listed;
  mgr->Exec(u"select * from 'RemoteDataV0_5';", listed);
  auto t2 = Clock::now();
  mgr->UnInit();
  Kore::CFileDataBaseMgr::Release();
  return {std::chrono::duration<double, std::milli>(t1 - t0).count(),
          std::chrono::duration<double, std::milli>(t2 - t1).count(), listed.size()};
}

void Text16(sqlite3_stmt* s, int i, const COVStringW& t) {
  sqlite3_bind_text16(s, i, t.GetString(), t.GetLength() * 2, SQLITE_TRANSIENT);
}

COVStringW ColumnText(sqlite3_stmt* s, int i) {
  const char* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  return t ? Util::Convert::Utf8ToWS(t, sqlite3_column_bytes(s, i)) : COVStringW();
}

template <size_t N>
void ColumnBytes(sqlite3_stmt* s, int i, HashVal<N>& out) {
  if (sqlite3_column_bytes(s, i) == static_cast<int>(N)) std::memcpy(out.data, sqlite3_column_blob(s, i), N);
}

// The peer: the same table, rows and pragmas, one statement prepared once
// and reset for each row.
Result ViaSqlite(const std::string& path, const std::vector<_FileEntry>& records) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
    std::abort();
  // The pragmas Tablestore's connections run.
  sqlite3_exec(db,
               "PRAGMA synchronous=NORMAL; PRAGMA page_size=8192; PRAGMA count_changes=OFF; "
               "PRAGMA journal_mode=WAL; PRAGMA auto_vacuum=0;",
               nullptr, nullptr, nullptr);
  sqlite3_exec(db,
               "create table RemoteDataV0_5(cFileId BLOB primary key, cParentFolderKey BLOB, "
               "cGrandParentFolderKey BLOB, strName TEXT, strNote TEXT, ftCreate BIGINT, ftModify BIGINT, "
               "nVersion BIGINT, nSize BIGINT, nCurSize BIGINT, nAttribute BIGINT, ftCurrentVersion BIGINT, "
               "ftLatestVersion BIGINT, cMd5 BLOB, cSha BLOB, appId BIGINT, appName TEXT, nOperateType BIGINT, "
               "nStarFlag BIGINT, bFolder INT, nDiffVersion BIGINT, ftFileAttrTime BIGINT, cFileId_Str TEXT, "
               "cParentFolderKey_Str TEXT);"
               "create index ParentKey_Index on RemoteDataV0_5(cParentFolderKey);",
               nullptr, nullptr, nullptr);
  auto t0 = Clock::now();
  sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "replace into RemoteDataV0_5 values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);", -1,
                     &ins, nullptr);
  for (const _FileEntry& e : records) {
    sqlite3_reset(ins);
    sqlite3_bind_blob(ins, 1, e.cFileId.data, 36, SQLITE_TRANSIENT);
    sqlite3_bind_blob(ins, 2, e.cParentFolderKey.data, 16, SQLITE_TRANSIENT);
    sqlite3_bind_blob(ins, 3, e.cGrandParentFolderKey.data, 16, SQLITE_TRANSIENT);
    Text16(ins, 4, e.strName);
    Text16(ins, 5, e.strNote);
    sqlite3_bind_int64(ins, 6, e.ftCreate);
    sqlite3_bind_int64(ins, 7, e.ftModify);
    sqlite3_bind_int64(ins, 8, e.nVersion);
    sqlite3_bind_int64(ins, 9, e.nSize);
    sqlite3_bind_int64(ins, 10, e.nCurSize);
    sqlite3_bind_int64(ins, 11, e.nAttribute);
    sqlite3_bind_int64(ins, 12, e.ftCurrentVersion);
    sqlite3_bind_int64(ins, 13, e.ftLatestVersion);
    sqlite3_bind_blob(ins, 14, e.cMd5.data, 16, SQLITE_TRANSIENT);
    sqlite3_bind_blob(ins, 15, e.cSha.data, 20, SQLITE_TRANSIENT);
    sqlite3_bind_int64(ins, 16, e.appId);
    Text16(ins, 17, e.appName);
    sqlite3_bind_int64(ins, 18, e.nOperateType);
    sqlite3_bind_int64(ins, 19, e.nStarFlag);
    sqlite3_bind_int64(ins, 20, e.bFolder);
    sqlite3_bind_int64(ins, 21, e.nDiffVersion);
    sqlite3_bind_int64(ins, 22, e.ftFileAttrTime);
    Text16(ins, 23, Util::Convert::Utf8ToWS(reinterpret_cast<const char*>(e.cFileId.data), 36));
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", e.cParentFolderKey.data[i]);
    sqlite3_bind_text(ins, 24, hex, 32, SQLITE_TRANSIENT);
    if (sqlite3_step(ins) != SQLITE_DONE) std::abort();
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
  auto t1 = Clock::now();
  std::vector<_FileEntry> listed;
  sqlite3_stmt* sel = nullptr;
  sqlite3_prepare_v2(db, "select * from RemoteDataV0_5;", -1, &sel, nullptr);
  while (sqlite3_step(sel) == SQLITE_ROW) {
    _FileEntry e;
    ColumnBytes(sel, 0, e.cFileId);
    ColumnBytes(sel, 1, e.cParentFolderKey);
    ColumnBytes(sel, 2, e.cGrandParentFolderKey);
    e.strName = ColumnText(sel, 3);
    e.strNote = ColumnText(sel, 4);
    e.ftCreate = sqlite3_column_int64(sel, 5);
    e.ftModify = sqlite3_column_int64(sel, 6);
    e.nVersion = static_cast<uint32_t>(sqlite3_column_int64(sel, 7));
    e.nSize = sqlite3_column_int64(sel, 8);
    e.nCurSize = sqlite3_column_int64(sel, 9);
    e.nAttribute = sqlite3_column_int64(sel, 10);
    e.ftCurrentVersion = sqlite3_column_int64(sel, 11);
    e.ftLatestVersion = sqlite3_column_int64(sel, 12);
    ColumnBytes(sel, 13, e.cMd5);
    ColumnBytes(sel, 14, e.cSha);
    e.appId = static_cast<uint32_t>(sqlite3_column_int64(sel, 15));
    e.appName = ColumnText(sel, 16);
    e.nOperateType = static_cast<uint32_t>(sqlite3_column_int64(sel, 17));
    e.nStarFlag = static_cast<uint32_t>(sqlite3_column_int64(sel, 18));
    e.bFolder = sqlite3_column_int(sel, 19);
    e.nDiffVersion = sqlite3_column_int64(sel, 20);
    e.ftFileAttrTime = sqlite3_column_int64(sel, 21);
    listed.push_back(e);
  }
  sqlite3_finalize(sel);
  auto t2 = Clock::now();
  sqlite3_close_v2(db);
  return {std::chrono::duration<double, std::milli>(t1 - t0).count(),
          std::chrono::duration<double, std::milli>(t2 - t1).count(), listed.size()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <folder> <records> <rounds>\n", argv[0]);
    return 2;
  }
  std::string folder = argv[1];
  int count = std::atoi(argv[2]);
  int rounds = std::atoi(argv[3]);
  std::vector<_FileEntry> records;
  records.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) records.push_back(Record(i));

  Result bestTs, bestPeer;
  bestTs.insertMs = bestTs.listMs = bestPeer.insertMs = bestPeer.listMs = 1e18;
  for (int r = 0; r < rounds; ++r) {
    // Alternate which side runs first, so that neither always meets a warm
    // allocator or page cache left by the other.
    Result ts, peer;
    if (r % 2 == 0) {
      ts = ViaTablestore(folder + "/ts" + std::to_string(r) + ".db", records);
      peer = ViaSqlite(folder + "/peer" + std::to_string(r) + ".db", records);
    } else {
      peer = ViaSqlite(folder + "/peer" + std::to_string(r) + ".db", records);
      ts = ViaTablestore(folder + "/ts" + std::to_string(r) + ".db", records);
    }
    if (ts.listed != static_cast<size_t>(count) || peer.listed != static_cast<size_t>(count)) {
      std::fprintf(stderr, "listed %zu and %zu of %d records\n", ts.listed, peer.listed, count);
      return 1;
    }
    if (ts.insertMs + ts.listMs < bestTs.insertMs + bestTs.listMs) bestTs = ts;
    if (peer.insertMs + peer.listMs < bestPeer.insertMs + bestPeer.listMs) bestPeer = peer;
  }
  std::printf("records: %d, rounds: %d (best round of each)\n", count, rounds);
  std::printf("tablestore  (CFileDataBaseMgr Replace + Exec):   insert %8.1f ms  list %8.1f ms  total %8.1f ms\n",
              bestTs.insertMs, bestTs.listMs, bestTs.insertMs + bestTs.listMs);
  std::printf("peer (sqlite3 C API, one prepared statement):    insert %8.1f ms  list %8.1f ms  total %8.1f ms\n",
              bestPeer.insertMs, bestPeer.listMs, bestPeer.insertMs + bestPeer.listMs);
  std::printf("ratio tablestore/peer: insert %.2f  list %.2f  total %.2f\n", bestTs.insertMs / bestPeer.insertMs,
              bestTs.listMs / bestPeer.listMs,
              (bestTs.insertMs + bestTs.listMs) / (bestPeer.insertMs + bestPeer.listMs));
  return 0;
}
