// CPicGroupTable: the user's picture groups in memory, by group id, with
// the stored order (its last id is the first group shown). Nothing on disk.
// A process-wide singleton.
//
// Thread: any; every operation holds the table's lock for its whole run.
#pragma once

#include <map>
#include <vector>

#include "corekit/records/group_entry.h"
#include "corekit/thread/lock.h"
#include "corekit/thread/singleton.h"
#include "tablestore/tablestore_export.h"

class TABLESTORE_API CPicGroupTable : public Kore::Singleton<CPicGroupTable> {
 public:
  CPicGroupTable();
  ~CPicGroupTable() override;

  using Kore::Singleton<CPicGroupTable>::GetSingleton;
  using Kore::Singleton<CPicGroupTable>::GetSingletonPtr;
  using Kore::Singleton<CPicGroupTable>::Release;

  // Stores a copy; a new id goes to the end of the order.
  void Replace(const GroupEntry& entry);
  // From the map and every occurrence in the order.
  void Delete(int groupId);
  void Clear();
  void GetGroupData(std::map<int, GroupEntry>& groups);
  // Appends the groups from the last stored id to the first; ids without
  // a group are skipped.
  void GetGroupData(std::vector<GroupEntry>& groups);
  // The entry when the id is known; else entry is unchanged.
  void GetGroupDataByGroupId(int groupId, GroupEntry& entry);
  void GetGroupOrder(std::vector<int>& order);
  // The order becomes the given ids reversed.
  void Sort(const std::vector<int>& order);

 private:
  std::map<int, GroupEntry> m_mapGroupData;  // guarded by m_lock
  std::vector<int> m_vecGroupId;             // guarded by m_lock
  CLock m_lock;
};
