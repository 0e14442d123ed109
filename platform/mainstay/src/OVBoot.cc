/*
 * Brings the platform up from a package folder. InitPlatform checks and stores the folder; the
 * Boot steps then read it back to mount the named roots, pick the language folder and register the
 * event service with the core. InitPlatform therefore has to come first: without a stored package
 * each Boot step returns 0. A mutex guards the folder text, and the current LCID is atomic.
 */
#include "mainstay/OVBoot.h"

#include <sys/stat.h>

#include <atomic>
#include <mutex>

#include "mainstay/OVAppService.h"
#include "mainstay/OVCore.h"
#include "mainstay/OVFile.h"
#include "mainstay/OVI18N.h"
#include "mainstay/OVLog.h"
#include "win/registry.h"
#include "win/utf.h"

namespace {

std::mutex g_mutex;
std::string g_package;  // the package folder, without a trailing "/"
std::atomic<DWORD> g_lcid{OVI18N::kDefaultLCID};

bool IsFolder(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The package's named roots and their folders below the package.
const struct {
  const char16_t* root;
  const char* folder;
} kRoots[] = {
    {u"platform:", ""},
    {u"platformconfig:", "/config"},
    {u"platformxtml:", "/xtml"},
    {u"platformtheme:", "/theme"},
    {u"platformi18n:", "/i18n"},
};

}  // namespace

namespace OVI18N {

DWORD GetLCID() { return g_lcid; }
void SetLCID(DWORD lcid) { g_lcid = lcid; }

// Returns 0, meaning no usable setting, when the key or value is missing or the value is not a
// REG_DWORD of full size.
DWORD GetLCIDSetting() {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Orvane\\Mainstay\\I18N", 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return 0;
  }
  DWORD type = 0, value = 0, size = sizeof value;
  LONG rc = RegQueryValueExW(key, u"LCID", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value ? value : 0;
}

}  // namespace OVI18N

namespace NLS {
DWORD GetLCID() { return OVI18N::GetLCID(); }
}  // namespace NLS

namespace Util {

namespace CoreCenter {

int InitPlatform(LPCWSTR packagePath) {
  // A null path becomes the empty text and fails the check below. Trailing slashes go, so
  // "/opt/app//" becomes "/opt/app", but a lone "/" is kept.
  std::string p = packagePath ? Utf16ToUtf8(packagePath) : std::string();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  bool ok = !p.empty() && p[0] == '/' && IsFolder(p);
  std::lock_guard<std::mutex> l(g_mutex);
  // A failed call leaves no package in force.
  g_package = ok ? p : std::string();
  return ok ? 1 : 0;
}

std::string GetPlatformPath() {
  std::lock_guard<std::mutex> l(g_mutex);
  return g_package;
}

}  // namespace CoreCenter

namespace Boot {

int InitPlatformFileSystem() {
  std::string package = CoreCenter::GetPlatformPath();
  // Without a package no root stays mounted (an empty folder unmounts).
  for (const auto& r : kRoots) ::FS::MountRoot(r.root, package.empty() ? std::string() : package + r.folder);
  return package.empty() ? 0 : 1;
}

int InitPlatformI18NConfig() {
  std::string package = CoreCenter::GetPlatformPath();
  if (package.empty()) return 0;
  auto folderOf = [&](DWORD lcid) { return package + "/i18n/" + std::to_string(lcid); };
  DWORD lcid = OVI18N::GetLCIDSetting();
  // A setting without a folder in the package falls back to the default: for the package
  // "/opt/app" the setting 1033 needs "/opt/app/i18n/1033".
  if (lcid == 0 || !IsFolder(folderOf(lcid))) lcid = OVI18N::kDefaultLCID;
  OVI18N::SetLCID(lcid);
  if (!IsFolder(folderOf(lcid))) return 0;
  OVSetTextFolder(folderOf(lcid));
  return 1;
}

int InitPlatformCoreConfig() {
  if (CoreCenter::GetPlatformPath().empty()) return 0;
  IOVCore* core = nullptr;
  if (FAILED(Core::GetPlatformCore(&core)) || !core) return 0;
  int ok = 1;
  IUnknown* existing = nullptr;
  // A service that is already registered is left alone, so a second call does not replace it and
  // lose its listeners.
  if (SUCCEEDED(core->GetService(SID_OVAppService, IID_IUnknown, reinterpret_cast<void**>(&existing)))) {
    existing->Release();
  } else {
    IOVAppService* app = nullptr;
    if (SUCCEEDED(Core::CreateAppService(&app)) && app) {
      core->RegisterService(SID_OVAppService, app);
      // The core took its own reference in RegisterService, so the creation reference is dropped
      // here.
      app->Release();
    } else {
      ok = 0;
    }
  }
  core->Release();
  return ok;
}

}  // namespace Boot

}  // namespace Util
