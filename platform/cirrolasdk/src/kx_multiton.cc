/*
 * Hands out hazard records from one process-wide list that is only ever extended at its head, so
 * it can be walked without a lock. A record is claimed by its taken flag, its guarded pointer is
 * reported by guardedPointers while it is set, and recoverHazard makes the record available again.
 */
#include "cirrolasdk/kx_multiton.h"

namespace {
// Made while the library loads; guards the creation of the hazard list.
std::mutex g_singletonLock;
std::atomic<kxHazardList*> g_hazardList{nullptr};
}  // namespace

kxHazard* kxHazardList::requireValidHazard() {
  for (kxHazard* h = head(); h; h = h->next) {
    bool expected = false;
    // The relaxed load skips busy records cheaply; the exchange decides when two threads see the
    // same free one.
    if (!h->taken.load(std::memory_order_relaxed) &&
        h->taken.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
      return h;
    }
  }
  kxHazard* made = new kxHazard();
  made->taken.store(true, std::memory_order_relaxed);
  kxHazard* first = head_.load(std::memory_order_seq_cst);
  // A failed exchange reloads |first|, so next must be set again on each round.
  do {
    made->next = first;
  } while (!head_.compare_exchange_weak(first, made, std::memory_order_seq_cst));
  return made;
}

void kxHazardList::recoverHazard(kxHazard* hazard) {
  // Cleared before the record is freed: the other order could wipe a pointer that the next owner
  // has just published.
  hazard->guarded.store(nullptr, std::memory_order_seq_cst);
  hazard->taken.store(false, std::memory_order_release);
}

std::set<const void*> kxHazardList::guardedPointers() const {
  std::set<const void*> all;
  for (kxHazard* h = head(); h; h = h->next) {
    if (const void* p = h->guarded.load(std::memory_order_seq_cst)) all.insert(p);
  }
  return all;
}

kxHazardList& kxHazardList::instance() {
  kxHazardList* list = g_hazardList.load(std::memory_order_acquire);
  if (list) return *list;
  std::lock_guard<std::mutex> hold(g_singletonLock);
  // Checked again, as another thread may have made the list while this one waited; the mutex gives
  // the ordering.
  list = g_hazardList.load(std::memory_order_relaxed);
  if (!list) {
    list = new kxHazardList();
    g_hazardList.store(list, std::memory_order_release);
  }
  return *list;
}
