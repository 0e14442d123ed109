// _FileEntry: one cloud file or folder, a plain record with value semantics.
// Owned by the caller; its texts are its own. Constructed, copied, reset and
// destroyed only through the members exported here, so every module that
// links the library shares its layout. Any thread, one at a time.
#pragma once

#include <cstdint>

#include "corekit/corekit_export.h"
#include "corekit/records/hash_val.h"
#include "mainstay/OVString.h"

struct IOVBuffer;
namespace cirrola {
class FileItem;
class DirItem;
}  // namespace cirrola

struct COREKIT_API _FileEntry {
  HashVal<36> cFileId;                // a folder: its key, then 20 zero bytes
  HashVal<16> cParentFolderKey;
  HashVal<16> cGrandParentFolderKey;
  COVStringW strName;
  COVStringW strNote;
  int64_t ftCreate;
  int64_t ftModify;
  uint32_t nVersion;
  int64_t nSize;
  int64_t nCurSize;
  int64_t nAttribute;
  int64_t ftCurrentVersion;
  int64_t ftLatestVersion;
  HashVal<16> cMd5;
  HashVal<20> cSha;
  uint32_t appId;
  COVStringW appName;
  uint32_t nOperateType;
  uint32_t nStarFlag;
  int32_t bFolder;                    // 1 folder, 0 file
  int64_t nDiffVersion;
  int64_t nLongitude;
  int64_t nLatitude;
  int64_t nGroupID;
  int64_t ftStarTime;
  int64_t ftPhotoTime;
  int32_t nLIBID;
  int64_t nLongTime;
  COVStringW strSinger;
  COVStringW strAlbum;
  COVStringW strVideoThumbUrl;
  int64_t ftFileAttrTime;

  _FileEntry();
  _FileEntry(const _FileEntry& o);
  // Moves take the texts over instead of copying them (so a vector of
  // entries moves its records when it grows); the entry made is the same as
  // a copy's.
  _FileEntry(_FileEntry&& o) noexcept;
  ~_FileEntry();
  _FileEntry& operator=(const _FileEntry& o);
  _FileEntry& operator=(_FileEntry&& o) noexcept;
  // From the protocol records: every id, number and text is set from the
  // message or reset (texts the message does not fill become empty).
  _FileEntry& operator=(const cirrola::FileItem& item);
  _FileEntry& operator=(const cirrola::DirItem& item);

  // Two folders compare their keys (first 16 bytes), two files all 36
  // bytes; a file never equals a folder.
  bool operator==(const _FileEntry& o) const;
  bool operator<(const _FileEntry& o) const;

  // Zeroes every id, digest and number; the texts stay as they are.
  void Reset();

  // Byte images (little-endian, packed): the base image (208 fixed bytes
  // plus three counted UTF-16 texts) and the extended one (272 plus six).
  // Encoders: 1, or 0 for a null buffer or when the buffer cannot hold the
  // image. Decoders: 1, or 0 for a null buffer or a short or corrupt image,
  // which leaves the entry untouched; fields the image does not carry keep
  // their values. The base decoder reads the front of a longer image; the
  // extended decoder wants the image exactly.
  int EncodeToOVBuffer(IOVBuffer* buffer) const;
  int EncodeToOVBufferEx(IOVBuffer* buffer) const;
  int DecodeFromBSTR(IOVBuffer* buffer);
  int DecodeFromBSTREx(IOVBuffer* buffer);
};
