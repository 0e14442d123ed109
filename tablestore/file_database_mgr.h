// Kore::CFileDataBaseMgr: the process-wide manager of the per-user
// file-record database ("%s/%lu.db"): one row per cloud file or folder in
// RemoteDataV0_5. Constructing it publishes it as the singleton; Release
// destroys it. Any thread (see CFileDataBaseAPI).
#pragma once

#include <cstdint>

#include <vector>

#include "corekit/records/folder_records.h"
#include "corekit/thread/singleton.h"
#include "tablestore/file_database_api.h"
#include "tablestore/tablestore_export.h"

namespace Kore {

// Tables of the file-record database.
#define TABLE_REMOTE_DATA u"RemoteDataV0_5"
#define TABLE_LIB_DATA u"Table_LibDataV0_4"
#define TABLE_CLIP_DATA u"ClipDataTableV0_2"
#define TABLE_NOTE_CONTENT u"Table_NoteContentV0_3"
#define TABLE_NOTE_LIST u"Table_NoteListV0_1"
#define TABLE_NOTE_IMAGE u"Table_NoteImageV0_1"
#define TABLE_TRANSFER u"Table_TransferV0_6"
#define TABLE_TASK_RECORD u"Table_TaskRecordV0_1"

class TABLESTORE_API CFileDataBaseMgr : public Singleton<CFileDataBaseMgr>, public CFileDataBaseAPI {
 public:
  explicit CFileDataBaseMgr(const COVStringW& filePath);
  ~CFileDataBaseMgr() override;

  using Singleton<CFileDataBaseMgr>::GetSingleton;
  using Singleton<CFileDataBaseMgr>::GetSingletonPtr;
  using Singleton<CFileDataBaseMgr>::Release;

  // Creates the file table and its index, then counts its columns.
  int CreateTable();
  int DeleteAll();
  // 0 at once for time 0; else sets ftModify of the folder's row.
  int UpdateFolderModifyTime(const BYTE* folderKey, int64_t time);
  // 0 at once for an all-zero id; else the row's parent key becomes key.
  int UpdateGrandParentKey(const BYTE* fileId, const BYTE* folderKey);

  // Appends every row (library id, version text, flag); 0 when the text
  // cannot be prepared.
  int ExecDirsDB(const COVStringW& sql, std::vector<tagLibVersion>& versions);
  // Empties the list and reads (folder key, name, level) rows; the number read.
  int GetFullSyncDirsInfoFromCache(const COVStringW& sql, std::vector<tagDirsInfoItem>& items);

 protected:
  int CreateTableInternal();
};

}  // namespace Kore
