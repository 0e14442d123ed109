#include "kxDownloadThreadPool.h"

#include "kxDownloadSession.h"
#include "kxDownloadSlice.h"
#include "kxLog.h"

void kxDownloadThreadPool::initialise(const std::map<uint8_t, uint8_t>& workersByPriority) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_table.hasRows()) return;
  for (const auto& [priority, count] : workersByPriority) {
    m_table.addRow(priority, count);
    for (int i = 0; i < count; ++i) {
      m_threads.emplace_back([this, i, p = static_cast<int>(priority)] { worker(p, i); });
      m_threads.back().detach();
    }
  }
}

void kxDownloadThreadPool::worker(int priority, int index) {
  auto session = std::make_shared<kxDownloadSession>();
  for (;;) {
    if (auto slice = getSlot(priority, index)) {
      slice->run(session);
      initSlot(priority, index);
      if (allocSlot()) m_cond.notify_all();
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
  m_cond.wait(lock, [&] {
    const bool working = static_cast<bool>(m_table.slot(priority, index));
    FK_DEBUG("threadpool worker(%d.%d) is %s", priority, index, working ? "working" : "sleeping");
    return !m_paused.load() && working;
  });
}

bool kxDownloadThreadPool::allocSlot() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_table.allocSlot();
}

void kxDownloadThreadPool::enqueue(const std::vector<std::shared_ptr<kxDownloadSlice>>& slices) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& slice : slices) {
      FK_DEBUG("threadpool enqueue prority=%d key=%s", slice->priority(), slice->key().c_str());
      m_table.push(slice);
    }
  }
  if (allocSlot()) m_cond.notify_all();
}

void kxDownloadThreadPool::pause(bool paused) {
  m_paused.store(paused);
  {
    // Taken empty, so that no worker misses the wake-up between its test and its wait.
    std::lock_guard<std::mutex> lock(m_mutex);
  }
  m_cond.notify_all();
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
  if (allocSlot()) m_cond.notify_all();
}

size_t kxDownloadThreadPool::queued() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_table.queued();
}
