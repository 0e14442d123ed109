// Data protection for the current user (CryptProtectData /
// CryptUnprotectData): AES-256-GCM under a per-user key that is made on
// first use and kept in "$XDG_CONFIG_HOME/cirrola/dpapi.key" (mode 0600).
// Optional entropy is bound to the data (it must be given again to
// unprotect). A protected blob: "CDP1", a 12-byte nonce, the cipher text and
// a 16-byte tag. Output buffers are freed with LocalFree.
#pragma once

#include "win/local_memory.h"
#include "win/types.h"

struct DATA_BLOB {
  DWORD cbData;
  BYTE* pbData;
};

constexpr DWORD CRYPTPROTECT_UI_FORBIDDEN = 0x1;

// TRUE and *out on success; FALSE with GetLastError() ERROR_INVALID_PARAMETER
// for missing arguments, ERROR_INVALID_DATA for a blob that is not one of
// ours or was changed (or another user's / another key's), ERROR_ACCESS_DENIED
// when the key cannot be read or made.
BOOL CryptProtectData(const DATA_BLOB* in, LPCWSTR description, const DATA_BLOB* entropy,
                      void* reserved, void* prompt, DWORD flags, DATA_BLOB* out);
BOOL CryptUnprotectData(const DATA_BLOB* in, LPWSTR* description, const DATA_BLOB* entropy,
                        void* reserved, void* prompt, DWORD flags, DATA_BLOB* out);
