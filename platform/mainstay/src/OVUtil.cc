/*
 * Finds files beside the program, loads component libraries and keeps the ids of two threads.
 * CreateObjectFromDllFile builds on the path helpers: a bare file name is taken from the
 * executable's folder, then the library's class factory makes the object. The thread ids are
 * atomics, so one thread may read them while another sets them.
 */
#include "mainstay/OVUtil.h"

#include <atomic>

#include "mainstay/OVCore.h"
#include "mainstay/OVLog.h"
#include "mainstay/OVTimer.h"

namespace {
std::atomic<DWORD> g_mainThreadId{0};
std::atomic<DWORD> g_logicThreadId{0};
}  // namespace

namespace Util {

namespace Sys {

COVStringW GetExeDir() {
  WCHAR buf[4096];
  DWORD n = GetModuleFileNameW(nullptr, buf, 4096);
  // A result of 4096 means the path may have been cut, so it counts as failure.
  if (n == 0 || n >= 4096) return COVStringW();
  COVStringW path(buf, static_cast<int>(n));
  int slash = path.ReverseFind(u'/');
  // The slash is kept, so /opt/c/bin/czlogin gives /opt/c/bin/ and a file name can follow
  // directly.
  return slash < 0 ? COVStringW() : path.Left(slash + 1);
}

HMODULE SafeLoadLibrary(LPCWSTR fullPath) {
  if (!fullPath || fullPath[0] != u'/') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadLibraryW(fullPath);
}

}  // namespace Sys

namespace FS {

// Trailing slashes go first, so /a/b/ and /a/b both give /a/, while the root stays the root.
COVStringW GetParentDir(const COVStringW& path) {
  COVStringW p = path;
  while (p.GetLength() > 1 && p[p.GetLength() - 1] == u'/') p = p.Left(p.GetLength() - 1);
  int slash = p.ReverseFind(u'/');
  if (slash < 0) return COVStringW();
  return p.Left(slash + 1);
}

}  // namespace FS

namespace Com {

HRESULT CreateObjectFromDllFile(LPCWSTR dllFile, REFCLSID clsid, IUnknown* outer, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!dllFile || !*dllFile) return CO_E_DLLNOTFOUND;
  COVStringW path = dllFile;
  if (path.Find(u'/') < 0) path = Sys::GetExeDir() + path;
  HMODULE lib = Sys::SafeLoadLibrary(path);
  if (!lib) return CO_E_DLLNOTFOUND;
  // The library stays loaded: its objects may outlive this call.
  auto getClassObject = reinterpret_cast<PFN_DllGetClassObject>(GetProcAddress(lib, "DllGetClassObject"));
  if (!getClassObject) return CO_E_ERRORINDLL;
  IClassFactory* factory = nullptr;
  HRESULT hr = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  if (!factory) return E_FAIL;
  hr = factory->CreateInstance(outer, iid, ppv);
  factory->Release();
  return hr;
}

COVStringW GetPlatformCoreLibrary() {
  WCHAR buf[4096];
  // The core file is sought beside the module that holds GetPlatformCore, which need not be the
  // executable.
  HMODULE self = ModuleFromAddress(reinterpret_cast<const void*>(&Util::Core::GetPlatformCore));
  DWORD n = self ? GetModuleFileNameW(self, buf, 4096) : 0;
  if (n == 0 || n >= 4096) return COVStringW();
  return FS::GetParentDir(COVStringW(buf, static_cast<int>(n))) + u"libmainstay_core.so";
}

}  // namespace Com

namespace Misc {

void SetMainAndLogicThreadId(DWORD mainThreadId, DWORD logicThreadId) {
  g_mainThreadId = mainThreadId;
  g_logicThreadId = logicThreadId;
}

DWORD GetMainThreadId() { return g_mainThreadId; }

DWORD GetLogicThreadId() {
  // Zero means that no logic thread was named, so the main thread's id stands in.
  DWORD logic = g_logicThreadId;
  return logic ? logic : g_mainThreadId.load();
}

void OnExitCoreCenter() { OVLog::FlushLog(); }

void OnExitWinMain() { OVTimer::EraseAllOfCurrentThread(); }

void OnUninitCom() {}

void ClearDeadQueue() {
  OVTimer::EraseCallsOfEndedThreads();
  OVLog::FlushLog();
}

}  // namespace Misc

}  // namespace Util
