/*
 * Keeps one user's options as text rows of an SQLite file named after m_uin and offers typed reads
 * and writes on it. Initialize opens that file, then briefly a second, read-only one to copy a
 * folder path out of it. Integer and text options pass through memory caches above ReadValue and
 * WriteValue; 64-bit ones go to the file each time. The Wi-Fi transfer settings build on these and
 * keep two values of their own under m_lock, which is not held while an option is read or written.
 */
#include "tablestore/config_db_data.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "corekit/service/host_slots.h"
#include "mainstay/OVFile.h"
#include "mainstay/OVLog.h"
#include "tablestore/database_adapter.h"
#include "tablestore/db_log.h"
#include "tablestore/fs_paths.h"
#include "tablestore/sqlite_open.h"
#include "win/guid.h"
#include "win/shell_folders.h"
#include "win/unknown.h"

namespace Kore {

namespace {

// Serialises every typed read and write and the opening of the option file.
CLock& OptionLock() {
  // Never destroyed, since the destructor of CConfigDBData still takes it. It must allow the same
  // thread to enter twice: InitUserCofnigDb holds it while calling DestroyUserConfigDb, which
  // locks again.
  static CLock* lock = new CLock();
  return *lock;
}

// Process-wide last answer of DiskSyncPathHasChanged.
COVStringW& LastMovedValue() {
  // Starts as 1, so the path counts as changed until an instance has been asked.
  static COVStringW* value = new COVStringW(u"1");
  return *value;
}

CLock& MovedLock() {
  // Taken before OptionLock, which GetUserOption enters below it; code that needs both must keep
  // this order.
  static CLock* lock = new CLock();
  return *lock;
}

// The network-environment object of the host, as far as it is used here:
// the computer-name query is its third operation after those of IUnknown.
struct INetEnvironmentInfo : IUnknown {
  // The order of these declarations fixes the slots of the virtual table. The first two only hold
  // their places so that GetComputerName is called at the right one; reordering or removing them
  // would call another operation.
  virtual HRESULT Probe(void* reserved, int* result) = 0;
  virtual HRESULT Reserved2() = 0;
  virtual HRESULT GetComputerName(BSTR* name) = 0;
};

// {494A909F-FE6A-4371-B81B-19387C0E76E0}
const GUID kNetEnvironmentInfoId = {0x494A909F, 0xFE6A, 0x4371, {0xB8, 0x1B, 0x19, 0x38, 0x7C, 0x0E, 0x76, 0xE0}};

// Leading signed decimal value of a text, 0 when there is none (as atoi);
// a value beyond int stops at INT_MIN or INT_MAX instead of wrapping (atoi
// is undefined there, and glibc's would turn 4294967297 into 1).
int LeadingInt(const COVStringW& text) {
  // A text beyond long long comes back from strtoll as that type's limit, so it is clamped below
  // like any other large value.
  long long v = std::strtoll(text.ToUtf8().c_str(), nullptr, 10);
  if (v < INT_MIN) return INT_MIN;
  if (v > INT_MAX) return INT_MAX;
  return static_cast<int>(v);
}

// Unlike LeadingInt, tells a missing or oversized number apart from 0 and then leaves out
// untouched. Text after the digits is ignored: 12abc gives 12.
bool ParseInt64(const COVStringW& text, int64_t& out) {
  std::string s = text.ToUtf8();
  if (s.empty()) return false;
  char* end = nullptr;
  // strtoll sets errno only on a range error, so an old ERANGE would otherwise reject a good
  // number.
  errno = 0;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (end == s.c_str() || errno == ERANGE) return false;
  out = v;
  return true;
}

bool VirtualFolderExists(const COVStringW& folder) {
  return !folder.IsEmpty() && FS::IsDirectoryExist(FS::CombineQNC(u"OSRoot:", folder.GetString()).GetString());
}

}  // namespace

CConfigDBData::CConfigDBData() : m_uin(0), m_bFirstTimeCreated(0), m_pDB(nullptr), m_pSyncDB(nullptr) {}

CConfigDBData::~CConfigDBData() {
  DestroyUserConfigDb();
  DestroySyncUserConfigDb();
}

COVStringW CConfigDBData::GetCirrolaUserDataPath() { return TablestorePaths::GetAppdataDir(); }

COVStringW CConfigDBData::GetOptionFilePath() const {
  COVStringW path;
  // Nothing is put between folder and number, so the folder has to end with a slash: /data/ and 42
  // give /data/42.cfg.
  path.Format(u"%s%lu.cfg", GetCirrolaUserDataPath().GetString(), static_cast<unsigned long>(m_uin));
  return path;
}

// Gives the folder without a trailing slash, or an empty string unless both levels exist; nothing
// is created here.
COVStringW CConfigDBData::GetSyncCirrolaPath() {
  std::string roaming = SpecialFolderPath(CSIDL_APPDATA);
  if (roaming.empty()) return COVStringW();
  COVStringW maker(UTF8, (roaming + "/Orvane").c_str());
  COVStringW product(UTF8, (roaming + "/Orvane/cirrola").c_str());
  if (!TablestorePaths::FolderExists(maker) || !TablestorePaths::FolderExists(product)) return COVStringW();
  return product;
}

void CConfigDBData::Initialize(ULONG uin, const COVStringW& nickName) {
  // Set first, because both files opened below are named after it.
  m_uin = uin;
  m_strNickName = nickName;
  int rc = InitUserCofnigDb();
  TS_LOG(0, 1, TABLESTORE_LOG_TAG, u"Init user config db result(%d)", rc);
  // A folder path that was found once is kept, and the second file is then not opened again.
  if (m_strSyncDiskPath.IsEmpty()) {
    InitSyncUserCofnigDb();
    _GetSyncDiskSyncPathInternal(m_strSyncDiskPath);
    DestroySyncUserConfigDb();
  }
}

int CConfigDBData::InitUserCofnigDb() {
  CAutoLock lock(OptionLock());
  // A repeated call starts over: the connection of the previous user is closed before m_pDB is set
  // again.
  DestroyUserConfigDb();
  COVStringW folder = GetCirrolaUserDataPath();
  COVStringW optionPath = GetOptionFilePath();
  COVStringW recordsFolder = folder;
  recordsFolder.TrimRight(u'/');
  COVStringW recordsPath;
  recordsPath.Format(u"%s/%lu.db", recordsFolder.GetString(), static_cast<unsigned long>(m_uin));
  // Has to come before the open, which creates a missing option file. With 42.db present and
  // 42.cfg absent the flag becomes 1; with neither present it stays as it was.
  if (!TablestorePaths::FileExists(optionPath) && TablestorePaths::FileExists(recordsPath)) m_bFirstTimeCreated = 1;
  m_pDB = SqliteOpen::OpenFile(optionPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX);
  if (!m_pDB) return 0;
  CDataBaseAdapter adapter;
  // The primary key on option is what lets the insert or replace in WriteValue overwrite a row
  // instead of adding a second one.
  if (adapter.Sqlite3Prepare(
          m_pDB, u"create table if not exists config(option varchar(256) primary key, value varchar(4096));") !=
      SQLITE_OK)
    return 0;
  return adapter.Sqlite3Step() == SQLITE_DONE ? 1 : 0;
}

// Gives 1 only when this call opened the file; an already open connection gives 0 as well.
int CConfigDBData::InitSyncUserCofnigDb() {
  if (m_pSyncDB) return 0;
  COVStringW folder = GetSyncCirrolaPath();
  if (folder.IsEmpty()) return 0;
  COVStringW path;
  path.Format(u"%s/%lu.cfg", folder.GetString(), static_cast<unsigned long>(m_uin));
  if (!TablestorePaths::FileExists(path)) return 0;
  // Without SQLite's own mutex the connection must not be used by two threads at once. Initialize
  // opens, reads and closes it in one go.
  m_pSyncDB = SqliteOpen::OpenFile(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  return m_pSyncDB ? 1 : 0;
}

void CConfigDBData::DestroyUserConfigDb() {
  CAutoLock lock(OptionLock());
  if (m_pDB) {
    sqlite3_close_v2(m_pDB);
    m_pDB = nullptr;
  }
}

void CConfigDBData::DestroySyncUserConfigDb() {
  if (m_pSyncDB) {
    sqlite3_close_v2(m_pSyncDB);
    m_pSyncDB = nullptr;
  }
}

// Separates failure from absence: 0 means the query could not run, 1 with found false means there
// is no such row, and value is then untouched. The caller holds OptionLock.
int CConfigDBData::ReadValue(const COVStringW& name, COVStringW& value, bool& found) {
  found = false;
  if (!m_pDB) return 0;
  CDataBaseAdapter adapter;
  if (adapter.Sqlite3Prepare(m_pDB, u"select value from config where option=?;") != SQLITE_OK) return 0;
  if (adapter.Sqlite3Bind(name) != SQLITE_OK) return 0;
  int rc = adapter.Sqlite3Step();
  if (rc == SQLITE_DONE) return 1;
  if (rc != SQLITE_ROW) return 0;
  found = true;
  adapter.Sqlite3ColumnString(value);
  return 1;
}

int CConfigDBData::WriteValue(const COVStringW& name, const COVStringW& value) {
  if (!m_pDB) return 0;
  CDataBaseAdapter adapter;
  if (adapter.Sqlite3Prepare(m_pDB, u"insert or replace into config(option, value) values(?, ?);") != SQLITE_OK)
    return 0;
  if (adapter.Sqlite3Bind(name) != SQLITE_OK || adapter.Sqlite3Bind(value) != SQLITE_OK) return 0;
  return adapter.Sqlite3Step() == SQLITE_DONE ? 1 : 0;
}

// On entry value is the caller's default. With 5 passed in and no row stored, the call gives 1,
// leaves 5 and caches it, so a later call that passes 7 also gets 5. A failed read caches nothing.
int CConfigDBData::GetUserOption(const COVStringW& name, int& value) {
  CAutoLock lock(OptionLock());
  auto it = m_mapIntCache.find(name);
  if (it != m_mapIntCache.end()) {
    value = it->second;
    return 1;
  }
  COVStringW text;
  bool found = false;
  if (!ReadValue(name, text, found)) return 0;
  if (found) value = LeadingInt(text);
  m_mapIntCache[name] = value;
  return 1;
}

// Works like the integer form but with a cache of its own, so an option should be used with one
// type throughout.
int CConfigDBData::GetUserOption(const COVStringW& name, COVStringW& value) {
  CAutoLock lock(OptionLock());
  auto it = m_mapStrCache.find(name);
  if (it != m_mapStrCache.end()) {
    value = it->second;
    return 1;
  }
  COVStringW text;
  bool found = false;
  if (!ReadValue(name, text, found)) return 0;
  if (found) value = text;
  m_mapStrCache[name] = value;
  return 1;
}

// Has no cache and no default: a missing row or a text without a number gives 0 and leaves value
// alone.
int CConfigDBData::GetUserOption(const COVStringW& name, int64_t& value) {
  CAutoLock lock(OptionLock());
  COVStringW text;
  bool found = false;
  if (!ReadValue(name, text, found) || !found) return 0;
  int64_t parsed = 0;
  if (!ParseInt64(text, parsed)) return 0;
  value = parsed;
  return 1;
}

int CConfigDBData::SetUserOption(const COVStringW& name, int value) {
  CAutoLock lock(OptionLock());
  COVStringW text;
  text.Format(u"%d", value);
  if (!WriteValue(name, text)) return 0;
  m_mapIntCache[name] = value;
  return 1;
}

int CConfigDBData::SetUserOption(const COVStringW& name, const COVStringW& value) {
  CAutoLock lock(OptionLock());
  // The cache follows the file: it takes the value only once it is stored.
  if (!WriteValue(name, value)) return 0;
  m_mapStrCache[name] = value;
  return 1;
}

int CConfigDBData::SetUserOption(const COVStringW& name, int64_t value) {
  CAutoLock lock(OptionLock());
  COVStringW text;
  text.Format(u"%lld", static_cast<long long>(value));
  return WriteValue(name, text);
}

// Answers from memory with what Initialize read; 0 stands for no known path.
int CConfigDBData::GetSyncDiskSyncPath(COVStringW& path) const {
  path = m_strSyncDiskPath;
  return path.IsEmpty() ? 0 : 1;
}

// A missing row is no failure: the result is 1 with an empty path. 0 means there is no open file
// or the query failed.
int CConfigDBData::_GetSyncDiskSyncPathInternal(COVStringW& path) {
  path.Empty();
  if (!m_pSyncDB) return 0;
  CDataBaseAdapter adapter;
  if (adapter.Sqlite3Prepare(m_pSyncDB, u"select value from config where option=?;") != SQLITE_OK) return 0;
  if (adapter.Sqlite3Bind(COVStringW(u"DS_sync_path")) != SQLITE_OK) return 0;
  int rc = adapter.Sqlite3Step();
  if (rc == SQLITE_ROW) {
    adapter.Sqlite3ColumnString(path);
    return 1;
  }
  return rc == SQLITE_DONE ? 1 : 0;
}

// Remembers its answer outside the instance, so it can still be given when the singleton no longer
// exists.
int CConfigDBData::DiskSyncPathHasChanged() {
  CAutoLock lock(MovedLock());
  CConfigDBData* self = GetSingletonPtr();
  if (self) {
    // Starts empty, so a missing or unreadable option is remembered as empty and gives 0.
    COVStringW value;
    self->GetUserOption(COVStringW(u"DS_sync_path_has_moved"), value);
    LastMovedValue() = value;
  }
  return LastMovedValue() == u"1" ? 1 : 0;
}

// Tries the cached name, then the option, then the host's computer name and last a resource text.
// A name made here is written back, so the next start finds it in the option.
void CConfigDBData::WifiTransfer_GetDeviceName(COVStringW& name) {
  {
    CAutoLock lock(m_lock);
    if (!m_strWifiDeviceName.IsEmpty()) {
      name = m_strWifiDeviceName;
      return;
    }
  }
  const COVStringW option(u"LT_WIFI_device_name");
  GetUserOption(option, name);
  bool stored = !name.IsEmpty();
  if (!stored) {
    INetEnvironmentInfo* info = nullptr;
    if (SUCCEEDED(Kore::GetService(kNetEnvironmentInfoId, reinterpret_cast<void**>(&info))) && info) {
      COVBSTR computer;
      info->GetComputerName(&computer);
      name = COVStringW(computer);
      info->Release();
    }
    // Trimmed before the test so that a name of blanks also falls back to the resource text.
    name.Trim();
    if (name.IsEmpty()) name = OVLoadString(u"DefaultDevName", u"platform");
    stored = SetUserOption(option, name) != 0;
  }
  if (name.GetLength() > 24) name = name.Left(24);
  // Cached only when it is what the option holds.
  if (stored) {
    CAutoLock lock(m_lock);
    m_strWifiDeviceName = name;
  }
}

void CConfigDBData::WifiTransfer_SetDeviceName(const COVStringW& name) {
  // A failed write leaves the cached name as it was.
  if (!SetUserOption(COVStringW(u"LT_WIFI_device_name"), name)) return;
  CAutoLock lock(m_lock);
  m_strWifiDeviceName = name;
}

int CConfigDBData::WifiTransfer_GetRecvDirPath(COVStringW& path) {
  {
    CAutoLock lock(m_lock);
    // The folder is looked up each time, because it may have been removed since it was cached.
    if (!m_strWifiRecvDir.IsEmpty() && VirtualFolderExists(m_strWifiRecvDir)) {
      path = m_strWifiRecvDir;
      return 1;
    }
  }
  const COVStringW option(u"TransmitConfig_RevDirPath");
  GetUserOption(option, path);
  if (!path.IsEmpty() && VirtualFolderExists(path)) {
    CAutoLock lock(m_lock);
    m_strWifiRecvDir = path;
    return 1;
  }
  // Noted before path is overwritten, as it decides the result: 0 tells the caller that a stored
  // folder was no longer there and the default took its place, 1 that none had been stored.
  bool hadStored = !path.IsEmpty();
  std::string docs = SpecialFolderPath(CSIDL_PERSONAL);
  if (docs.empty()) {
    char cwd[260];
    // getcwd gives null when the path does not fit the buffer; the default folder is then built
    // from an empty base.
    docs = getcwd(cwd, sizeof cwd) ? cwd : "";
  }
  path = COVStringW(UTF8, docs.c_str()) + u"/" + OVLoadString(u"KRTranfer_DefaultRecDirName", u"platform");
  bool stored = SetUserOption(option, path) != 0;
  COVStringW vpath = FS::CombineQNC(u"OSRoot:", path.GetString());
  if (!FS::IsDirectoryExist(vpath.GetString())) FS::CreateDirectoryW(vpath.GetString());
  if (stored) {
    CAutoLock lock(m_lock);
    m_strWifiRecvDir = path;
  }
  return hadStored ? 0 : 1;
}

int CConfigDBData::WifiTransfer_SetRecvDirPath(const COVStringW& path) {
  if (!VirtualFolderExists(path)) {
    OVAssert("receive folder exists", __FILE__, __LINE__);
    return 0;
  }
  // The option is written before the cache changes, so after a failure both keep the old folder.
  if (!SetUserOption(COVStringW(u"TransmitConfig_RevDirPath"), path)) return 0;
  CAutoLock lock(m_lock);
  m_strWifiRecvDir = path;
  return 1;
}

int CConfigDBData::WifiTransfer_IsTurnOnFlagTurnOn() {
  CConfigDBData* self = GetSingletonPtr();
  int value = 0;
  // A flag that cannot be read is off.
  if (!self || !self->GetUserOption(COVStringW(u"WifiTransferTurnOnFlag"), value)) return 0;
  // Only 1 counts as on: a stored 2 gives 0, and so does a missing option, since value starts at
  // 0.
  return value == 1 ? 1 : 0;
}

void CConfigDBData::WifiTransfer_SetTurnOnFlag(int on) {
  CConfigDBData* self = GetSingletonPtr();
  // Reduces any nonzero argument to 1, because the reader compares with exactly that: 5 is stored
  // as 1.
  if (!self || !self->SetUserOption(COVStringW(u"WifiTransferTurnOnFlag"), on ? 1 : 0))
    OVAssert("WifiTransferTurnOnFlag written", __FILE__, __LINE__);
}

}  // namespace Kore
