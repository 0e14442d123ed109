/*
 * Stores the records of transfer tasks through the database manager, which each method looks up
 * afresh and may find absent. Single writes and deletes run directly on the calling thread. The
 * Async methods wrap a worker in a task that captures this object and a copy of the slot, and post
 * it to the network-core loop. The worker then runs its SQL there and, except for a single
 * removal, calls the slot through a temporary signal.
 */
#include "tablestore/task_record_table_data_mgr.h"

#include "corekit/service/host_slots.h"
#include "corekit/thread/message_loop.h"
#include "corekit/thread/thread_base.h"
#include "mainstay/OVData.h"
#include "tablestore/async_tasks.h"
#include "tablestore/db_log.h"
#include "tablestore/file_database_mgr.h"

using Kore::CFileDataBaseMgr;

namespace {

// Null when either the thread or its loop is absent; the posting methods then give up without
// calling the slot.
Kore::CMessageLoop* NetCoreLoop() {
  Kore::CThreadBase* thread = CZUtil::GetNetCoreThread();
  return thread ? thread->GetMsgLoop() : nullptr;
}

// Hands the task to the loop; a refused task is still ours to free.
void Post(Kore::CMessageLoop* loop, Kore::CTask* task) {
  if (!loop->PostTask(task, 0)) delete task;
}

}  // namespace

CTaskRecordTableDataMgr::CTaskRecordTableDataMgr() = default;
CTaskRecordTableDataMgr::~CTaskRecordTableDataMgr() = default;

int CTaskRecordTableDataMgr::Initialize() {
  if (!CFileDataBaseMgr::GetSingletonPtr()) return 0;
  {
    // The inner scope lets go of m_lock before the table is created, so the list's lock is not
    // held while the database works.
    CAutoLock hold(m_lock);
    m_items.clear();
  }
  return CreateTableInternal();
}

int CTaskRecordTableDataMgr::CreateTableInternal() {
  CFileDataBaseMgr* db = CFileDataBaseMgr::GetSingletonPtr();
  if (!db) return 0;
  COVStringW sql;
  // The primary key allows one row per creation time, so two tasks created at the same value
  // cannot both be kept.
  sql.Format(u"create table if not exists %s(ullCreateTime BIGINT, nState INT, nTaskType INT, strAppName TEXT, "
             u"strFileName TEXT, strDirName TEXT, strLocalPath TEXT, cDirKey BLOB, cFileId BLOB, ullFileSize BIGINT, "
             u"nIndex INT, nErrorCode INT, nVersion INT, strRemark1 TEXT, strRemark2 TEXT, strRemark3 TEXT, "
             u"bAddSpeed INT, primary key(ullCreateTime));",
             TABLE_TASK_RECORD);
  db->Exec(sql);
  sql.Format(u"create INDEX if not exists cDirKey_Index On %s(%s)", TABLE_TASK_RECORD, u"cDirKey");
  int rc = db->Exec(sql);
  // "create table if not exists" leaves an existing table as it is, so a table without this column
  // gets it here. A table just created has it already and is skipped.
  if (!db->IsColumnExists(TABLE_TASK_RECORD, u"bAddSpeed")) db->AddNewColumn(TABLE_TASK_RECORD, u"bAddSpeed");
  return rc;
}

int CTaskRecordTableDataMgr::Add(const TASK_RECORD_ITEM& item) {
  CFileDataBaseMgr* db = CFileDataBaseMgr::GetSingletonPtr();
  if (!db) return 0;
  TS_LOG(0, 2, TABLESTORE_LOG_TAG, u"Add TaskRecordItem = %lld,%s", static_cast<long long>(item.ullCreateTime),
         item.strFileName.GetString());
  // The database gets a copy, so the caller's record stays unchanged whatever the call does to its
  // argument.
  TASK_RECORD_ITEM copy = item;
  return db->Replace(copy);
}

int CTaskRecordTableDataMgr::Replace(const TASK_RECORD_ITEM& item) {
  CFileDataBaseMgr* db = CFileDataBaseMgr::GetSingletonPtr();
  if (!db) return 0;
  TASK_RECORD_ITEM copy = item;
  return db->Replace(copy);
}

int CTaskRecordTableDataMgr::Delete(const TASK_RECORD_ITEM& item) {
  if (!CFileDataBaseMgr::GetSingletonPtr()) return 0;
  TS_LOG(0, 2, TABLESTORE_LOG_TAG, u"Delete TaskRecordItem = %lld,%s", static_cast<long long>(item.ullCreateTime),
         item.strFileName.GetString());
  // A creation time above the signed 64-bit range becomes negative in the cast, and DeleteByKey
  // refuses it.
  return DeleteByKey(static_cast<int64_t>(item.ullCreateTime));
}

int CTaskRecordTableDataMgr::Delete(int64_t key) {
  if (!CFileDataBaseMgr::GetSingletonPtr()) return 0;
  TS_LOG(0, 2, TABLESTORE_LOG_TAG, u"Delete ullRecKey = %lld", static_cast<long long>(key));
  return DeleteByKey(key);
}

int CTaskRecordTableDataMgr::DeleteByKey(int64_t key) {
  CFileDataBaseMgr* db = CFileDataBaseMgr::GetSingletonPtr();
  // A cleared record has creation time 0, so deleting it runs no statement.
  if (!db || key <= 0) return 0;
  COVStringW sql;
  // The table and column names are constants formatted into the text; the key is passed apart from
  // it as the value for the placeholder.
  sql.Format(u"delete from %s where %s=?;", TABLE_TASK_RECORD, u"ullCreateTime");
  return db->ExecInt64(sql, key);
}

int CTaskRecordTableDataMgr::GetRecordItemByKey(int64_t key, TASK_RECORD_ITEM& item) {
  TS_LOG(0, 2, TABLESTORE_LOG_TAG, u"GetRecordItemByKey");
  CAutoLock hold(m_lock);
  for (const TASK_RECORD_ITEM& t : m_items) {
    if (static_cast<int64_t>(t.ullCreateTime) == key) {
      item = t;
      return 1;
    }
  }
  return 0;
}

int CTaskRecordTableDataMgr::BeginTransaction() {
  CFileDataBaseMgr* db = CFileDataBaseMgr::GetSingletonPtr();
  return db ? db->BeginTransaction() : 1;
}

int CTaskRecordTableDataMgr::CommitTransaction() {
  CFileDataBaseMgr* db = CFileDataBaseMgr::GetSingletonPtr();
  return db ? db->CommitTransaction() : 1;
}

int CTaskRecordTableDataMgr::LoadTaskRecordAsync(const LoadSlot& slot, IOVData* parameters) {
  Kore::CMessageLoop* loop = NetCoreLoop();
  if (!loop) return 0;
  // A page goes to the caller that asked for it: these requests are never
  // superseded by a later one.
  Post(loop, new Kore::AsyncExecuteTask([this, parameters, slot]() { return LoadTaskReocrdInter(parameters, slot); }));
  TS_LOG(0, 2, TABLESTORE_LOG_TAG, u"Post LoadTaskRecordAsync Task");
  return 1;
}

int CTaskRecordTableDataMgr::LoadTaskRecordCountAsync(const CountSlot& slot) {
  Kore::CMessageLoop* loop = NetCoreLoop();
  if (!loop) return 0;
  Post(loop, new Kore::AsyncSingleExecuteTask<Kore::DummyClassForAsyncGetTaskRecordCount>(
                 [this, slot]() { return _DoGetTaskRecordCount(slot); }));
  TS_LOG(0, 2, TABLESTORE_LOG_TAG, u"Post _DoGetTaskRecordCount Task");
  return 1;
}

void CTaskRecordTableDataMgr::RemoveAllAsync(const DoneSlot& slot) {
  Kore::CMessageLoop* loop = NetCoreLoop();
  // Without a loop nothing is removed and the slot is never called; the method returns nothing, so
  // the caller is not told.
  if (!loop) return;
  // A mutation: never merged away by a later request.
  Post(loop, new Kore::AsyncExecuteTask([this, slot]() { return _DoRemoveAll(slot); }));
  TS_LOG(0, 2, TABLESTORE_LOG_TAG, u"Post RemoveAllAsync Task");
}

void CTaskRecordTableDataMgr::RemoveOneRecordAsync(int64_t key, const DoneSlot& slot) {
  Kore::CMessageLoop* loop = NetCoreLoop();
  if (!loop) return;
  // Each queued removal deletes its own record.
  Post(loop, new Kore::AsyncExecuteTask([this, key, slot]() { return _DoRemoveOne(key, slot); }));
  TS_LOG(0, 2, TABLESTORE_LOG_TAG, u"Post RemoveOneAsync Task");
}

// Builds the page query from the optional parameters, runs it and calls the slot once. Without a
// database the slot still gets a call, with an empty vector, so a requester is not left waiting.
int CTaskRecordTableDataMgr::LoadTaskReocrdInter(IOVData* parameters, const LoadSlot& slot) {
  // Both ends are inclusive, so the default range asks for up to 1001 rows.
  int first = 0;
  int last = 1000;
  long long firstTaskTime = 0;
  if (parameters) {
    int minIndex = -1;
    int maxIndex = -1;
    if (parameters->GetInt("MinIndex", &minIndex) != S_OK) minIndex = -1;
    if (parameters->GetInt("MaxIndex", &maxIndex) != S_OK) maxIndex = -1;
    // The two bounds are taken together or not at all: a missing or negative one leaves the
    // default range in force.
    if (minIndex >= 0 && maxIndex >= 0) {
      first = minIndex;
      last = maxIndex;
    }
    if (parameters->GetLLong("FirstTaskTime", &firstTaskTime) != S_OK) firstTaskTime = 0;
  }
  // Only numbers reach the text; they are formatted, never taken as text.
  COVStringW sql;
  sql.Format(u"select ullCreateTime, nState, nTaskType, strAppName, strFileName, strDirName, strLocalPath, cDirKey, "
             u"cFileId, ullFileSize, nIndex, nErrorCode, nVersion, strRemark1, strRemark2, strRemark3, bAddSpeed "
             u"from %s",
             TABLE_TASK_RECORD);
  // The comparison is strict, so the task with exactly this time is left out. The index range then
  // counts within the older rows, which keeps pages steady while newer tasks are added.
  if (firstTaskTime > 0) sql.AppendFormat(u" where ullCreateTime < %lld ", firstTaskTime);
  // The count in 64 bits: 0..INT_MAX holds one more than an int can.
  sql.AppendFormat(u" order by ullCreateTime desc limit %d,%lld", first, static_cast<long long>(last) - first + 1);
  std::vector<TASK_RECORD_ITEM> records;
  if (CFileDataBaseMgr* db = CFileDataBaseMgr::GetSingletonPtr()) db->Exec(sql, records);
  // Calling through a signal honours any object tracking set on the slot: if a tracked object is
  // already gone, Boost skips the call.
  boost::signals2::signal<void(const std::vector<TASK_RECORD_ITEM>&, IOVData*)> signal;
  signal.connect(slot);
  signal(records, parameters);
  return 1;
}

int CTaskRecordTableDataMgr::_DoGetTaskRecordCount(const CountSlot& slot) {
  TS_LOG(0, 2, TABLESTORE_LOG_TAG, u"_DoGetTaskRecordCount");
  int64_t count = 0;
  if (CFileDataBaseMgr* db = CFileDataBaseMgr::GetSingletonPtr()) {
    COVStringW sql;
    sql.Format(u"select count(*) from %s", TABLE_TASK_RECORD);
    // A failed query is reported as 0, the same answer as an empty table.
    if (!db->GetInt64Value(sql, count)) count = 0;
  }
  boost::signals2::signal<void(int)> signal;
  signal.connect(slot);
  signal(static_cast<int>(count));
  return 1;
}

int CTaskRecordTableDataMgr::_DoRemoveAll(const DoneSlot& slot) {
  TS_LOG(0, 2, TABLESTORE_LOG_TAG, u"Delete All");
  int rc = 0;
  if (CFileDataBaseMgr* db = CFileDataBaseMgr::GetSingletonPtr()) {
    COVStringW sql;
    // The condition holds for every row, so the table is emptied while its columns and index
    // remain.
    sql.Format(u"delete from %s where 1 = 1", TABLE_TASK_RECORD);
    rc = db->Exec(sql);
  }
  boost::signals2::signal<void(IOVData*)> signal;
  signal.connect(slot);
  // The slot is called whether or not the delete succeeded, so it signals the end of the work and
  // not its outcome. The result goes back to the task as the return value.
  signal(nullptr);
  return rc;
}

int CTaskRecordTableDataMgr::_DoRemoveOne(int64_t key, const DoneSlot& slot) {
  (void)slot;  // removing one record reports nothing
  // Goes through the public overload, which writes the log line and leads to the key check in
  // DeleteByKey.
  return Delete(key);
}
