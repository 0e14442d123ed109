// Worker threads grouped by priority, each with its own transport session
// (made when the worker gets its first slice);
// a free slot of a slice's own priority takes the slice and its worker runs it.
// Each worker waits on a condition of its own slot, so placing a slice wakes
// exactly the worker that is to run it.
//
// A worker starts the slice of its slot and sleeps until the slot is done
// with it. When a slice ends, the thread that learns it (the loop thread of
// the worker's session) does the worker's own next step on its behalf: it
// frees the slot and places queued slices; when the slot receives one, that
// thread starts it on the same session at once, and the worker sleeps on.
// Only when the slot stays empty (or the pool is paused) is the worker woken.
// So a run of ranges passes through no other thread.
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

class kxDownloadSession;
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

  // A slice that ran in `slot` on `session` has ended (any thread but the
  // worker's, or the worker's own): the slot's next step, as its worker would
  // take it, and the start of whatever the slot receives.
  void sliceEnded(const kxSlotTable::SlotRef& slot, const std::shared_ptr<kxDownloadSession>& session,
                  const kxDownloadSlice* slice);
  // Starts `slice` (in `slot`) on `session`, here when the session allows it
  // from the calling thread, else on the slot's worker.
  void startInSlot(const kxSlotTable::SlotRef& slot, const std::shared_ptr<kxDownloadSession>& session,
                   std::shared_ptr<kxDownloadSlice> slice, bool onWorker);
  // The slice was let go (its task stopped or failed): when the slot still
  // runs it, its worker wakes and takes the next step itself.
  void sliceLetGo(const kxSlotTable::SlotRef& slot, const kxDownloadSlice* slice);

 private:
  // What a slot's worker waits for while its slot runs slices.
  struct Run {
    bool running = false;   // the worker sleeps until the run ends
    bool stepTaken = false;  // the run's end already freed the slot and placed slices
    std::shared_ptr<kxDownloadSlice> startHere;  // to be started on the worker's thread
  };

  void worker(int priority, int index);
  std::shared_ptr<kxDownloadSlice> getSlot(int priority, int index);
  void initSlot(int priority, int index);
  void sleep(int priority, int index);
  // Places queued slices; the slots that received one, except `self`, are
  // woken. True when any slice was placed in `self`'s slot.
  bool allocSlot(const kxSlotTable::SlotRef* self = nullptr);
  // Under m_mutex: the slots in `assigned` but `self` are woken.
  void wakeAssigned(const std::vector<kxSlotTable::SlotRef>& assigned, const kxSlotTable::SlotRef* self);
  // The next slice of a slot whose `slice` ended, or null when its run ends.
  std::shared_ptr<kxDownloadSlice> nextInSlot(const kxSlotTable::SlotRef& slot, const kxDownloadSlice* slice);
  std::condition_variable& wakeOf(int priority, int index);  // under m_mutex or after initialise
  Run& runOf(const kxSlotTable::SlotRef& slot);                // under m_mutex

  kxSlotTable m_table;
  std::vector<std::thread> m_threads;
  std::mutex m_mutex;
  // One condition per slot, made by initialise and never changed after.
  std::map<int, std::vector<std::unique_ptr<std::condition_variable>>> m_wake;
  std::map<int, std::vector<Run>> m_runs;  // guarded by m_mutex
  std::atomic<bool> m_paused{false};
};
