/*
 * Keeps each slot busy with a chain of slices, so that its worker is needed only where a chain
 * begins, ends or cannot go on from a callback. enqueue pushes slices into the slot table,
 * allocSlot places them, and the worker of a filled slot starts the first; from then on sliceEnded
 * goes through nextInSlot and startInSlot to put the following slice on the same session. The slot
 * table and the Run records are shared by all these threads and touched only under m_mutex.
 * initialise must come first, since the slots' conditions and Run records exist only after it.
 */
#include "kxDownloadThreadPool.h"

#include "kxDownloadSession.h"
#include "kxDownloadSlice.h"
#include "kxLog.h"

void kxDownloadThreadPool::initialise(const std::map<uint8_t, uint8_t>& workersByPriority) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_table.hasRows()) return;
  for (const auto& [priority, count] : workersByPriority) {
    m_table.addRow(priority, count);
    auto& row = m_wake[priority];
    for (int i = 0; i < count; ++i) row.push_back(std::make_unique<std::condition_variable>());
    m_runs[priority].resize(count);
  }
  // Threads start only once every row is complete: wakeOf and runOf use at(), which throws for a
  // slot that is not there yet. For example {1: 3, 2: 2} gives five threads, with indexes 0 to 2
  // and 0 to 1.
  for (const auto& [priority, count] : workersByPriority) {
    for (int i = 0; i < count; ++i) {
      m_threads.emplace_back([this, i, p = static_cast<int>(priority)] { worker(p, i); });
      // worker never returns and nobody joins it, so the pool has to outlive these threads.
      m_threads.back().detach();
    }
  }
}

std::condition_variable& kxDownloadThreadPool::wakeOf(int priority, int index) {
  return *m_wake.at(priority).at(static_cast<size_t>(index));
}

kxDownloadThreadPool::Run& kxDownloadThreadPool::runOf(const kxSlotTable::SlotRef& slot) {
  return m_runs.at(slot.priority).at(static_cast<size_t>(slot.index));
}

void kxDownloadThreadPool::worker(int priority, int index) {
  // Made at the worker's first slice: a worker that never gets one holds no
  // transport session (nor its loop thread).
  std::shared_ptr<kxDownloadSession> session;
  const kxSlotTable::SlotRef self{priority, index};
  for (;;) {
    auto slice = getSlot(priority, index);
    if (!slice) {
      sleep(priority, index);
      continue;
    }
    if (!session) session = std::make_shared<kxDownloadSession>();
    {
      // The Run is set before the start, because the slice may end on another thread before
      // startInSlot returns; with running still false, nextInSlot would take that end for a stale
      // one and drop it.
      std::lock_guard<std::mutex> lock(m_mutex);
      Run& run = runOf(self);
      run.running = true;
      run.stepTaken = false;
      run.startHere.reset();
    }
    startInSlot(self, session, std::move(slice), true);
    // The slot's slices follow one another on the session's own thread; this
    // worker wakes when the run ends, or when a start must be made here.
    bool stepTaken = false;
    for (;;) {
      std::shared_ptr<kxDownloadSlice> here;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        Run& run = runOf(self);
        // An end that came before this wait is not lost: the test sees running already false and
        // does not block.
        wakeOf(priority, index).wait(lock, [&run] { return !run.running || run.startHere; });
        if (!run.startHere) {
          stepTaken = run.stepTaken;
          break;
        }
        // The move leaves startHere null, so the next wait does not fire for the same slice again.
        here = std::move(run.startHere);
      }
      startInSlot(self, session, std::move(here), true);
    }
    // When the step was taken, the slot was already cleared and may have received a new slice
    // since; clearing it again would lose that slice. Otherwise it still holds the old slice and
    // is freed here.
    if (!stepTaken) {
      initSlot(priority, index);
      // The next queued slice may land in this very slot: then no sleep.
      allocSlot(&self);
    }
  }
}

void kxDownloadThreadPool::startInSlot(const kxSlotTable::SlotRef& slot,
                                       const std::shared_ptr<kxDownloadSession>& session,
                                       std::shared_ptr<kxDownloadSlice> slice, bool onWorker) {
  // A loop instead of recursion: a row of slices that do not get under way uses no more stack than
  // one.
  while (slice) {
    if (!onWorker && !session->startsFromCallbacks()) {
      std::lock_guard<std::mutex> lock(m_mutex);
      Run& run = runOf(slot);
      // The slice may have been let go since it was placed; it is handed to the worker only while
      // the slot still runs it.
      if (run.running && m_table.slot(slot.priority, slot.index) == slice) {
        run.startHere = std::move(slice);
        wakeOf(slot.priority, slot.index).notify_one();
      }
      return;
    }
    if (slice->start(session, slot)) return;  // under way: its end goes on from there
    slice = nextInSlot(slot, slice.get());
  }
}

void kxDownloadThreadPool::sliceEnded(const kxSlotTable::SlotRef& slot,
                                      const std::shared_ptr<kxDownloadSession>& session,
                                      const kxDownloadSlice* slice) {
  startInSlot(slot, session, nextInSlot(slot, slice), false);
}

// Ends the slot's hold on `slice` and refills the slot in one locked step. The pointer is only
// compared, never followed. If an end and a let-go both arrive for one slice, the first changes
// the Run or the slot, and the second finds no match and does nothing.
std::shared_ptr<kxDownloadSlice> kxDownloadThreadPool::nextInSlot(const kxSlotTable::SlotRef& slot,
                                                                  const kxDownloadSlice* slice) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Run& run = runOf(slot);
  // A run that already ended (the slice was let go) is its worker's again.
  if (!run.running || m_table.slot(slot.priority, slot.index).get() != slice) return nullptr;
  auto& wake = wakeOf(slot.priority, slot.index);
  if (m_paused.load()) {
    // Paused: the worker takes its step itself once it is resumed.
    run.running = false;
    run.stepTaken = false;
    wake.notify_one();
    return nullptr;
  }
  FK_DEBUG("threadpool worker(%d.%d) slot init", slot.priority, slot.index);
  m_table.clearSlot(slot.priority, slot.index);
  std::vector<kxSlotTable::SlotRef> assigned;
  m_table.allocSlot(&assigned);
  wakeAssigned(assigned, &slot);
  auto next = m_table.slot(slot.priority, slot.index);
  FK_DEBUG("threadpool worker(%d.%d) slot get %s", slot.priority, slot.index, next ? "obj" : "nullptr");
  // running stays true here, so the worker sleeps on while the caller starts this slice.
  if (next) return next;
  run.running = false;
  run.stepTaken = true;
  wake.notify_one();
  return nullptr;
}

// The slot keeps the slice for now: with stepTaken false, the worker clears and refills it after
// waking.
void kxDownloadThreadPool::sliceLetGo(const kxSlotTable::SlotRef& slot, const kxDownloadSlice* slice) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Run& run = runOf(slot);
  if (!run.running || m_table.slot(slot.priority, slot.index).get() != slice) return;
  run.running = false;
  run.stepTaken = false;
  wakeOf(slot.priority, slot.index).notify_one();
}

std::shared_ptr<kxDownloadSlice> kxDownloadThreadPool::getSlot(int priority, int index) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto slice = m_table.slot(priority, index);
  FK_DEBUG("threadpool worker(%d.%d) slot get %s", priority, index, slice ? "obj" : "nullptr");
  return slice;
}

void kxDownloadThreadPool::initSlot(int priority, int index) {
  std::lock_guard<std::mutex> lock(m_mutex);
  FK_DEBUG("threadpool worker(%d.%d) slot init", priority, index);
  m_table.clearSlot(priority, index);
}

void kxDownloadThreadPool::sleep(int priority, int index) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The slot is tested under the lock before blocking, so a slice placed between getSlot and this
  // wait is still seen, although its notify found nobody waiting.
  wakeOf(priority, index).wait(lock, [&] {
    const bool working = static_cast<bool>(m_table.slot(priority, index));
    FK_DEBUG("threadpool worker(%d.%d) is %s", priority, index, working ? "working" : "sleeping");
    return !m_paused.load() && working;
  });
}

void kxDownloadThreadPool::wakeAssigned(const std::vector<kxSlotTable::SlotRef>& assigned,
                                        const kxSlotTable::SlotRef* self) {
  for (const auto& slot : assigned)
    if (!self || slot.priority != self->priority || slot.index != self->index)
      wakeOf(slot.priority, slot.index).notify_one();
}

// False does not mean that nothing was placed: slices may have gone to other slots, and without
// `self` the result is always false.
bool kxDownloadThreadPool::allocSlot(const kxSlotTable::SlotRef* self) {
  std::vector<kxSlotTable::SlotRef> assigned;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_table.allocSlot(&assigned)) return false;
  }
  bool mine = false;
  for (const auto& slot : assigned) {
    if (self && slot.priority == self->priority && slot.index == self->index)
      mine = true;
    else
      wakeOf(slot.priority, slot.index).notify_one();
  }
  return mine;
}

void kxDownloadThreadPool::enqueue(const std::vector<std::shared_ptr<kxDownloadSlice>>& slices) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& slice : slices) {
      FK_DEBUG("threadpool enqueue prority=%d key=%s", slice->priority(), slice->key().c_str());
      m_table.push(slice);
    }
  }
  // Called after the lock is released, because allocSlot takes m_mutex itself and the mutex is not
  // recursive.
  allocSlot();
}

void kxDownloadThreadPool::pause(bool paused) {
  m_paused.store(paused);
  std::vector<kxSlotTable::SlotRef> all;
  {
    // Taken, so that no worker misses the wake-up between its test and its wait.
    std::lock_guard<std::mutex> lock(m_mutex);
    all = m_table.allSlots();
  }
  // Needed on resume: a worker whose slot was filled during the pause used up that wake-up and
  // went back to waiting.
  for (const auto& slot : all) wakeOf(slot.priority, slot.index).notify_one();
}

void kxDownloadThreadPool::disableOtherSlots() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_table.setOthersDisabled(2, true);
}

void kxDownloadThreadPool::enableOtherSlots() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_table.setOthersDisabled(2, false);
  }
  // Slices queued while the slots were disabled are placed now, without waiting for the next
  // enqueue.
  allocSlot();
}

size_t kxDownloadThreadPool::queued() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_table.queued();
}
