// Version resources of PE program files, as Windows reads them
// (GetFileVersionInfoSizeW, GetFileVersionInfoW, VerQueryValueW).
//
// The resource is found in the file's resource directory: type 16
// (RT_VERSION), the entry with id 1 (the first entry when there is none with
// that id), then its first language. PE32 and PE32+ files are read; every
// offset, count and length in the file is checked against the file and the
// block it sits in, so a truncated or hostile file gives a failure, never a
// read outside what was read from it. Other files (not "MZ", no "PE"
// signature) fail with ERROR_BAD_EXE_FORMAT; a program without a version
// resource with ERROR_RESOURCE_DATA_NOT_FOUND or ERROR_RESOURCE_TYPE_NOT_FOUND.
// Thread: any; nothing is kept between calls.
#pragma once

#include "win/types.h"

constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};

// The size of the buffer GetFileVersionInfoW needs (the version block's own
// length), or 0 with the last error set. *handle is set to 0.
DWORD GetFileVersionInfoSizeW(LPCWSTR filename, LPDWORD handle);
// Copies the version block into data; FALSE when the file has none or when
// len is smaller than the size GetFileVersionInfoSizeW gave
// (ERROR_INSUFFICIENT_BUFFER).
BOOL GetFileVersionInfoW(LPCWSTR filename, DWORD handle, DWORD len, LPVOID data);
// Looks up a value in a block that GetFileVersionInfoW filled: "\" gives the
// VS_FIXEDFILEINFO, "\VarFileInfo\Translation" the translation table (pairs
// of language and code page words), "\StringFileInfo\<lang><cp>\<Name>" a
// text. Keys are compared without regard to ASCII case. *buffer points into
// the block; *len counts characters for a text and bytes for other values,
// cut to what the block holds. FALSE when the path names no value. A caller
// that reads a value as text still stops at the end of its block: a damaged
// block may mark a text as binary, whose length then counts bytes.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* len);
