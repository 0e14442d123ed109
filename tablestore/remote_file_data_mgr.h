// Kore::CRemoteFileDataMgr: the one object through which a host keeps the
// local copy of the user's cloud file tree in step in both databases: the
// file-record database (all records by file id) and the directories
// database (each folder's children in a table of their own). Writes go to
// the file-record database first, then to the directories database. While
// initialised it owns the directories database, the per-folder table names
// and the version tables.
//
// Walks up parent chains (relative paths, levels, ancestor tests) and the
// subtree delete remember the folders seen, so a cycle of parent keys in
// the data ends the walk (with the failure value) instead of looping.
//
// A process-wide singleton; the host constructs it (which also publishes
// the entry cache), calls Initialize with a worker loop, UnInit, Release.
//
// Thread: any; no lock of its own (statements run under their database's
// lock; a write to both databases is two steps). Children queries run on the
// worker loop and answer on the UI loop, each to its own caller.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <boost/signals2/signal.hpp>
#include <boost/signals2/trackable.hpp>

#include "corekit/records/file_entry.h"
#include "corekit/thread/singleton.h"
#include "mainstay/OVString.h"
#include "tablestore/tablestore_export.h"
#include "win/types.h"

struct IOVData;

namespace Kore {

class CMessageLoop;
class CFileDataBaseMgr;
class CDirsDBDataMgr;
class CDirsTableNameMgr;
class CFolderVersionMgr;
class CLibVersionTable;
class EntryCache;

// The host's description of a cloud file opened as a local copy (the
// fields the change check reads).
struct OpenFileInfo {
  HashVal<36> cFileId;
  uint32_t nVersion = 0;  // the record's version when the copy was made; 0 none
  COVStringW strLocalPath;
};

// Order of a name search: value % 100 picks the column (0 name, 1 modify
// time, 2 size, else none); 1000 and more sorts descending.
using FileListSortType = int;

class TABLESTORE_API CRemoteFileDataMgr : public Singleton<CRemoteFileDataMgr>,
                                          public boost::signals2::trackable {
 public:
  using ListSlot = boost::signals2::signal<void(std::vector<_FileEntry>&)>::slot_type;

  CRemoteFileDataMgr();
  ~CRemoteFileDataMgr() override;
  CRemoteFileDataMgr(const CRemoteFileDataMgr&) = delete;
  CRemoteFileDataMgr& operator=(const CRemoteFileDataMgr&) = delete;

  using Singleton<CRemoteFileDataMgr>::GetSingleton;
  using Singleton<CRemoteFileDataMgr>::GetSingletonPtr;
  using Singleton<CRemoteFileDataMgr>::Release;

  // Needs the file-record database; opens the directories database
  // "<app data>/<uin>.dirsdb" when none exists and creates the managers it
  // owns. Always 0.
  int Initialize(CMessageLoop* workerLoop);
  int UnInit();

  int Replace(_FileEntry* entry);
  int ReplaceOnMove(_FileEntry* entry);
  int UpdateFolderModifyTime(const BYTE* folderKey, int64_t time);
  int UpdateGrandParentKey(const BYTE* fileId, const BYTE* grandParentKey);
  // parentKeyText: 32 hex digits, or empty (then the recorded parent).
  int Delete(const BYTE* fileId, const COVBSTR& parentKeyText);
  // Refuses the main and the root folder unless force is non-zero.
  int DeleteFolder(const BYTE* folderKey, const COVBSTR& parentKeyText, int force);
  int DeleteAll();
  long BeginTransaction();
  long CommitTransaction();

  int Get(const BYTE* fileId, _FileEntry* entry);
  int GetFolderEntry(const BYTE* folderKey, _FileEntry* entry);
  int GetParentFolderKeyAndName(const BYTE* fileId, COVStringW& name, BYTE* parentKey);
  int GetSyncByParentAndName(const BYTE* parentKey, const COVStringW& name, _FileEntry* entry);
  std::vector<_FileEntry> GetChildrenByParent(const BYTE* folderKey);
  // 0 without a worker loop; else posted, 1.
  int AsyncGetChildrenByParent(const BYTE* folderKey, const ListSlot& slot);
  int GetChildrenByParentInter(HashVal<16> folderKey, const ListSlot& slot);
  // "<root name>\A\B" from the main folder down; each level's path goes
  // into the map with its key. 0 when a record is missing or the chain
  // loops.
  int FolderKeyToRelivatePath(const BYTE* folderKey, COVStringW& path, std::map<COVStringW, HashVal<16>>& paths);
  int FolderKeyFileIdToRelivatePath(const BYTE* fileId, COVStringW& path, std::map<COVStringW, HashVal<16>>& paths);
  // Steps up to the main folder (0 for it); 0 on a missing record or a loop.
  int GetFolderDirsLevel(const BYTE* folderKey);
  int IsAncestorFolder(const BYTE* childKey, const BYTE* ancestorKey);
  int SearchByName(const std::vector<COVBSTR>& names, IOVData* data, unsigned int count, FileListSortType sortType);
  int GetChildrenFolderKey(const BYTE* folderKey, std::vector<HashVal<16>>& keys);

 private:
  int DeleteChildrenRecurcive(const BYTE* folderKey, std::vector<HashVal<16>>& visited);

  EntryCache* m_pEntryCache = nullptr;
  CFileDataBaseMgr* m_pFileDB = nullptr;
  CDirsDBDataMgr* m_pDirsDB = nullptr;
  CDirsTableNameMgr* m_pTableNames = nullptr;
  CFolderVersionMgr* m_pFolderVersions = nullptr;
  CLibVersionTable* m_pLibVersions = nullptr;
  CMessageLoop* m_pWorkerLoop = nullptr;
};

// 1 when the local copy no longer matches its record (or cannot be
// compared); 0 when it matches or no version was recorded.
TABLESTORE_API int IsRemoteFileChanged(const OpenFileInfo& info);

}  // namespace Kore
