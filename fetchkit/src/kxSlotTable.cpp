/*
 * Matches waiting slices to worker slots. push() puts a slice into a binary heap kept in a vector,
 * and allocSlot() moves slices from its front into slots. clearSlot() only empties a slot, so the
 * next queued slice gets in at a later allocSlot() call.
 */
#include "kxSlotTable.h"

#include <algorithm>

#include "kxDownloadSlice.h"
#include "kxLog.h"

namespace {
// std heaps put the greatest on top: "greater priority number" is "less".
bool laterFirst(const std::shared_ptr<kxDownloadSlice>& a, const std::shared_ptr<kxDownloadSlice>& b) {
  // Equal priorities compare as equivalent, so the heap promises no arrival order among them.
  return a->priority() > b->priority();
}
}  // namespace

void kxSlotTable::addRow(int priority, int count) {
  auto& row = m_rows[priority];
  // Appending keeps the indexes of slots already in the row valid when a priority is added again.
  for (int i = 0; i < count; ++i) row.push_back(Slot{nullptr, priority, false});
}

void kxSlotTable::push(std::shared_ptr<kxDownloadSlice> slice) {
  m_heap.push_back(std::move(slice));
  std::push_heap(m_heap.begin(), m_heap.end(), laterFirst);
}

bool kxSlotTable::allocSlot(std::vector<SlotRef>* assigned) {
  bool placed = false;
  while (!m_heap.empty()) {
    const auto& top = m_heap.front();
    auto row = m_rows.find(top->priority());
    if (row == m_rows.end()) break;
    auto& slots = row->second;
    auto free = std::find_if(slots.begin(), slots.end(), [](const Slot& s) { return !s.slice && !s.disabled; });
    // A stuck top slice holds back all behind it: with one slot each in rows 1 and 2 and queued
    // priorities 1, 1, 2, the second 1 ends the loop while row 2 stays free.
    if (free == slots.end()) break;
    // Moves the top slice to the vector's back; from here top refers to another element, so the
    // row's key serves instead.
    std::pop_heap(m_heap.begin(), m_heap.end(), laterFirst);
    free->slice = std::move(m_heap.back());
    m_heap.pop_back();
    FK_DEBUG("threadpool worker(%d.%d) key=%s alloc slot", row->first, static_cast<int>(free - slots.begin()),
             free->slice->key().c_str());
    if (assigned) assigned->push_back(SlotRef{row->first, static_cast<int>(free - slots.begin())});
    placed = true;
  }
  return placed;
}

std::shared_ptr<kxDownloadSlice> kxSlotTable::slot(int priority, int index) const {
  auto row = m_rows.find(priority);
  if (row == m_rows.end() || index < 0 || index >= static_cast<int>(row->second.size())) return nullptr;
  return row->second[static_cast<size_t>(index)].slice;
}

void kxSlotTable::clearSlot(int priority, int index) {
  auto row = m_rows.find(priority);
  if (row == m_rows.end() || index < 0 || index >= static_cast<int>(row->second.size())) return;
  row->second[static_cast<size_t>(index)].slice.reset();
}

void kxSlotTable::setOthersDisabled(int priority, bool disabled) {
  auto row = m_rows.find(priority);
  if (row == m_rows.end()) return;
  // Disabling leaves a slice already in its slot; it only keeps allocSlot() from choosing that
  // slot.
  for (size_t i = 1; i < row->second.size(); ++i) row->second[i].disabled = disabled;
}

std::vector<kxSlotTable::SlotRef> kxSlotTable::allSlots() const {
  std::vector<SlotRef> all;
  for (const auto& [priority, slots] : m_rows)
    for (size_t i = 0; i < slots.size(); ++i) all.push_back(SlotRef{priority, static_cast<int>(i)});
  return all;
}
