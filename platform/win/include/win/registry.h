// The registry, kept in files under the user's XDG configuration folder
// ($XDG_CONFIG_HOME/cirrola/registry, else ~/.config/cirrola/registry): one
// file per hive, written whole and renamed into place under a file lock, so
// values survive a restart of the process and are shared by the processes of
// the user. Volatile keys live in the user's runtime folder
// ($XDG_RUNTIME_DIR, else the temporary folder) and end with the session.
//
// Hives: HKEY_CURRENT_USER and HKEY_USERS\<anything> share the user's hive
// (the user's settings), HKEY_LOCAL_MACHINE is a second file of the same
// user (the machine's settings cannot be written by an ordinary user here),
// HKEY_CLASSES_ROOT is HKEY_CURRENT_USER\Software\Classes. Names compare
// without regard to ASCII case; paths use "\" between levels. Access masks
// and the 32/64-bit views are accepted and ignored.
#pragma once

#include <string>

#include "win/filetime.h"
#include "win/types.h"

struct HKEY__;
typedef HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef DWORD REGSAM;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000003u)))

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Every function returns ERROR_SUCCESS or a Windows error code
// (ERROR_FILE_NOT_FOUND for a missing key or value, ERROR_MORE_DATA for a
// short buffer, ERROR_KEY_DELETED for a handle whose key was deleted,
// ERROR_INVALID_HANDLE, ERROR_ACCESS_DENIED when the store cannot be written).
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM sam, PHKEY result);
LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR cls, DWORD options,
                     REGSAM sam, void* security, PHKEY result, LPDWORD disposition);
LONG RegCloseKey(HKEY key);
LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD cbData);
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD cbData);
// Creates (or opens) |subKey| of |key| and sets its value |valueName| (null:
// the default value) in one call.
LONG RegSetKeyValueW(HKEY key, LPCWSTR subKey, LPCWSTR valueName, DWORD type, LPCVOID data, DWORD cbData);
LONG RegDeleteValueW(HKEY key, LPCWSTR name);
// Deletes a key that has no subkeys.
LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey);
// Deletes a key with all its subkeys and values (subKey null or empty: the
// key's own subkeys and values).
LONG RegDeleteTreeW(HKEY key, LPCWSTR subKey);
// Enumerates subkey names in name order; cchName counts characters with the
// terminator on input and without it on output.
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD cchName, LPDWORD reserved,
                   LPWSTR cls, LPDWORD cchClass, FILETIME* lastWrite);
// Enumerates values in the order they were first written.
LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD cchName, LPDWORD reserved,
                   LPDWORD type, LPBYTE data, LPDWORD cbData);
LONG RegQueryInfoKeyW(HKEY key, LPWSTR cls, LPDWORD cchClass, LPDWORD reserved, LPDWORD subKeys,
                      LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values,
                      LPDWORD maxValueNameLen, LPDWORD maxValueLen, LPDWORD securityDescriptor,
                      FILETIME* lastWrite);

// The folder that holds the hive files (created on first write).
std::string RegStoreFolder();
