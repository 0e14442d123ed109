/*
 * Maps the module calls onto the dynamic loader, with the dlopen handle itself serving as the
 * HMODULE. LoadLibraryW takes a loader reference that FreeLibrary gives back; a handle from
 * ModuleFromAddress, or from GetModuleHandleW with a name, carries none and must not be freed.
 * Paths cross between UTF-16 and UTF-8 at this boundary.
 */
#include "win/module.h"

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <unistd.h>

#include <string>

#include "win/utf.h"

HMODULE LoadLibraryW(LPCWSTR path) {
  if (!path || !*path) { SetLastError(ERROR_INVALID_PARAMETER); return nullptr; }
  void* h = dlopen(Utf16ToUtf8(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) { SetLastError(ERROR_MOD_NOT_FOUND); return nullptr; }
  return static_cast<HMODULE>(h);
}

HMODULE GetModuleHandleW(LPCWSTR path) {
  if (!path) return static_cast<HMODULE>(dlopen(nullptr, RTLD_NOW));
  if (!*path) { SetLastError(ERROR_MOD_NOT_FOUND); return nullptr; }
  void* h = dlopen(Utf16ToUtf8(path).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!h) { SetLastError(ERROR_MOD_NOT_FOUND); return nullptr; }
  dlclose(h);  // RTLD_NOLOAD took a reference; a module handle takes none
  return static_cast<HMODULE>(h);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  if (!module || !name) { SetLastError(ERROR_INVALID_PARAMETER); return nullptr; }
  void* p = dlsym(module, name);
  if (!p) { SetLastError(ERROR_PROC_NOT_FOUND); return nullptr; }
  return reinterpret_cast<FARPROC>(p);
}

BOOL FreeLibrary(HMODULE module) {
  if (!module) { SetLastError(ERROR_INVALID_HANDLE); return FALSE; }
  return dlclose(module) == 0 ? TRUE : FALSE;
}

HMODULE ModuleFromAddress(const void* address) {
  Dl_info info;
  if (!dladdr(address, &info) || !info.dli_fname) return nullptr;
  // RTLD_NOLOAD finds the handle of an object already in memory and never loads one, so the
  // reference can be dropped at once.
  void* h = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  if (!h) return nullptr;
  dlclose(h);
  return static_cast<HMODULE>(h);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buf, DWORD cch) {
  if (!buf || cch == 0) { SetLastError(ERROR_INSUFFICIENT_BUFFER); return 0; }
  std::string path;
  if (!module || module == static_cast<HMODULE>(dlopen(nullptr, RTLD_NOW | RTLD_NOLOAD))) {
    char tmp[PATH_MAX];
    // readlink writes no terminator, so the path is built from the returned count.
    ssize_t n = readlink("/proc/self/exe", tmp, sizeof tmp - 1);
    if (n <= 0) { SetLastError(ERROR_FILE_NOT_FOUND); return 0; }
    path.assign(tmp, static_cast<size_t>(n));
  } else {
    // The path the library was loaded from, as the link map records it.
    struct link_map* lm = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &lm) == 0 && lm && lm->l_name) path = lm->l_name;
    if (path.empty()) { SetLastError(ERROR_MOD_NOT_FOUND); return 0; }
    if (path[0] != '/') {
      char cwd[PATH_MAX];
      if (getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
    }
  }
  std::u16string w = Utf8ToUtf16(path);
  // The terminator needs room too: a 5-unit path with cch 5 yields 4 units, a zero and the return
  // value 5, while cch 6 yields the whole path and 5. The last error tells the two apart.
  if (w.size() + 1 > cch) {
    std::copy(w.begin(), w.begin() + (cch - 1), buf);
    buf[cch - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return cch;
  }
  std::copy(w.begin(), w.end(), buf);
  buf[w.size()] = 0;
  return static_cast<DWORD>(w.size());
}
