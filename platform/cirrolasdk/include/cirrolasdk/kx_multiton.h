// kxMultiton: one instance per key, created on the first request for the key
// and never destroyed. Lookups of an existing key are lock-free: the reader
// guards the exact map it reads with a hazard record, and writers replace the
// whole map (copy on write) and never free a map that a record guards.
// Creation is serialised by m_mutex.
//
// Thread ownership: any thread.
#ifndef CIRROLASDK_KX_MULTITON_H_
#define CIRROLASDK_KX_MULTITON_H_

#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <set>

// One reader's guard: the pointer it is about to read (null when none).
struct kxHazard {
  std::atomic<const void*> guarded{nullptr};
  std::atomic<bool> taken{false};
  kxHazard* next = nullptr;  // fixed once the record is published
};

// Every hazard record of the process; records are reused, never freed.
class kxHazardList {
 public:
  kxHazardList() = default;
  kxHazardList(const kxHazardList&) = delete;
  kxHazardList& operator=(const kxHazardList&) = delete;

  // A record for the caller's exclusive use until recoverHazard.
  kxHazard* requireValidHazard();
  void recoverHazard(kxHazard* hazard);
  kxHazard* head() const { return head_.load(std::memory_order_seq_cst); }

  // Every non-null pointer some record guards now.
  std::set<const void*> guardedPointers() const;

  // The process-wide list, made on first use under the singleton lock.
  static kxHazardList& instance();

 private:
  std::atomic<kxHazard*> head_{nullptr};
};

// A map written rarely and read often: the current map never changes once
// published; replaced maps that a reader still guards wait on |pending|.
template <class K, class V>
struct kxWrrmMap {
  using Map = std::map<K, V>;
  std::atomic<Map*> current{nullptr};
  std::list<Map*> pending;  // writers only, under the multiton's mutex
};

template <class T, class K>
class kxMultiton {
 public:
  using Registry = kxWrrmMap<K, T*>;
  using Map = typename Registry::Map;

  // The instance of |key|, created on the first request. Never null.
  static T* getInstance(const K& key) {
    if (Registry* registry = m_ins_map.load(std::memory_order_acquire)) {
      if (T* found = guardedFind(*registry, key)) return found;
    }
    std::lock_guard<std::mutex> hold(m_mutex);
    Registry* registry = m_ins_map.load(std::memory_order_acquire);
    if (!registry) {
      registry = new Registry();
      delete registry->current.exchange(new Map());
      m_ins_map.store(registry, std::memory_order_release);
    }
    if (T* found = guardedFind(*registry, key)) return found;
    T* made = new T();
    made->m_id = key;
    insertInstance(*registry, key, made);
    return made;
  }

  // Number of instances so far (tests).
  static size_t size() {
    Registry* registry = m_ins_map.load(std::memory_order_acquire);
    if (!registry) return 0;
    kxHazardList& list = kxHazardList::instance();
    kxHazard* hazard = list.requireValidHazard();
    Map* map = guard(*registry, hazard);
    size_t n = map->size();
    list.recoverHazard(hazard);
    return n;
  }

  static std::atomic<Registry*> m_ins_map;
  static std::mutex m_mutex;

 private:
  static Map* guard(Registry& registry, kxHazard* hazard) {
    Map* map;
    do {
      map = registry.current.load(std::memory_order_seq_cst);
      hazard->guarded.store(map, std::memory_order_seq_cst);
    } while (map != registry.current.load(std::memory_order_seq_cst));
    return map;
  }

  static T* guardedFind(Registry& registry, const K& key) {
    kxHazardList& list = kxHazardList::instance();
    kxHazard* hazard = list.requireValidHazard();
    Map* map = guard(registry, hazard);
    auto it = map->find(key);
    T* found = it == map->end() ? nullptr : it->second;
    list.recoverHazard(hazard);
    return found;
  }

  // With m_mutex held.
  static void insertInstance(Registry& registry, const K& key, T* instance) {
    Map* candidate = nullptr;
    Map* old = nullptr;
    for (;;) {
      old = registry.current.load(std::memory_order_seq_cst);
      delete candidate;
      candidate = new Map(*old);
      (*candidate)[key] = instance;
      if (registry.current.compare_exchange_strong(old, candidate, std::memory_order_seq_cst)) break;
    }
    std::list<Map*> waiting;
    waiting.swap(registry.pending);
    for (Map* map : waiting) retireMap(registry, map);
    retireMap(registry, old);
  }

  // Frees |map| unless a reader still guards it; such a map waits on the
  // pending list and is tried again on the next insert.
  static void retireMap(Registry& registry, Map* map) {
    std::set<const void*> guarded = kxHazardList::instance().guardedPointers();
    if (guarded.count(map)) {
      registry.pending.push_back(map);
      return;
    }
    delete map;
  }
};

#endif  // CIRROLASDK_KX_MULTITON_H_
