// Inserts N file records and lists them back on a fresh database file, one
// side a process: through Tablestore, or through plain prepared statements of
// the SQLite C API (the peer), with the same pragmas. Prints one line:
//
//   <side> insert_ms list_ms insert_cpu_ms list_cpu_ms peak_rss_kib
//
//   tablestore_bench <folder> <records> tablestore|peer
// bench/tablestore/run alternates the processes and sums the rounds up.
#include <sqlite3.h>
#include <sys/resource.h>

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

// Every id must differ: it is the table's primary key and rows go in by replace, so a repeated id
// would overwrite a row and the count check in main would fail.
_FileEntry Record(int n) {
  _FileEntry e;
  // Writes n + 1 as 36 zero-padded digits, so record 0 ends in 1; the size 37 makes room for the
  // terminating NUL.
  std::snprintf(reinterpret_cast<char*>(e.cFileId.data), 37, "%036d", n + 1);
  // Spreads the records over 200 parent folders: n = 0 gives 1, n = 199 gives 200 and n = 200
  // starts again at 1.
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
  // The SHA bytes change once every 256 records while the MD5 bytes change with each one: n = 256
  // fills the MD5 with 0 and the SHA with 1.
  std::memset(e.cSha.data, (n >> 8) & 0xFF, 20);
  e.appName = u"bench";
  return e;
}

// The field order matters, because Marks::Of fills this struct by position.
struct Result {
  double insertMs = 0;
  double listMs = 0;
  double insertCpuMs = 0;
  double listCpuMs = 0;
  size_t listed = 0;
};

// The process's CPU time so far (user and system), in milliseconds.
double CpuMs() {
  // RUSAGE_SELF covers all threads of the process, so work a side hands to another thread is
  // counted too. User and system time are added: 1.25 s and 0.05 s give 1300 ms.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Wall and CPU time of the two legs, from marks taken at their ends.
struct Marks {
  // Mark 0 is taken before the transaction begins, mark 1 after its commit and mark 2 after the
  // listing. Leg i is the difference between marks i and i + 1, so all three must be taken before
  // Of is called.
  Clock::time_point wall[3];
  double cpu[3];
  void Take(int i) {
    wall[i] = Clock::now();
    cpu[i] = CpuMs();
  }
  Result Of(size_t listed) const {
    return {std::chrono::duration<double, std::milli>(wall[1] - wall[0]).count(),
            std::chrono::duration<double, std::milli>(wall[2] - wall[1]).count(), cpu[1] - cpu[0], cpu[2] - cpu[1],
            listed};
  }
};

// Opening the database and creating the table come before mark 0 and the teardown after mark 2, so
// neither leg includes them. Initialize, CreateTable and Replace report success as true, but the
// transaction calls report it as 0, hence the opposite tests.
Result ViaTablestore(const std::string& path, const std::vector<_FileEntry>& records) {
  Kore::CFileDataBaseMgr* mgr = new Kore::CFileDataBaseMgr(COVStringW(UTF8, path.c_str()));
  if (!mgr->Initialize() || !mgr->CreateTable()) std::abort();
  Marks m;
  m.Take(0);
  if (mgr->BeginTransaction() != 0) std::abort();
  for (const _FileEntry& r : records) {
    // Replace takes the record by reference and leaves it unchanged.
    if (!mgr->Replace(const_cast<_FileEntry&>(r))) std::abort();
  }
  // The commit belongs to the insert leg, as it does in ViaSqlite.
  if (mgr->CommitTransaction() != 0) std::abort();
  m.Take(1);
  std::vector<_FileEntry> listed;
  // The result of Exec is not looked at here; a short listing shows up in main, which compares the
  // number of rows with the number of records.
  mgr->Exec(u"select * from 'RemoteDataV0_5';", listed);
  m.Take(2);
  mgr->UnInit();
  Kore::CFileDataBaseMgr::Release();
  return m.Of(listed.size());
}

// SQLite wants the length in bytes and GetLength counts 16-bit units, so "abc" is passed as 6.
// SQLITE_TRANSIENT makes SQLite copy the text at once, which the temporary string bound to
// parameter 23 depends on.
void Text16(sqlite3_stmt* s, int i, const COVStringW& t) {
  sqlite3_bind_text16(s, i, t.GetString(), t.GetLength() * 2, SQLITE_TRANSIENT);
}

// The text must be fetched before its length: sqlite3_column_text settles the UTF-8 form, and
// sqlite3_column_bytes then counts the bytes of that form. A NULL column gives an empty string.
COVStringW ColumnText(sqlite3_stmt* s, int i) {
  const char* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  return t ? Util::Convert::Utf8ToWS(t, sqlite3_column_bytes(s, i)) : COVStringW();
}

// Copies only when the stored value is exactly N bytes long, so memcpy cannot read past a shorter
// value; a NULL or a value of another size leaves out as it was.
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
  // The order of the 24 columns is a contract: the insert names no columns and the select uses *,
  // so both the bind numbers and the read numbers below follow it.
  sqlite3_exec(db,
               "create table RemoteDataV0_5(cFileId BLOB primary key, cParentFolderKey BLOB, "
               "cGrandParentFolderKey BLOB, strName TEXT, strNote TEXT, ftCreate BIGINT, ftModify BIGINT, "
               "nVersion BIGINT, nSize BIGINT, nCurSize BIGINT, nAttribute BIGINT, ftCurrentVersion BIGINT, "
               "ftLatestVersion BIGINT, cMd5 BLOB, cSha BLOB, appId BIGINT, appName TEXT, nOperateType BIGINT, "
               "nStarFlag BIGINT, bFolder INT, nDiffVersion BIGINT, ftFileAttrTime BIGINT, cFileId_Str TEXT, "
               "cParentFolderKey_Str TEXT);"
               "create index ParentKey_Index on RemoteDataV0_5(cParentFolderKey);",
               nullptr, nullptr, nullptr);
  Marks m;
  m.Take(0);
  // One transaction holds all rows, as on the Tablestore side; otherwise each row would pay for a
  // commit of its own.
  sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "replace into RemoteDataV0_5 values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);", -1,
                     &ins, nullptr);
  for (const _FileEntry& e : records) {
    // A statement that has been stepped takes no new bindings until it is reset. The reset keeps
    // the old values, so each row binds all 24 parameters again.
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
    // 16 bytes make 32 hex digits. Each snprintf also writes a NUL that the next one overwrites,
    // and the last lands in hex[32], hence 33. Record 0 has the bytes 1 and 0x42 first, so its
    // text begins 0142.
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", e.cParentFolderKey.data[i]);
    sqlite3_bind_text(ins, 24, hex, 32, SQLITE_TRANSIENT);
    if (sqlite3_step(ins) != SQLITE_DONE) std::abort();
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
  m.Take(1);
  std::vector<_FileEntry> listed;
  sqlite3_stmt* sel = nullptr;
  sqlite3_prepare_v2(db, "select * from RemoteDataV0_5;", -1, &sel, nullptr);
  // Columns are read from 0 while parameters are bound from 1, so ftCreate is parameter 6 but
  // column 5. The last two columns, text forms of the two keys, are not read back.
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
  m.Take(2);
  // Closing comes after the last mark, so a WAL checkpoint it triggers is not part of the list
  // time.
  sqlite3_close_v2(db);
  return m.Of(listed.size());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string side = argc == 4 ? argv[3] : "";
  if (side != "tablestore" && side != "peer") {
    std::fprintf(stderr, "usage: %s <folder> <records> tablestore|peer\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const int count = std::atoi(argv[2]);
  // The records are built before either side starts, so making them costs neither leg anything,
  // though they do count towards the peak memory of both.
  std::vector<_FileEntry> records;
  records.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) records.push_back(Record(i));

  const std::string path = folder + "/" + side + ".db";
  Result r = side == "tablestore" ? ViaTablestore(path, records) : ViaSqlite(path, records);
  if (r.listed != static_cast<size_t>(count)) {
    std::fprintf(stderr, "%s listed %zu of %d records\n", side.c_str(), r.listed, count);
    return 1;
  }
  // On Linux ru_maxrss is in KiB and is the peak of the whole process, which is why each side
  // needs a process of its own.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  std::printf("%s %.1f %.1f %.1f %.1f %ld\n", side.c_str(), r.insertMs, r.listMs, r.insertCpuMs, r.listCpuMs,
              u.ru_maxrss);
  return 0;
}
