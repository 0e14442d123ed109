/*
 * Fills, copies, resets and compares the note records. A decoded list message enters through the
 * ItemBasicInfo assignment, which resets the record, converts UTF-8 texts to wide ones and fits
 * the ids into fixed-width arrays. The copy constructors of NoteDataItem and NoteContentItem run
 * the default constructor and then copy assignment, so a new field must be added both to Reset and
 * to the copy assignment. Comparisons look at the note id alone; records with different texts can
 * be equal.
 */
#include "corekit/records/note_records.h"

#include <cstring>
#include <string>

#include "corekit/records/lite_messages.h"

namespace {

template <size_t N>
void CopyId(HashVal<N>& dest, const std::string& value) {
  // Clearing first makes the tail of a short value zero. For N = 16, a 5-byte value leaves 11 zero
  // bytes and a 20-byte value is cut to its first 16 without any error.
  dest.Reset();
  std::memcpy(dest.data, value.data(), value.size() < N ? value.size() : N);
}

COVStringW FromUtf8(const std::string& s) {
  return Util::Convert::Utf8ToWS(s.data(), static_cast<int>(s.size()));
}

}  // namespace

// ---- NoteDataItem ----

NoteDataItem::NoteDataItem() { Reset(); }
NoteDataItem::NoteDataItem(const NoteDataItem& o) : NoteDataItem() { *this = o; }
NoteDataItem::NoteDataItem(NoteDataItem&& o) noexcept = default;
NoteDataItem& NoteDataItem::operator=(NoteDataItem&& o) noexcept = default;
NoteDataItem::~NoteDataItem() = default;

void NoteDataItem::Reset() {
  nRowId = 0;
  cNoteId.Reset();
  nSrcAppId = nNoteType = 0;
  strTitle.Empty();
  strSummary.Empty();
  ftCreate = ftModify = 0;
  nValue1 = 0;
  nStarFlag = 0;
  cMd5.Reset();
  strExtra.Empty();
  nValue2 = nValue3 = 0;
  nValue4 = 0;
  nFresh = 1;
}

NoteDataItem& NoteDataItem::operator=(const NoteDataItem& o) {
  // Needed because the Reset below would otherwise wipe the source before it is copied.
  if (this == &o) return *this;
  Reset();
  nRowId = o.nRowId;
  cNoteId = o.cNoteId;
  nSrcAppId = o.nSrcAppId;
  nNoteType = o.nNoteType;
  strTitle = o.strTitle;
  strSummary = o.strSummary;
  ftCreate = o.ftCreate;
  ftModify = o.ftModify;
  nValue1 = o.nValue1;
  nStarFlag = o.nStarFlag;
  cMd5 = o.cMd5;
  strExtra = o.strExtra;
  nValue2 = o.nValue2;
  nValue3 = o.nValue3;
  nValue4 = o.nValue4;
  nFresh = o.nFresh;
  return *this;
}

// The message has no counterpart for nRowId, nValue4 and nFresh, so after this they hold the
// values from Reset: 0, 0 and 1.
NoteDataItem& NoteDataItem::operator=(const Kore::lite::ItemBasicInfo& m) {
  Reset();  // empties every text: none survives from an earlier note
  CopyId(cNoteId, m.note_id);
  nSrcAppId = m.note_src_appid;
  nNoteType = m.note_type;
  strTitle = FromUtf8(m.note_title);
  strSummary = FromUtf8(m.note_summary);
  ftCreate = static_cast<int64_t>(m.note_ctime);
  ftModify = static_cast<int64_t>(m.note_mtime);
  nStarFlag = m.star_flag;
  CopyId(cMd5, m.note_md5);
  strExtra = FromUtf8(m.thumb_url);
  nValue1 = static_cast<int64_t>(m.star_time);
  nValue2 = static_cast<int64_t>(m.diff_version);
  nValue3 = static_cast<int64_t>(m.star_version);
  return *this;
}

bool operator==(const NoteDataItem& a, const NoteDataItem& b) {
  // A zero id matches nothing, so a freshly reset record is not even equal to itself. Testing a is
  // enough: if only b is zero, the ids differ anyway.
  if (a.cNoteId.IsZero()) return false;
  return a.cNoteId == b.cNoteId;
}

// Not the negation of ==: for two records with zero ids both operators return false.
bool operator!=(const NoteDataItem& a, const NoteDataItem& b) { return a.cNoteId != b.cNoteId; }

// ---- NoteContentItem ----

NoteContentItem::NoteContentItem() { Reset(); }
NoteContentItem::NoteContentItem(const NoteContentItem& o) : NoteContentItem() { *this = o; }
NoteContentItem::NoteContentItem(NoteContentItem&& o) noexcept = default;
NoteContentItem::~NoteContentItem() = default;

void NoteContentItem::Reset() {
  nRowId = 0;
  cNoteId.Reset();
  nValue1 = nValue2 = 0;
  strText1.Empty();
  strText2.Empty();
  strText3.Empty();
  strText4.Empty();
  nValue3 = nValue4 = 0;
}

// No Reset is needed here because every field is overwritten.
NoteContentItem& NoteContentItem::operator=(const NoteContentItem& o) {
  if (this == &o) return *this;
  nRowId = o.nRowId;
  cNoteId = o.cNoteId;
  nValue1 = o.nValue1;
  nValue2 = o.nValue2;
  strText1 = o.strText1;
  strText2 = o.strText2;
  strText3 = o.strText3;
  strText4 = o.strText4;
  nValue3 = o.nValue3;
  nValue4 = o.nValue4;
  return *this;
}

NoteContentItem& NoteContentItem::operator=(NoteContentItem&& o) noexcept = default;

// Unlike NoteDataItem, there is no zero test, so two reset items are equal. The non-const
// parameter keeps const items from being passed on the right.
bool NoteContentItem::operator==(NoteContentItem& o) { return cNoteId == o.cNoteId; }

// ---- NoteCacheItem ----

NoteCacheItem::NoteCacheItem() { Reset(); }
NoteCacheItem::NoteCacheItem(const NoteCacheItem& o) : data(o.data), content(o.content) {}
NoteCacheItem::NoteCacheItem(NoteCacheItem&& o) noexcept = default;
NoteCacheItem::~NoteCacheItem() = default;

NoteCacheItem& NoteCacheItem::operator=(const NoteCacheItem& o) {
  // Self-assignment needs no check here, as each member's own operator has one.
  data = o.data;
  content = o.content;
  return *this;
}

NoteCacheItem& NoteCacheItem::operator=(NoteCacheItem&& o) noexcept = default;

void NoteCacheItem::Reset() {
  data.Reset();
  content.Reset();
}
