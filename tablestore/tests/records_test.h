// Makers of file records for the tests.
#pragma once

#include <cstring>

#include "corekit/records/file_entry.h"

namespace testrec {

// Builds keys and file records whose fields follow from one number, so that tests can make
// distinct rows and know what they should read back. File fills a whole record, and Folder starts
// from it and then puts Key(n) in place of the file id, so children of folder n are made by
// passing Key(n) as their parent.
inline HashVal<16> Key(int n) {
  HashVal<16> k;
  k.data[0] = 0xF0;
  k.data[1] = static_cast<BYTE>(n);
  k.data[2] = static_cast<BYTE>(n >> 8);
  k.data[3] = static_cast<BYTE>(n >> 16);
  k.data[15] = 0x5A;
  return k;
}

inline _FileEntry File(int n, const HashVal<16>& parent, const char16_t* name) {
  _FileEntry e;
  // Letters repeat every 26, so numbers that differ by a multiple of 26 give the same id: 1 and 27
  // are one file.
  for (int i = 0; i < 36; ++i) e.cFileId.data[i] = static_cast<BYTE>('a' + (n + i) % 26);
  e.cFileId.data[0] = static_cast<BYTE>('A' + n % 26);
  e.cParentFolderKey = parent;
  e.strName = name;
  e.strNote = u"note";
  e.ftCreate = 1000 + n;
  e.ftModify = 2000 + n;
  e.nVersion = 3;
  e.nSize = 123456789012LL + n;
  e.nCurSize = 5;
  e.nAttribute = 0x20;
  e.ftCurrentVersion = 7;
  e.ftLatestVersion = 8;
  std::memset(e.cMd5.data, 0x11, 16);
  std::memset(e.cSha.data, 0x22, 20);
  e.appId = 9;
  e.appName = u"app";
  e.nOperateType = 1;
  e.nStarFlag = 1;
  e.bFolder = 0;
  e.nDiffVersion = 77;
  e.ftFileAttrTime = 88;
  return e;
}

inline _FileEntry Folder(int n, const HashVal<16>& parent, const char16_t* name) {
  _FileEntry e = File(n, parent, name);
  // The key fills just 16 of the 36 bytes; without the reset the rest would keep letters from
  // File.
  e.cFileId.Reset();
  HashVal<16> k = Key(n);
  std::memcpy(e.cFileId.data, k.data, 16);
  e.bFolder = 1;
  return e;
}

}  // namespace testrec
