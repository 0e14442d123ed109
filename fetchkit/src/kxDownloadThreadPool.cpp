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
  }
  for (const auto& [priority, count] : workersByPriority) {
    for (int i = 0; i < count; ++i) {
      m_threads.emplace_back([this, i, p = static_cast<int>(priority)] { worker(p, i); });
      m_threads.back().detach();
    }
  }
}

std::condition_variable& kxDownloadThreadPool::wakeOf(int priority, int index) {
  return *m_wake.at(priority).at(static_cast<size_t>(index));
}

void kxDownloadThreadPool::worker(int priority, int index) {
  // Made at the worker's first slice: a worker that never gets one holds no
  // transport session (nor its loop thread).
  std::shared_ptr<kxDownloadSession> session;
  const kxSlotTable::SlotRef self{priority, index};
  for (;;) {
    if (auto slice = getSlot(priority, index)) {
      if (!session) session = std::make_shared<kxDownloadSession>();
      slice->run(session);
      slice.reset();
      initSlot(priority, index);
      // The next queued slice may land in this very slot: then no sleep.
      allocSlot(&self);
    } else {
      sleep(priority, index);
    }
  }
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
  wakeOf(priority, index).wait(lock, [&] {
    const bool working = static_cast<bool>(m_table.slot(priority, index));
    FK_DEBUG("threadpool worker(%d.%d) is %s", priority, index, working ? "working" : "sleeping");
    return !m_paused.load() && working;
  });
}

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
  allocSlot();
}

size_t kxDownloadThreadPool::queued() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_table.queued();
}
