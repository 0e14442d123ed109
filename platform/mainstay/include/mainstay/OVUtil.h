// Mainstay's small helpers of the program start: objects from library files,
// the program's folder, safe library loads, parent folders, and the calls a
// program makes around its main loop.
//
// Paths are POSIX paths (UTF-16 here); folder texts end with "/".
#pragma once

#include "win/com.h"
#include "win/module.h"
#include "win/types.h"
#include "mainstay/OVString.h"

namespace Util {

namespace Sys {
// The running program's folder, ending with "/"; empty when unknown.
COVStringW GetExeDir();
// Loads a library by its full path only: a path that does not begin with
// "/" is refused (null, ERROR_INVALID_PARAMETER) and no search path is ever
// consulted. Null with ERROR_MOD_NOT_FOUND when it does not load.
HMODULE SafeLoadLibrary(LPCWSTR fullPath);
}  // namespace Sys

namespace FS {
// The folder that holds the last part of path, ending with "/": "/a/b/c" and
// "/a/b/c/" both give "/a/b/"; "/a" gives "/"; "/" gives "/"; a text without
// "/" gives the empty text.
COVStringW GetParentDir(const COVStringW& path);
}  // namespace FS

namespace Com {
// Creates an object of class clsid from the library file and asks it for
// iid: the library's class factory (its "DllGetClassObject") creates it,
// with the outer object when one is given. A name without "/" is taken
// from the program's folder (GetExeDir); the library is loaded with
// SafeLoadLibrary and stays loaded. E_POINTER for a null out,
// CO_E_DLLNOTFOUND when the library does not load, CO_E_ERRORINDLL without
// "DllGetClassObject", else the factory's results.
HRESULT CreateObjectFromDllFile(LPCWSTR dllFile, REFCLSID clsid, IUnknown* outer, REFIID iid, void** ppv);
// Mainstay's component file that holds the platform core's class
// (CLSID_OVPlatformCore): "libmainstay_core.so" beside libmainstay.so.
COVStringW GetPlatformCoreLibrary();
}  // namespace Com

namespace Misc {
// Records the program's main thread and its logic thread (0: the main
// thread is the logic thread too).
void SetMainAndLogicThreadId(DWORD mainThreadId, DWORD logicThreadId);
DWORD GetMainThreadId();
DWORD GetLogicThreadId();
// The program's end, called in this order after its main loop:
// OnExitCoreCenter writes out the kept platform log lines;
// OnExitWinMain stops every timer, deferred call and idle callback that is
// still set on the calling thread (their objects are about to go);
// OnUninitCom has nothing to release here (COM needs no teardown);
// ClearDeadQueue drops the deferred calls queued for threads that have
// ended, and writes out the log once more.
void OnExitCoreCenter();
void OnExitWinMain();
void OnUninitCom();
void ClearDeadQueue();
}  // namespace Misc

}  // namespace Util
