/*
 * Fills, copies, compares and serialises the cloud entry record. Data enters by copying another
 * entry, converting a protocol FileItem or DirItem, or decoding a byte image, and leaves through
 * the two encoders. Copy and message assignments start from Reset, which leaves the texts alone,
 * so the message conversions empty those themselves. The size functions, the writers and the
 * readers describe one layout and must change together. Decoding works on a temporary entry, so a
 * failed call changes nothing.
 */
#include "corekit/records/file_entry.h"

#include <cmath>
#include <cstring>
#include <string>

#include "cirrola_common_message.pb.h"
#include "corekit/records/record_image.h"
#include "mainstay/OVData.h"

namespace {

// Copies an id out of a protocol value: at most the kind's width, never past
// the value's end; the rest of the id stays zero.
template <size_t N>
void CopyId(HashVal<N>& dest, const std::string& value) {
  // Bytes of an earlier id must not show through behind a short value: 20 bytes put into a 36-byte
  // id leave 16 zeros. A 50-byte value is cut to its first 36.
  dest.Reset();
  std::memcpy(dest.data, value.data(), value.size() < N ? value.size() : N);
}

// Whole degrees of a coordinate from the server. A value that is not a
// number or that int64 cannot hold (converting it would be undefined) gives
// 0, as an absent coordinate does.
int64_t WholeDegrees(double v) {
  // Truncation goes toward zero, so 121.9 gives 121 and -33.9 gives -33.
  const double whole = std::trunc(v);
  // The negated range test also catches NaN, for which both comparisons are false. The upper bound
  // is exclusive because 2^63 is one past the int64 maximum, while -2^63 still fits.
  if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) return 0;
  return static_cast<int64_t>(whole);
}

COVStringW FromUtf8(const std::string& s) {
  return Util::Convert::Utf8ToWS(s.data(), static_cast<int>(s.size()));
}

// Ids and digests take 104 bytes (36 + 16 + 16 + 16 + 20), nine 64-bit numbers 72 and five 32-bit
// numbers 20. The remaining 12 are the lengths of the three texts, 4 bytes each.
constexpr size_t kBaseFixed = 208;
// The extra part adds 64 bytes: six 64-bit numbers (48), nLIBID (4) and three more text lengths
// (12).
constexpr size_t kExFixed = 272;

}  // namespace

// The integer members have no initialisers, so without Reset they would start with indeterminate
// values.
_FileEntry::_FileEntry() { Reset(); }

_FileEntry::_FileEntry(const _FileEntry& o) {
  Reset();
  *this = o;
}

// Members move one by one: ids and numbers are plain copies and stay in the source, so a
// moved-from entry is not a cleared one.
_FileEntry::_FileEntry(_FileEntry&& o) noexcept = default;
_FileEntry& _FileEntry::operator=(_FileEntry&& o) noexcept = default;
_FileEntry::~_FileEntry() = default;

// A new id or number member has to be added here too, because the constructor and the message
// assignments rely on this to clear old values.
void _FileEntry::Reset() {
  cFileId.Reset();
  cParentFolderKey.Reset();
  cGrandParentFolderKey.Reset();
  ftCreate = ftModify = 0;
  nVersion = 0;
  nSize = nCurSize = nAttribute = 0;
  ftCurrentVersion = ftLatestVersion = 0;
  cMd5.Reset();
  cSha.Reset();
  appId = 0;
  nOperateType = nStarFlag = 0;
  bFolder = 0;
  nDiffVersion = nLongitude = nLatitude = nGroupID = 0;
  ftStarTime = ftPhotoTime = 0;
  nLIBID = 0;
  nLongTime = 0;
  ftFileAttrTime = 0;
}

_FileEntry& _FileEntry::operator=(const _FileEntry& o) {
  // Must come before Reset, which would wipe the source's ids and numbers if both were the same
  // object.
  if (this == &o) return *this;
  Reset();
  // A member left out of this list would end up zero, or, for a text, keep its old value.
  cFileId = o.cFileId;
  cParentFolderKey = o.cParentFolderKey;
  cGrandParentFolderKey = o.cGrandParentFolderKey;
  strName = o.strName;
  strNote = o.strNote;
  ftCreate = o.ftCreate;
  ftModify = o.ftModify;
  nVersion = o.nVersion;
  nSize = o.nSize;
  nCurSize = o.nCurSize;
  nAttribute = o.nAttribute;
  ftCurrentVersion = o.ftCurrentVersion;
  ftLatestVersion = o.ftLatestVersion;
  cMd5 = o.cMd5;
  cSha = o.cSha;
  appId = o.appId;
  appName = o.appName;
  nOperateType = o.nOperateType;
  nStarFlag = o.nStarFlag;
  bFolder = o.bFolder;
  nDiffVersion = o.nDiffVersion;
  nLongitude = o.nLongitude;
  nLatitude = o.nLatitude;
  nGroupID = o.nGroupID;
  ftStarTime = o.ftStarTime;
  ftPhotoTime = o.ftPhotoTime;
  nLIBID = o.nLIBID;
  nLongTime = o.nLongTime;
  strSinger = o.strSinger;
  strAlbum = o.strAlbum;
  strVideoThumbUrl = o.strVideoThumbUrl;
  ftFileAttrTime = o.ftFileAttrTime;
  return *this;
}

_FileEntry& _FileEntry::operator=(const cirrola::FileItem& m) {
  Reset();
  // Texts the message does not fill must not survive from an earlier item.
  strName.Empty();
  strNote.Empty();
  appName.Empty();
  strSinger.Empty();
  strAlbum.Empty();
  strVideoThumbUrl.Empty();
  bFolder = 0;
  // Each has_ test leaves the cleared value in place when the field is absent. Nothing here fills
  // strNote, ftCurrentVersion or nLIBID, so they end up empty or zero.
  if (m.has_file_id()) CopyId(cFileId, m.file_id());
  if (m.has_pdir_key()) CopyId(cParentFolderKey, m.pdir_key());
  if (m.has_ppdir_key()) CopyId(cGrandParentFolderKey, m.ppdir_key());
  if (m.has_filename()) strName = FromUtf8(m.filename());
  if (m.has_file_ctime()) ftCreate = m.file_ctime();
  if (m.has_file_mtime()) ftModify = m.file_mtime();
  if (m.has_file_version()) nVersion = m.file_version();
  if (m.has_file_size()) nSize = m.file_size();
  if (m.has_file_cursize()) nCurSize = m.file_cursize();
  if (m.has_file_attr()) nAttribute = static_cast<int64_t>(m.file_attr());
  // One message number feeds two members: a diff_version of 42 sets both to 42.
  if (m.has_diff_version()) ftLatestVersion = nDiffVersion = m.diff_version();
  if (m.has_file_md5()) CopyId(cMd5, m.file_md5());
  if (m.has_file_sha()) CopyId(cSha, m.file_sha());
  if (m.has_appid()) appId = m.appid();
  if (m.has_app_name()) appName = FromUtf8(m.app_name());
  if (m.has_file_status()) nOperateType = m.file_status();
  if (m.has_star_flag()) nStarFlag = static_cast<uint32_t>(m.star_flag());
  if (m.has_star_time()) ftStarTime = m.star_time();
  if (m.has_file_attr_mtime()) ftFileAttrTime = static_cast<int64_t>(m.file_attr_mtime());
  const cirrola::FileExtInfo& ext = m.ext_info();  // the default one when absent
  if (ext.has_take_time()) ftPhotoTime = ext.take_time();
  if (ext.has_group_id()) nGroupID = static_cast<int64_t>(ext.group_id());
  if (ext.has_longitude()) nLongitude = WholeDegrees(ext.longitude());
  if (ext.has_latitude()) nLatitude = WholeDegrees(ext.latitude());
  if (ext.has_long_time()) nLongTime = ext.long_time();
  if (ext.has_singer()) strSinger = FromUtf8(ext.singer());
  if (ext.has_album()) strAlbum = FromUtf8(ext.album());
  if (ext.has_thumb_url()) strVideoThumbUrl = FromUtf8(ext.thumb_url());
  return *this;
}

// Follows the same steps as the file conversion with fewer fields; sizes, digests and the app id
// stay zero for a folder.
_FileEntry& _FileEntry::operator=(const cirrola::DirItem& m) {
  Reset();
  strName.Empty();
  strNote.Empty();
  appName.Empty();
  strSinger.Empty();
  strAlbum.Empty();
  strVideoThumbUrl.Empty();
  bFolder = 1;
  // The key passes through a 16-byte value so that an overlong dir_key is cut there. Copied
  // straight into cFileId, a 20-byte key would put 4 bytes into the tail that folders keep zero.
  HashVal<16> key;
  CopyId(key, m.dir_key());
  std::memcpy(cFileId.data, key.data, 16);
  if (m.has_pdir_key()) CopyId(cParentFolderKey, m.pdir_key());
  if (m.has_dir_name()) strName = FromUtf8(m.dir_name());
  if (m.has_dir_ctime()) ftCreate = m.dir_ctime();
  if (m.has_dir_mtime()) ftModify = m.dir_mtime();
  if (m.has_dir_status()) nOperateType = m.dir_status();
  if (m.has_diff_version()) ftLatestVersion = nDiffVersion = m.diff_version();
  if (m.has_dir_attr()) nAttribute = static_cast<int64_t>(m.dir_attr());
  return *this;
}

bool _FileEntry::operator==(const _FileEntry& o) const {
  if (bFolder && o.bFolder) return std::memcmp(cFileId.data, o.cFileId.data, 16) == 0;
  if (!bFolder && !o.bFolder) return cFileId == o.cFileId;
  return false;
}

// Only a pair of folders is ordered by the 16-byte key. A folder and a file are ordered by all 36
// bytes, so folders are not grouped ahead of files.
bool _FileEntry::operator<(const _FileEntry& o) const {
  if (bFolder && o.bFolder) return std::memcmp(cFileId.data, o.cFileId.data, 16) < 0;
  return cFileId < o.cFileId;
}

// ---- byte images ----

namespace {

// Must equal what WriteBase produces, because the Writer gets a pointer and no limit. GetLength
// counts 2-byte units: a two-unit strName with the other texts empty gives 208 + 2 * 2 = 212.
size_t BaseSize(const _FileEntry& e) {
  return kBaseFixed + 2 * static_cast<size_t>(e.strName.GetLength() + e.strNote.GetLength() +
                                              e.appName.GetLength());
}

// For that same entry, with the extra texts empty too, this gives 212 + 64 = 276.
size_t ExSize(const _FileEntry& e) {
  return BaseSize(e) + (kExFixed - kBaseFixed) +
         2 * static_cast<size_t>(e.strSinger.GetLength() + e.strAlbum.GetLength() +
                                 e.strVideoThumbUrl.GetLength());
}

// The order of these calls is the image format, not the member order: nDiffVersion follows
// nVersion, and ftFileAttrTime comes after the texts, so its offset depends on their lengths.
void WriteBase(const _FileEntry& e, Kore::image::Writer& w) {
  w.Bytes(e.cFileId.data, 36);
  w.Bytes(e.cParentFolderKey.data, 16);
  w.Bytes(e.cGrandParentFolderKey.data, 16);
  w.Int<int64_t>(e.ftCreate);
  w.Int<int64_t>(e.ftModify);
  w.Int<uint32_t>(e.nVersion);
  w.Int<int64_t>(e.nDiffVersion);
  w.Int<int64_t>(e.nSize);
  w.Int<int64_t>(e.nCurSize);
  w.Int<int64_t>(e.nAttribute);
  w.Int<int64_t>(e.ftCurrentVersion);
  w.Int<int64_t>(e.ftLatestVersion);
  w.Bytes(e.cMd5.data, 16);
  w.Bytes(e.cSha.data, 20);
  w.Int<uint32_t>(e.appId);
  w.Int<uint32_t>(e.nOperateType);
  w.Int<uint32_t>(e.nStarFlag);
  w.Int<int32_t>(e.bFolder);
  w.Text(e.strName);
  w.Text(e.strNote);
  w.Text(e.appName);
  w.Int<int64_t>(e.ftFileAttrTime);
}

// Continues in the same Writer directly behind the base part.
void WriteExtra(const _FileEntry& e, Kore::image::Writer& w) {
  w.Int<int64_t>(e.ftPhotoTime);
  w.Int<int64_t>(e.nGroupID);
  w.Int<int64_t>(e.nLongitude);
  w.Int<int64_t>(e.nLatitude);
  w.Int<int64_t>(e.ftStarTime);
  w.Int<int32_t>(e.nLIBID);
  w.Int<int64_t>(e.nLongTime);
  w.Text(e.strSinger);
  w.Text(e.strAlbum);
  w.Text(e.strVideoThumbUrl);
}

// Mirrors WriteBase in order and width. Single reads are not checked here; Decode asks the Reader
// once at the end.
void ReadBase(_FileEntry& e, Kore::image::Reader& r) {
  r.Bytes(e.cFileId.data, 36);
  r.Bytes(e.cParentFolderKey.data, 16);
  r.Bytes(e.cGrandParentFolderKey.data, 16);
  e.ftCreate = r.Int<int64_t>();
  e.ftModify = r.Int<int64_t>();
  e.nVersion = r.Int<uint32_t>();
  e.nDiffVersion = r.Int<int64_t>();
  e.nSize = r.Int<int64_t>();
  e.nCurSize = r.Int<int64_t>();
  e.nAttribute = r.Int<int64_t>();
  e.ftCurrentVersion = r.Int<int64_t>();
  e.ftLatestVersion = r.Int<int64_t>();
  r.Bytes(e.cMd5.data, 16);
  r.Bytes(e.cSha.data, 20);
  e.appId = r.Int<uint32_t>();
  e.nOperateType = r.Int<uint32_t>();
  e.nStarFlag = r.Int<uint32_t>();
  e.bFolder = r.Int<int32_t>();
  e.strName = r.Text();
  e.strNote = r.Text();
  e.appName = r.Text();
  e.ftFileAttrTime = r.Int<int64_t>();
}

void ReadExtra(_FileEntry& e, Kore::image::Reader& r) {
  e.ftPhotoTime = r.Int<int64_t>();
  e.nGroupID = r.Int<int64_t>();
  e.nLongitude = r.Int<int64_t>();
  e.nLatitude = r.Int<int64_t>();
  e.ftStarTime = r.Int<int64_t>();
  e.nLIBID = r.Int<int32_t>();
  e.nLongTime = r.Int<int64_t>();
  e.strSinger = r.Text();
  e.strAlbum = r.Text();
  e.strVideoThumbUrl = r.Text();
}

// Decodes into a copy and commits only a complete image.
int Decode(_FileEntry& e, IOVBuffer* buffer, bool extended) {
  if (!buffer) return 0;
  UINT size = 0;
  const BYTE* data = buffer->BeginAccess(&size);
  // Starting from a copy preserves what a base image lacks, such as strSinger or nGroupID. An
  // extended image replaces every member.
  _FileEntry tmp(e);
  Kore::image::Reader r(data, data ? size : 0);
  ReadBase(tmp, r);
  if (extended) ReadExtra(tmp, r);
  // Leftover bytes are accepted only in the base form, which lets it read an extended image. One
  // byte too many, 277 where the fields use 276, fails the extended form.
  bool ok = r.ok() && (!extended || r.left() == 0);
  // Comes after the last read, because the Reader works on the memory BeginAccess returned, and
  // before the early return, so a failed decode ends its access too.
  buffer->EndAccess();
  if (!ok) return 0;
  e = tmp;
  return 1;
}

}  // namespace

int _FileEntry::EncodeToOVBuffer(IOVBuffer* buffer) const {
  if (!buffer) return 0;
  const size_t n = BaseSize(*this);
  // The exact size is set first because the Writer fills this memory directly.
  BYTE* p = buffer->SetSize(static_cast<UINT>(n));
  if (!p) return 0;
  Kore::image::Writer w(p);
  WriteBase(*this, w);
  return 1;
}

int _FileEntry::EncodeToOVBufferEx(IOVBuffer* buffer) const {
  if (!buffer) return 0;
  const size_t n = ExSize(*this);
  BYTE* p = buffer->SetSize(static_cast<UINT>(n));
  if (!p) return 0;
  Kore::image::Writer w(p);
  // The base part goes first, which is what lets DecodeFromBSTR read this image as well.
  WriteBase(*this, w);
  WriteExtra(*this, w);
  return 1;
}

int _FileEntry::DecodeFromBSTR(IOVBuffer* buffer) { return Decode(*this, buffer, false); }
int _FileEntry::DecodeFromBSTREx(IOVBuffer* buffer) { return Decode(*this, buffer, true); }
