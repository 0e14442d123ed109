// Kore::EntryCache: file records by row id, in memory only. A record keeps
// its address for the life of the cache. A process-wide singleton.
//
// Thread: no lock; callers that share it between threads serialise their calls.
#pragma once

#include <cstdint>
#include <map>

#include "corekit/records/file_entry.h"
#include "corekit/thread/singleton.h"
#include "tablestore/tablestore_export.h"

namespace Kore {

class TABLESTORE_API EntryCache : public Singleton<EntryCache> {
 public:
  EntryCache();
  ~EntryCache() override;

  using Singleton<EntryCache>::GetSingleton;
  using Singleton<EntryCache>::GetSingletonPtr;
  using Singleton<EntryCache>::Release;

  void Initialize() {}
  // Adds the row id when missing, then copies the record in.
  void UpdateEntry(int64_t rowId, const _FileEntry* entry);
  // Copies the record in only when the row id is already cached.
  void CacheEntry(int64_t rowId, const _FileEntry* entry);
  // The cached record (owned by the cache), or null.
  _FileEntry* GetEntryByRowId(int64_t rowId);

 private:
  std::map<int64_t, _FileEntry> m_entries;
};

}  // namespace Kore
