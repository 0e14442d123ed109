// Worker threads grouped by priority, each with its own transport session
// (made when the worker gets its first slice);
// a free slot of a slice's own priority takes the slice and its worker runs it.
// Each worker waits on a condition of its own slot, so placing a slice wakes
// exactly the worker that is to run it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kxDownloadSingleton.h"
#include "kxSlotTable.h"

class kxDownloadSlice;

class kxDownloadThreadPool : public kxDownloadSingleton<kxDownloadThreadPool> {
 public:
  // Once: one worker thread per slot. Later calls do nothing.
  void initialise(const std::map<uint8_t, uint8_t>& workersByPriority);
  void enqueue(const std::vector<std::shared_ptr<kxDownloadSlice>>& slices);
  // Sleeping workers take no new slice while paused.
  void pause(bool paused);
  // Speed-down and speed-up: every slot of priority 2 but the first.
  void disableOtherSlots();
  void enableOtherSlots();

  size_t queued();

 private:
  void worker(int priority, int index);
  std::shared_ptr<kxDownloadSlice> getSlot(int priority, int index);
  void initSlot(int priority, int index);
  void sleep(int priority, int index);
  // Places queued slices; the slots that received one, except `self`, are
  // woken. True when any slice was placed in `self`'s slot.
  bool allocSlot(const kxSlotTable::SlotRef* self = nullptr);
  std::condition_variable& wakeOf(int priority, int index);  // under m_mutex or after initialise

  kxSlotTable m_table;
  std::vector<std::thread> m_threads;
  std::mutex m_mutex;
  // One condition per slot, made by initialise and never changed after.
  std::map<int, std::vector<std::unique_ptr<std::condition_variable>>> m_wake;
  std::atomic<bool> m_paused{false};
};
