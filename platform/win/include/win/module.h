// Loadable libraries (shared objects) with the Windows names.
#pragma once

#include "win/types.h"

struct HINSTANCE__;
typedef HINSTANCE__* HMODULE;
typedef HMODULE HINSTANCE;
typedef void (*FARPROC)();

// Loads a library by path (UTF-16); null on failure (GetLastError:
// ERROR_MOD_NOT_FOUND). Every successful call takes one reference.
HMODULE LoadLibraryW(LPCWSTR path);
// The library when it is loaded already (no reference is taken); null
// path gives the main program.
HMODULE GetModuleHandleW(LPCWSTR path);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);
// The full path of a loaded library (null: the running program), as UTF-16
// into buf of cch characters; the number of characters written without the
// terminator, 0 on failure.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buf, DWORD cch);
// The library that contains the given address; null when none does.
HMODULE ModuleFromAddress(const void* address);
