// The note records: a note of the note list, its content, and a cached note
// (both together). Owned by the caller.
#pragma once

#include <cstdint>

#include "corekit/corekit_export.h"
#include "corekit/records/hash_val.h"
#include "mainstay/OVString.h"

namespace Kore {
namespace lite {
struct ItemBasicInfo;
}
}  // namespace Kore

struct COREKIT_API NoteDataItem {
  int64_t nRowId;
  HashVal<40> cNoteId;
  int32_t nSrcAppId;
  int32_t nNoteType;
  COVStringW strTitle;
  COVStringW strSummary;
  int64_t ftCreate;
  int64_t ftModify;
  int64_t nValue1;
  int32_t nStarFlag;
  HashVal<16> cMd5;
  COVStringW strExtra;
  int64_t nValue2;
  int64_t nValue3;
  int32_t nValue4;
  int32_t nFresh;  // 1 for a record built in memory

  NoteDataItem();
  NoteDataItem(const NoteDataItem& o);
  NoteDataItem(NoteDataItem&& o) noexcept;  // takes the texts over
  ~NoteDataItem();
  NoteDataItem& operator=(const NoteDataItem& o);
  NoteDataItem& operator=(NoteDataItem&& o) noexcept;
  // From the note message: note_id, note_src_appid, note_type, note_title,
  // note_summary, note_ctime, note_mtime, star_flag, then note_md5 to cMd5,
  // thumb_url to strExtra, star_time, diff_version and star_version to
  // nValue1..nValue3. Ids are copied up to their width and zero-filled.
  NoteDataItem& operator=(const Kore::lite::ItemBasicInfo& info);
  // Zeroes ids and numbers, empties the texts, sets nFresh to 1.
  void Reset();
};
// False when a's note id is all zero; else the note ids are equal.
COREKIT_API bool operator==(const NoteDataItem& a, const NoteDataItem& b);
// The note ids differ (no validity test).
COREKIT_API bool operator!=(const NoteDataItem& a, const NoteDataItem& b);

struct COREKIT_API NoteContentItem {
  int64_t nRowId;
  HashVal<40> cNoteId;
  int64_t nValue1;
  int64_t nValue2;
  COVStringW strText1;
  COVStringW strText2;
  COVStringW strText3;
  COVStringW strText4;
  int32_t nValue3;
  int32_t nValue4;

  NoteContentItem();
  NoteContentItem(const NoteContentItem& o);
  NoteContentItem(NoteContentItem&& o) noexcept;  // takes the texts over
  ~NoteContentItem();
  NoteContentItem& operator=(const NoteContentItem& o);
  NoteContentItem& operator=(NoteContentItem&& o) noexcept;
  // The note ids are equal.
  bool operator==(NoteContentItem& o);
  void Reset();
};

struct COREKIT_API NoteCacheItem {
  NoteDataItem data;
  NoteContentItem content;

  NoteCacheItem();
  NoteCacheItem(const NoteCacheItem& o);
  NoteCacheItem(NoteCacheItem&& o) noexcept;
  ~NoteCacheItem();
  NoteCacheItem& operator=(const NoteCacheItem& o);
  NoteCacheItem& operator=(NoteCacheItem&& o) noexcept;
  void Reset();
};
