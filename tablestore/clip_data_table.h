// Kore::ClipDataTable: the user's clip items in ClipDataTableV0_2 of the
// file-record database. Owns no connection: every operation borrows the
// process-wide Kore::CFileDataBaseMgr when it runs and does nothing (0)
// without it. Any thread (statements run under that manager's lock).
#pragma once

#include <cstdint>
#include <vector>

#include "corekit/thread/singleton.h"
#include "tablestore/clip_data_item.h"
#include "tablestore/tablestore_export.h"

namespace Kore {

class CFileDataBaseMgr;

class TABLESTORE_API ClipDataTable : public Singleton<ClipDataTable> {
 public:
  ClipDataTable();
  ~ClipDataTable() override;

  int Initialize();
  // Empties the list and reads every row; 0 (list untouched) on an empty table.
  int LoadClipData(std::vector<ClipDataItem>& items);
  // Replaces the whole table in one transaction; an empty list gives 0 and
  // changes nothing. The result is that of the last item.
  int ReplaceClipData(const std::vector<ClipDataItem>& items);
  // 0 for empty content.
  int UpdataClipData(const ClipDataItem& item);
  // Deletes the row of that creation time and version; success when the
  // statement completes, matched or not.
  int DelClipData(int64_t createTime, int64_t version);
  int ClearClipData();

 protected:
  int CreateTableInternal();

 private:
  // Refreshes the borrowed manager; null when none exists.
  CFileDataBaseMgr* Mgr();

  CFileDataBaseMgr* m_pFileDataBaseMgr;
};

}  // namespace Kore
