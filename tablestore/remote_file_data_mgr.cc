/*
 * Keeps cloud file records in two databases and answers queries from the one that suits: parent
 * links, paths and name searches come from the file-record database, entries and child lists from
 * the directories database. The latter is addressed by parent folder, so several operations first
 * look up the parent by file id, and must do so before they change or remove the record.
 * Initialize fills the database pointers and UnInit sets them back to null; methods test them and
 * skip a database that is not there. The check at the end uses Get to compare a local copy with
 * its record.
 */
#include "tablestore/remote_file_data_mgr.h"

#include <algorithm>
#include <cstring>

#include "corekit/account/contact.h"
#include "corekit/config/config_center.h"
#include "corekit/records/ids.h"
#include "corekit/thread/message_loop.h"
#include "corekit/util/file_ops.h"
#include "corekit/util/format.h"
#include "corekit/util/path.h"
#include "corekit/util/win_file_info.h"
#include "tablestore/async_tasks.h"
#include "tablestore/config_db_data.h"
#include "tablestore/db_log.h"
#include "tablestore/dirs_db_data_mgr.h"
#include "tablestore/dirs_table_name_mgr.h"
#include "tablestore/entry_cache.h"
#include "tablestore/file_database_mgr.h"
#include "tablestore/folder_version_mgr.h"
#include "tablestore/fs_paths.h"
#include "tablestore/lib_version_table.h"

namespace Kore {

namespace {

// Reads just the first 16 bytes, so a 36-byte file id can be compared with a folder key, as the
// walks below do.
bool SameKey(const BYTE* a, const BYTE* b) { return std::memcmp(a, b, 16) == 0; }

// Remembers the folder keys a walk has passed; false when a key comes again.
class Visited {
 public:
  // Searches linearly, so a walk costs the square of its depth. A 36-byte id may be passed; its
  // first 16 bytes are kept.
  bool Add(const BYTE* key) {
    HashVal<16> k(key);
    if (std::find(keys_.begin(), keys_.end(), k) != keys_.end()) return false;
    keys_.push_back(k);
    return true;
  }

 private:
  std::vector<HashVal<16>> keys_;
};

void LogNoConfigCenter() { TS_LOG(0, 1, TABLESTORE_LOG_TAG, u"ERROR_SERVICE_OBJECT_NOT_AVILABLE: CConfigCenter"); }

}  // namespace

CRemoteFileDataMgr::CRemoteFileDataMgr() : m_pEntryCache(new EntryCache()) {}

CRemoteFileDataMgr::~CRemoteFileDataMgr() { UnInit(); }

// A repeated call reuses the managers already there, because each is created only while its
// pointer is null. Without the file-record database the setup stops once the worker loop is
// stored, and the result is the same 0.
int CRemoteFileDataMgr::Initialize(CMessageLoop* workerLoop) {
  m_pWorkerLoop = workerLoop;
  m_pFileDB = CFileDataBaseMgr::GetSingletonPtr();
  if (!m_pFileDB) return 0;
  m_pDirsDB = CDirsDBDataMgr::GetSingletonPtr();
  // An existing directories database is taken over as it is; only a new one gets the account's
  // path and is initialised here.
  if (!m_pDirsDB) {
    COVStringW path = TablestorePaths::GetAppdataDir();
    path.AppendFormat(u"%llu.dirsdb", static_cast<unsigned long long>(Contact::GetSelfUin()));
    m_pDirsDB = new CDirsDBDataMgr(path);
    m_pDirsDB->Initialize();
  }
  if (!m_pTableNames) {
    m_pTableNames = new CDirsTableNameMgr();
    m_pTableNames->Init();
  }
  if (!m_pFolderVersions) {
    m_pFolderVersions = new CFolderVersionMgr();
    m_pFolderVersions->Init();
  }
  if (!m_pLibVersions) {
    m_pLibVersions = new CLibVersionTable();
    m_pLibVersions->Init();
  }
  m_pFileDB->CreateTable();
  return 0;
}

// Each manager is shut down before it is freed and its pointer is then cleared, so a second run,
// such as the one from the destructor, finds nothing left to do. The file-record database is not
// owned here, so only the pointer to it is dropped.
int CRemoteFileDataMgr::UnInit() {
  m_pFileDB = nullptr;
  if (m_pDirsDB) {
    m_pDirsDB->UnInit();
    // Exactly one of the two branches may run: the instance that the singleton hands out goes
    // through Release, another one is deleted directly. The three managers below follow the same
    // pattern.
    if (CDirsDBDataMgr::GetSingletonPtr() == m_pDirsDB) CDirsDBDataMgr::Release();
    else delete m_pDirsDB;
    m_pDirsDB = nullptr;
  }
  if (m_pTableNames) {
    m_pTableNames->UnInit();
    if (CDirsTableNameMgr::GetSingletonPtr() == m_pTableNames) CDirsTableNameMgr::Release();
    else delete m_pTableNames;
    m_pTableNames = nullptr;
  }
  if (m_pFolderVersions) {
    m_pFolderVersions->UnInit();
    if (CFolderVersionMgr::GetSingletonPtr() == m_pFolderVersions) CFolderVersionMgr::Release();
    else delete m_pFolderVersions;
    m_pFolderVersions = nullptr;
  }
  if (m_pLibVersions) {
    m_pLibVersions->UnInit();
    if (CLibVersionTable::GetSingletonPtr() == m_pLibVersions) CLibVersionTable::Release();
    else delete m_pLibVersions;
    m_pLibVersions = nullptr;
  }
  return 1;
}

// The directories database is written only after the file-record write has succeeded. A result of
// 0 can therefore also mean that the first write was kept and the second one failed.
int CRemoteFileDataMgr::Replace(_FileEntry* entry) {
  if (!entry || !m_pFileDB || !m_pDirsDB) return 0;
  if (!m_pFileDB->Replace(*entry)) return 0;
  return m_pDirsDB->Replace(*entry) ? 1 : 0;
}

int CRemoteFileDataMgr::ReplaceOnMove(_FileEntry* entry) {
  if (!entry || !m_pFileDB || !m_pDirsDB) return 0;
  COVStringW name;
  BYTE oldParent[16] = {};
  // The old parent must be read before the write below stores the new one. Both databases are
  // given it along with the entry; the name is fetched only because this call returns the two
  // together.
  if (!m_pFileDB->GetParentFolderKeyAndName(entry->cFileId.bytes(), name, oldParent)) return 0;
  if (!m_pFileDB->ReplaceOnMove(*entry, oldParent)) return 0;
  return m_pDirsDB->ReplaceOnMove(*entry, oldParent) ? 1 : 0;
}

int CRemoteFileDataMgr::UpdateFolderModifyTime(const BYTE* folderKey, int64_t time) {
  if (!m_pFileDB || !m_pDirsDB) return 0;
  HashVal<36> id = FolderKeyToFileId(folderKey);
  BYTE parent[16] = {};
  // The folder's row lies in its parent's table, so the second write needs the parent's key
  // besides the folder's own.
  m_pFileDB->GetParentFolderKey(id.bytes(), parent);
  if (!m_pFileDB->UpdateFolderModifyTime(folderKey, time)) return 0;
  return m_pDirsDB->UpdateFolderModifyTime(parent, folderKey, time) ? 1 : 0;
}

int CRemoteFileDataMgr::UpdateGrandParentKey(const BYTE* fileId, const BYTE* grandParentKey) {
  if (!m_pFileDB || !m_pDirsDB) return 0;
  BYTE parent[16] = {};
  m_pFileDB->GetParentFolderKey(fileId, parent);
  if (!m_pFileDB->UpdateGrandParentKey(fileId, grandParentKey)) return 0;
  return m_pDirsDB->UpdateGrandParentKey(fileId, parent, grandParentKey) ? 1 : 0;
}

// A valid parent key from the caller wins; otherwise the recorded parent is used, which has to be
// read before the record is deleted. The result tells only how the file-record delete went.
int CRemoteFileDataMgr::Delete(const BYTE* fileId, const COVBSTR& parentKeyText) {
  BYTE parent[16] = {};
  if (!parentKeyText.IsEmpty()) StringToByte(COVStringW(parentKeyText.GetString()), parent, 16);
  if (!IsFolderIdValid(parent) && m_pFileDB) m_pFileDB->GetParentFolderKey(fileId, parent);
  int rc = 0;
  if (m_pFileDB) {
    COVStringW sql;
    sql.Format(u"delete from '%s' where %s=?;", TABLE_REMOTE_DATA, u"cFileId");
    rc = m_pFileDB->ExecBytes(sql, fileId, 36);
  }
  // Also without a known parent: a folder's own table, which holds the rows
  // of the files directly in it, goes with the folder (the row in the
  // parent's table can only be removed when the parent is known).
  if (m_pDirsDB) m_pDirsDB->Delete(fileId, parent);
  return rc;
}

int CRemoteFileDataMgr::DeleteFolder(const BYTE* folderKey, const COVBSTR& parentKeyText, int force) {
  // The check comes before any delete, so a refusal leaves both databases as they were.
  if (!force) {
    if (CConfigCenter* center = CConfigCenter::GetSingletonPtr()) {
      if (SameKey(folderKey, center->m_mainFolderKey) || SameKey(folderKey, center->m_rootFolderKey)) {
        TS_LOG(0, 1, TABLESTORE_LOG_TAG, u"ERROR!!! 删除root目录||删除Cirrola目录");
        return 0;
      }
    }
  }
  std::vector<HashVal<16>> visited;
  visited.push_back(HashVal<16>(folderKey));  // the folder itself is never entered again
  // The children come first because their keys are read from the folder's own table, which Delete
  // below removes. The returned value is from this step, not from that Delete.
  int rc = DeleteChildrenRecurcive(folderKey, visited);
  HashVal<36> id = FolderKeyToFileId(folderKey);
  Delete(id.bytes(), parentKeyText);
  return rc;
}

int CRemoteFileDataMgr::DeleteChildrenRecurcive(const BYTE* folderKey, std::vector<HashVal<16>>& visited) {
  int rc = 0;
  std::vector<HashVal<16>> children;
  GetChildrenFolderKey(folderKey, children);
  for (const HashVal<16>& child : children) {
    if (std::find(visited.begin(), visited.end(), child) != visited.end()) continue;
    // All levels of the recursion share this list, and a child is entered in it before the
    // descent.
    visited.push_back(child);
    if (m_pDirsDB) {
      HashVal<36> childId = FolderKeyToFileId(child.bytes());
      m_pDirsDB->Delete(childId.bytes(), folderKey);
    }
    rc = DeleteChildrenRecurcive(child.bytes(), visited);
  }
  // One statement removes all records that name this folder as parent, files and subfolders alike.
  if (m_pFileDB) {
    COVStringW sql;
    sql.Format(u"delete from '%s' where %s=?;", TABLE_REMOTE_DATA, u"cParentFolderKey");
    rc = m_pFileDB->ExecBytes(sql, folderKey, 16);
  }
  return rc;
}

// With either database absent nothing is deleted and only the SyncAllDirsComplete option is set to
// 0, if the option store exists. When the file-record delete fails, the directories database is
// not touched.
int CRemoteFileDataMgr::DeleteAll() {
  if (!m_pFileDB || !m_pDirsDB) {
    if (CConfigDBData* options = CConfigDBData::GetSingletonPtr()) options->SetUserOption(u"SyncAllDirsComplete", 0);
    return 0;
  }
  if (!m_pFileDB->DeleteAll()) return 0;
  return m_pDirsDB->DeleteAll() ? 1 : 0;
}

// The directories database gets the call only when there is no file-record database, and the
// result is then 1 whatever it answers. CommitTransaction chooses in the same way, so the pointers
// must not change between the two calls.
long CRemoteFileDataMgr::BeginTransaction() {
  if (m_pFileDB) return m_pFileDB->BeginTransaction();
  if (m_pDirsDB) m_pDirsDB->BeginTransaction();
  return 1;
}

long CRemoteFileDataMgr::CommitTransaction() {
  if (m_pFileDB) return m_pFileDB->CommitTransaction();
  if (m_pDirsDB) m_pDirsDB->CommitTransaction();
  return 1;
}

// The entry is read from the parent's table, so the file-record database is asked for the parent
// first.
int CRemoteFileDataMgr::Get(const BYTE* fileId, _FileEntry* entry) {
  if (!entry) return 0;
  BYTE parent[16] = {};
  if (m_pFileDB) m_pFileDB->GetParentFolderKey(fileId, parent);
  if (IsFolderIdValid(parent) && m_pDirsDB) return m_pDirsDB->GetFileEntryByParentAndFileId(parent, fileId, *entry);
  CConfigCenter* center = CConfigCenter::GetSingletonPtr();
  if (!IsFileIdValid(fileId) || !center) return 0;
  // With no parent table to read from, only the root folder can still be answered, and only if its
  // own table exists. Just these four fields are set; the others keep what the caller passed in.
  if (SameKey(fileId, center->m_rootFolderKey) && m_pTableNames &&
      m_pTableNames->IsFolderTableExist(center->m_rootFolderKey, 0)) {
    entry->cFileId = FolderKeyToFileId(center->m_rootFolderKey);
    entry->strName = u"root";
    entry->bFolder = 1;
    entry->ftLatestVersion = 0;
    return 1;
  }
  return 0;
}

int CRemoteFileDataMgr::GetFolderEntry(const BYTE* folderKey, _FileEntry* entry) {
  HashVal<36> id = FolderKeyToFileId(folderKey);
  return Get(id.bytes(), entry);
}

int CRemoteFileDataMgr::GetParentFolderKeyAndName(const BYTE* fileId, COVStringW& name, BYTE* parentKey) {
  return m_pFileDB ? m_pFileDB->GetParentFolderKeyAndName(fileId, name, parentKey) : 0;
}

int CRemoteFileDataMgr::GetSyncByParentAndName(const BYTE* parentKey, const COVStringW& name, _FileEntry* entry) {
  return m_pDirsDB && entry ? m_pDirsDB->GetSyncByParentAndName(parentKey, name, *entry) : 0;
}

std::vector<_FileEntry> CRemoteFileDataMgr::GetChildrenByParent(const BYTE* folderKey) {
  return m_pDirsDB ? m_pDirsDB->GetChildrenByParent(folderKey) : std::vector<_FileEntry>();
}

int CRemoteFileDataMgr::AsyncGetChildrenByParent(const BYTE* folderKey, const ListSlot& slot) {
  CMessageLoop* loop = m_pWorkerLoop;
  if (!loop) return 0;
  // The key is copied because the task runs later, when the caller's buffer may be gone. The task
  // also holds this, so the object must outlive the tasks it has queued.
  HashVal<16> key(folderKey);
  // Every request answers its own caller: none replaces another.
  CTask* task = new AsyncExecuteTask([this, key, slot]() { return GetChildrenByParentInter(key, slot); });
  // A task that the loop refuses still belongs to this function and is deleted here; its slot is
  // then not called.
  if (!loop->PostTask(task, 0)) delete task;
  return 1;
}

// The list is allocated on the heap because it passes from the worker loop to the UI loop. It is
// deleted here only when there is no UI loop; otherwise the notify task receives it.
int CRemoteFileDataMgr::GetChildrenByParentInter(HashVal<16> folderKey, const ListSlot& slot) {
  auto* entries = new std::vector<_FileEntry>(GetChildrenByParent(folderKey.bytes()));
  CMessageLoop* ui = CMessageLoop::g_UILoop;
  if (!ui) {
    delete entries;
    return 0;
  }
  CTask* task = new CAsyncNotifyListTask(entries, slot);
  if (!ui->PostTask(task, 0)) delete task;
  return 0;
}

int CRemoteFileDataMgr::FolderKeyToRelivatePath(const BYTE* folderKey, COVStringW& path,
                                                std::map<COVStringW, HashVal<16>>& paths) {
  HashVal<36> id = FolderKeyToFileId(folderKey);
  return FolderKeyFileIdToRelivatePath(id.bytes(), path, paths);
}

// Climbs from the given id to the main folder, then builds the text from the top down. For B
// inside A, with root name R, the levels are B, A, R and the map gains R, R\A and R\A\B; the last
// is also the path. The main folder itself gives just R.
int CRemoteFileDataMgr::FolderKeyFileIdToRelivatePath(const BYTE* fileId, COVStringW& path,
                                                      std::map<COVStringW, HashVal<16>>& paths) {
  CConfigCenter* center = CConfigCenter::GetSingletonPtr();
  if (!center) {
    LogNoConfigCenter();
    return 0;
  }
  std::vector<std::pair<COVStringW, HashVal<16>>> levels;  // from the bottom up
  HashVal<36> current(fileId);
  Visited seen;
  while (!SameKey(current.bytes(), center->m_mainFolderKey)) {
    if (!m_pFileDB || !seen.Add(current.bytes())) return 0;  // no database, or the chain loops
    COVStringW name;
    BYTE parent[16] = {};
    if (!m_pFileDB->GetParentFolderKeyAndName(current.bytes(), name, parent)) return 0;
    levels.emplace_back(name, HashVal<16>(current.bytes()));
    current = FolderKeyToFileId(parent);
  }
  levels.emplace_back(center->GetRootName(), HashVal<16>(center->m_mainFolderKey));
  COVStringW joined;
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
    if (it != levels.rbegin()) joined += u"\\";
    joined += it->first;
    // emplace keeps the key of a path that is already in the map. This loop is reached only after
    // a complete walk, so a failed call leaves both path and map unchanged.
    paths.emplace(joined, it->second);
  }
  path = joined;
  return 1;
}

// For B inside A inside the main folder, the first step reaches A with level 1 and the second the
// main folder with level 2, which is returned. The value 0 stands for the main folder as well as
// for a failed walk.
int CRemoteFileDataMgr::GetFolderDirsLevel(const BYTE* folderKey) {
  CConfigCenter* center = CConfigCenter::GetSingletonPtr();
  if (!center) {
    LogNoConfigCenter();
    return 0;
  }
  HashVal<36> current = FolderKeyToFileId(folderKey);
  if (!IsFolderIdValid(current.bytes())) return 0;
  int level = 0;
  Visited seen;
  while (!SameKey(current.bytes(), center->m_mainFolderKey)) {
    if (!m_pFileDB || !seen.Add(current.bytes())) return 0;
    BYTE parent[16] = {};
    if (!m_pFileDB->GetParentFolderKey(current.bytes(), parent)) return 0;
    current = FolderKeyToFileId(parent);
    ++level;
    // An invalid parent key means the chain ends without meeting the main folder; the step to that
    // key is already counted.
    if (!IsFolderIdValid(parent)) return level;
  }
  return level;
}

// Tests the parent before moving up to it, so the main folder is found as an ancestor although the
// loop stops there. The child itself is not compared, and a walk that starts at the main folder
// gives 0.
int CRemoteFileDataMgr::IsAncestorFolder(const BYTE* childKey, const BYTE* ancestorKey) {
  CConfigCenter* center = CConfigCenter::GetSingletonPtr();
  if (!center) {
    LogNoConfigCenter();
    return 0;
  }
  HashVal<36> current = FolderKeyToFileId(childKey);
  Visited seen;
  while (!SameKey(current.bytes(), center->m_mainFolderKey)) {
    if (!m_pFileDB || !seen.Add(current.bytes())) return 0;
    BYTE parent[16] = {};
    if (!m_pFileDB->GetParentFolderKey(current.bytes(), parent)) return 0;
    if (SameKey(parent, ancestorKey)) return 1;
    current = FolderKeyToFileId(parent);
  }
  return 0;
}

int CRemoteFileDataMgr::SearchByName(const std::vector<COVBSTR>& names, IOVData* data, unsigned int count,
                                     FileListSortType sortType) {
  if (names.empty()) return 0;
  std::vector<COVStringW> patterns;
  for (const COVBSTR& name : names) {
    COVStringW p(name.GetString());
    // The escape sign has to be doubled first; done later, it would also double the signs added
    // before % and _. For example, 5%_a/b becomes 5/%/_a//b, so the user's % and _ match only
    // themselves. The outer % signs, added last, make it a search for a part of the name.
    p.Replace(u"/", u"//");
    p.Replace(u"%", u"/%");
    p.Replace(u"_", u"/_");
    patterns.push_back(COVStringW(u"%") + p + u"%");
  }
  COVStringW sql;
  sql.Format(u"select * from '%s' where ", TABLE_REMOTE_DATA);
  // Writes one placeholder for each pattern, joined by or, so a file matches when its name
  // contains one of the given texts. The patterns are passed separately, in the same order.
  for (size_t i = 0; i < patterns.size(); ++i) sql += i ? u" or strName like ? escape '/'" : u"strName like ? escape '/'";
  static const char16_t* const kOrder[] = {u"strName", u"ftModify", u"nSize"};
  // A sort type of 1002 gives column 2 and descending order, so the largest files come first; 2
  // gives the smallest first. Values such as 5 or -1 fall outside the table and add no order
  // clause.
  const int column = sortType % 100;
  if (column >= 0 && column <= 2) {
    sql.AppendFormat(u" order by %s%s", kOrder[column], sortType >= 1000 ? u" desc" : u"");
  }
  sql += u";";
  if (!m_pFileDB) return 1;
  return m_pFileDB->SearchByName(sql, patterns, count, data);
}

// The keys come back through the argument only; the result is 0 in every case and says nothing
// about success.
int CRemoteFileDataMgr::GetChildrenFolderKey(const BYTE* folderKey, std::vector<HashVal<16>>& keys) {
  if (m_pDirsDB) m_pDirsDB->GetChildrenFolderKey(folderKey, keys);
  return 0;
}

// A recorded version of 0 ends the check at once with 0. After that, a record that cannot be read
// or a local file without file information counts as changed.
int IsRemoteFileChanged(const OpenFileInfo& info) {
  CRemoteFileDataMgr* facade = CRemoteFileDataMgr::GetSingletonPtr();
  if (info.nVersion == 0 || !facade) return 0;
  COVStringW idText = ByteToString(info.cFileId.bytes(), 36);
  COVStringW localName;
  GetFileName(info.strLocalPath, localName);
  _FileEntry entry;
  if (!facade->Get(info.cFileId.bytes(), &entry)) {
    TS_LOG(1, 1, TABLESTORE_LOG_TAG, u"Get entry by id(%s), name(%s) failed, maybe deleted!", idText.GetString(),
           localName.GetString());
    return 1;
  }
  WinFileInfo file;
  if (!GetFileInfo(info.strLocalPath, file)) {
    TS_LOG(1, 1, TABLESTORE_LOG_TAG, u"Can't get open file info id(%s), name(%s)", idText.GetString(),
           localName.GetString());
    return 1;
  }
  // Version, size and name must all agree. A copy made at version 5 whose record is now at 6
  // counts as changed even with equal size and name; a local edit that keeps both size and name is
  // not noticed.
  if (entry.nVersion == info.nVersion && entry.nSize == file.nSize && entry.strName == localName) return 0;
  TS_LOG(1, 1, TABLESTORE_LOG_TAG, u"time or name not equal: (%u) vs (%u), (%s) vs (%s)", entry.nVersion,
         info.nVersion, entry.strName.GetString(), localName.GetString());
  return 1;
}

}  // namespace Kore
