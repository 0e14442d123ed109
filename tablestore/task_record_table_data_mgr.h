// CTaskRecordTableDataMgr: the history of transfer tasks in
// Table_TaskRecordV0_1 of the file-record database (Kore::CFileDataBaseMgr),
// one row per task keyed by its creation time. Single records are written
// and deleted synchronously; pages, the count and removals also run as tasks
// on the network-core thread's loop (CZUtil::GetNetCoreThread) and report to
// the caller's slot there.
//
// A process-wide singleton: the host constructs it and calls Release. A
// posted task refers to the manager, so the host releases it only after the
// network-core loop has run or discarded its pending tasks.
//
// Thread: synchronous members on any thread (statements run under the
// database's lock; the in-memory list under the manager's lock); workers
// and slots on the network-core thread.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "corekit/thread/lock.h"
#include "corekit/thread/singleton.h"
#include "tablestore/tablestore_export.h"
#include "tablestore/task_record_item.h"

struct IOVData;

class TABLESTORE_API CTaskRecordTableDataMgr : public Kore::Singleton<CTaskRecordTableDataMgr> {
 public:
  using LoadSlot = boost::signals2::signal<void(const std::vector<TASK_RECORD_ITEM>&, IOVData*)>::slot_type;
  using CountSlot = boost::signals2::signal<void(int)>::slot_type;
  using DoneSlot = boost::signals2::signal<void(IOVData*)>::slot_type;

  CTaskRecordTableDataMgr();
  ~CTaskRecordTableDataMgr() override;

  using Kore::Singleton<CTaskRecordTableDataMgr>::GetSingleton;
  using Kore::Singleton<CTaskRecordTableDataMgr>::GetSingletonPtr;
  using Kore::Singleton<CTaskRecordTableDataMgr>::Release;

  // 0 without a file-record database; else empties the in-memory list and
  // creates the table.
  int Initialize();
  // Table, index, then the bAddSpeed column for older tables; the index
  // statement's result.
  int CreateTableInternal();

  int Add(const TASK_RECORD_ITEM& item);
  int Replace(const TASK_RECORD_ITEM& item);
  int Delete(const TASK_RECORD_ITEM& item);
  // 0 for a key of 0 or less; 1 when the statement completed.
  int Delete(int64_t key);
  // From the in-memory list; 1 when found (item untouched otherwise).
  int GetRecordItemByKey(int64_t key, TASK_RECORD_ITEM& item);
  // The file-record database's transaction codes; 1 without a database.
  int BeginTransaction();
  int CommitTransaction();

  // A page of records, newest first. parameters: "MinIndex", "MaxIndex"
  // (both needed, else 0 and 1000), "FirstTaskTime" (only older records);
  // handed to the slot as the same pointer (the caller keeps it alive).
  // Every request answers its own slot. 1 posted, 0 no network-core loop.
  int LoadTaskRecordAsync(const LoadSlot& slot, IOVData* parameters);
  // The number of records; a newer count request supersedes one that has
  // not started yet. 1 posted, 0 no loop.
  int LoadTaskRecordCountAsync(const CountSlot& slot);
  // Removals are never dropped, however many are queued. The slot of
  // RemoveAllAsync hears a null pointer; that of RemoveOneRecordAsync is
  // not called.
  void RemoveAllAsync(const DoneSlot& slot);
  void RemoveOneRecordAsync(int64_t key, const DoneSlot& slot);

  // Workers (network-core thread).
  int LoadTaskReocrdInter(IOVData* parameters, const LoadSlot& slot);
  int _DoGetTaskRecordCount(const CountSlot& slot);
  int _DoRemoveAll(const DoneSlot& slot);
  int _DoRemoveOne(int64_t key, const DoneSlot& slot);

 private:
  int DeleteByKey(int64_t key);

  CLock m_lock;
  std::vector<TASK_RECORD_ITEM> m_items;  // guarded by m_lock
};

namespace Kore {
// The kind of the count request (a newer one replaces a waiting one).
struct DummyClassForAsyncGetTaskRecordCount {};
}  // namespace Kore
