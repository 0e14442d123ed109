/*
 * Keeps picture groups in two structures under one lock: a map with the entry for each id and a
 * vector with the order. They can differ: Sort may store ids that have no group, or leave out ids
 * that do. Readers get copies, so callers hold nothing inside the table.
 */
#include "tablestore/pic_group_table.h"

#include <algorithm>

#include "tablestore/db_log.h"

CPicGroupTable::CPicGroupTable() = default;
CPicGroupTable::~CPicGroupTable() = default;

void CPicGroupTable::Replace(const GroupEntry& entry) {
  CAutoLock hold(m_lock);
  TS_LOG(0, 2, TABLESTORE_LOG_TAG,
         u"更新分组数据 strGroupName(%s) nCreateTime(%lld) nModifyTime(%lld) nGroupId(%d) nPicCount(%d)",
         entry.strGroupName.GetString(), static_cast<long long>(entry.nCreateTime),
         static_cast<long long>(entry.nModifyTime), entry.nGroupId, entry.nPicCount);
  // front() is undefined on an empty vector, so this test must stay.
  if (!entry.vecFiles.empty())
    TS_LOG(0, 2, TABLESTORE_LOG_TAG, u"更新分组数据 strCoverName(%s)", entry.vecFiles.front().strName.GetString());
  m_mapGroupData[entry.nGroupId] = entry;
  // A known group keeps its place; without this test each update would list it once more.
  if (std::find(m_vecGroupId.begin(), m_vecGroupId.end(), entry.nGroupId) == m_vecGroupId.end())
    m_vecGroupId.push_back(entry.nGroupId);
}

void CPicGroupTable::Delete(int groupId) {
  CAutoLock hold(m_lock);
  auto it = m_mapGroupData.find(groupId);
  if (it != m_mapGroupData.end()) {
    TS_LOG(0, 2, TABLESTORE_LOG_TAG, u"删除分组 nGroupId = %d strGroupName(%s)", groupId,
           it->second.strGroupName.GetString());
    m_mapGroupData.erase(it);
  }
  // Runs even when the map had no such group, since Sort can store an id without one.
  m_vecGroupId.erase(std::remove(m_vecGroupId.begin(), m_vecGroupId.end(), groupId), m_vecGroupId.end());
}

void CPicGroupTable::Clear() {
  CAutoLock hold(m_lock);
  TS_LOG(0, 2, TABLESTORE_LOG_TAG, u"清空图片分组数据");
  m_mapGroupData.clear();
  m_vecGroupId.clear();
}

void CPicGroupTable::GetGroupData(std::map<int, GroupEntry>& groups) {
  CAutoLock hold(m_lock);
  TS_LOG(0, 2, TABLESTORE_LOG_TAG, u"返回分组数据MAP表格 m_mapGroupData.size = %d",
         static_cast<int>(m_mapGroupData.size()));
  if (&groups != &m_mapGroupData) groups = m_mapGroupData;
}

void CPicGroupTable::GetGroupData(std::vector<GroupEntry>& groups) {
  CAutoLock hold(m_lock);
  for (auto id = m_vecGroupId.rbegin(); id != m_vecGroupId.rend(); ++id) {
    auto it = m_mapGroupData.find(*id);
    if (it == m_mapGroupData.end()) continue;
    TS_LOG(0, 2, TABLESTORE_LOG_TAG, u"返回分组数据 strGroupName = %s", it->second.strGroupName.GetString());
    groups.push_back(it->second);
  }
}

void CPicGroupTable::GetGroupDataByGroupId(int groupId, GroupEntry& entry) {
  CAutoLock hold(m_lock);
  auto it = m_mapGroupData.find(groupId);
  if (it == m_mapGroupData.end()) return;
  TS_LOG(0, 2, TABLESTORE_LOG_TAG, u"根据groupid获得分组信息 strGroupName = %s", it->second.strGroupName.GetString());
  entry = it->second;
}

// Gives the stored order, the reverse of the shown one; passing it straight to Sort would flip the
// list.
void CPicGroupTable::GetGroupOrder(std::vector<int>& order) {
  CAutoLock hold(m_lock);
  TS_LOG(0, 2, TABLESTORE_LOG_TAG, u"返回分组排序数据数组 m_vecGroupId.size = %d", static_cast<int>(m_vecGroupId.size()));
  if (&order != &m_vecGroupId) order = m_vecGroupId;
}

// Takes the ids in shown order: {3, 1, 2} is stored as {2, 1, 3}, and the backward walk in
// GetGroupData yields 3, 1, 2 again. A group left out stays in the map but is not listed until
// Replace adds its id.
void CPicGroupTable::Sort(const std::vector<int>& order) {
  CAutoLock hold(m_lock);
  std::vector<int> stored(order.rbegin(), order.rend());
  m_vecGroupId.swap(stored);
  TS_LOG(0, 2, TABLESTORE_LOG_TAG, u"m_vecGroupId.size = %d", static_cast<int>(m_vecGroupId.size()));
  for (int id : m_vecGroupId) TS_LOG(0, 2, TABLESTORE_LOG_TAG, u"排序分组 m_vecGroupId[index] = %d", id);
}
