// The scheduling state of the priority pool: rows of worker slots per
// priority and one queue of waiting slices, smallest priority number first.
// Not locked itself: kxDownloadThreadPool holds its lock around every call.
#pragma once

#include <map>
#include <memory>
#include <vector>

class kxDownloadSlice;

class kxSlotTable {
 public:
  struct SlotRef {
    int priority = 0;
    int index = 0;
  };

  void addRow(int priority, int count);
  bool hasRows() const { return !m_rows.empty(); }
  void push(std::shared_ptr<kxDownloadSlice> slice);
  // Puts queued slices into free, enabled slots of their own priority; stops
  // at the first top slice that finds none. True when any was placed; the
  // slots that received one are added to assigned when given.
  bool allocSlot(std::vector<SlotRef>* assigned = nullptr);
  std::shared_ptr<kxDownloadSlice> slot(int priority, int index) const;
  void clearSlot(int priority, int index);
  // Every slot of the row but slot 0.
  void setOthersDisabled(int priority, bool disabled);
  // Every slot, row by row.
  std::vector<SlotRef> allSlots() const;
  size_t queued() const { return m_heap.size(); }

 private:
  struct Slot {
    std::shared_ptr<kxDownloadSlice> slice;
    int priority = 0;
    bool disabled = false;
  };
  std::map<int, std::vector<Slot>> m_rows;
  std::vector<std::shared_ptr<kxDownloadSlice>> m_heap;
};
