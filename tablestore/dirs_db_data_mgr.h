// Kore::CDirsDBDataMgr: the process-wide manager of the directories
// database ("%llu.dirsdb"): one table per cloud folder holding the records
// of its children (named by Kore::CDirsTableNameMgr), the table-name list
// TablesNameV0_1 and the folder-version rows.
//
// Row operations run under the manager's lock; it never calls the table-name
// manager while holding it (that manager calls this one under its own lock:
// the order is table names first, then this manager).
#pragma once

#include <cstdint>
#include <vector>

#include "corekit/records/file_entry.h"
#include "corekit/records/folder_records.h"
#include "corekit/records/hash_val.h"
#include "corekit/thread/singleton.h"
#include "tablestore/file_database_api.h"
#include "tablestore/tablestore_export.h"

namespace Kore {

#define TABLE_DIRS_TABLES_NAME u"TablesNameV0_1"

class TABLESTORE_API CDirsDBDataMgr : public Singleton<CDirsDBDataMgr>, public CFileDataBaseAPI {
 public:
  explicit CDirsDBDataMgr(const COVStringW& filePath);
  ~CDirsDBDataMgr() override;

  using Singleton<CDirsDBDataMgr>::GetSingleton;
  using Singleton<CDirsDBDataMgr>::GetSingletonPtr;
  using Singleton<CDirsDBDataMgr>::Release;

  // Registers the parent (and a folder itself) and writes the row into the
  // parent's table; always 1.
  int Replace(_FileEntry& entry) override;
  // Deletes the row from the previous parent's table first; always 1.
  int ReplaceOnMove(_FileEntry& entry, const BYTE* previousParentKey) override;
  // Deletes the row, the entry's own children table and its folder version;
  // always 1.
  int Delete(const BYTE* fileId, const BYTE* parentKey);
  int DeleteAll();

  std::vector<_FileEntry> GetChildrenByParent(const BYTE* folderKey);
  int GetFileEntryByParentAndFileId(const BYTE* parentKey, const BYTE* fileId, _FileEntry& entry);
  int GetSyncByParentAndName(const BYTE* parentKey, const COVStringW& name, _FileEntry& entry);
  // Appends the 16-byte keys of the sub-folders; true when the statement ran.
  int GetChildrenFolderKey(const BYTE* folderKey, std::vector<HashVal<16>>& keys);
  int UpdateFolderModifyTime(const BYTE* parentKey, const BYTE* folderKey, int64_t time);
  int UpdateGrandParentKey(const BYTE* fileId, const BYTE* folderKey, const BYTE* newParentKey);

  // Rows of TablesNameV0_1 and of the folder-version table.
  int ReplaceDirsTablesInfo(const tagDirsTablesInfo& info);
  // Appends the rows whose key is valid (and, for the table list, whose
  // table name is one of ours); 0 when the text cannot be prepared.
  int ExecDirsDB(const COVStringW& sql, std::vector<tagDirsTablesInfo>& infos);
  int ExecDirsDB(const COVStringW& sql, std::vector<tagFolderVersion>& versions);

 protected:
  int ReplaceData(const _FileEntry& entry, const COVStringW& tableName);
  int DeleteData(const BYTE* fileId, const COVStringW& tableName);

 private:
  // The folder's table name (empty when unknown or not one of ours).
  static COVStringW TableOf(const BYTE* folderKey, COVStringW* folderName = nullptr);
};

}  // namespace Kore
