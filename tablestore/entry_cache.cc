/*
 * Keeps file records in a map by row id; later insertions leave pointers already handed out valid.
 */
#include "tablestore/entry_cache.h"

namespace Kore {

EntryCache::EntryCache() = default;
EntryCache::~EntryCache() = default;

void EntryCache::UpdateEntry(int64_t rowId, const _FileEntry* entry) {
  // With a null entry, a missing row id still gets a default record.
  _FileEntry& slot = m_entries[rowId];
  if (entry) slot = *entry;
}

void EntryCache::CacheEntry(int64_t rowId, const _FileEntry* entry) {
  auto it = m_entries.find(rowId);
  if (it != m_entries.end() && entry) it->second = *entry;
}

_FileEntry* EntryCache::GetEntryByRowId(int64_t rowId) {
  auto it = m_entries.find(rowId);
  return it == m_entries.end() ? nullptr : &it->second;
}

}  // namespace Kore
