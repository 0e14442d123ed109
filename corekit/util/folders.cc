/*
 * Builds the paths of the client's own folders from three sources: the shell's special folders,
 * the path of the running module and TMPDIR. GetAppdataDir is the base of the user, cache and
 * backup folders, and falls back to GetProgramDir, which is worked out from GetBinDir. The
 * temporary and cache folders are worked out once and kept in two globals, where a non-empty text
 * means the work is done.
 */
#include "corekit/util/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "corekit/account/contact.h"
#include "corekit/util/file_ops.h"
#include "corekit/util/path.h"
#include "win/module.h"
#include "win/shell_folders.h"

namespace Kore {

namespace {

// Not recursive: GetCirrolaCachePath holds it while it calls GetAppdataDir, so GetAppdataDir and
// what it calls must not take this lock.
std::mutex g_cacheLock;
COVStringW g_tempDir;   // guarded by g_cacheLock
COVStringW g_cachePath; // guarded by g_cacheLock

COVStringW Wide(const std::string& s) { return COVStringW(UTF8, s.c_str(), static_cast<int>(s.size())); }

// A private folder: made with mode 0700 when missing, then it must be a
// real folder (not a link) owned by this user.
bool PrivateFolder(const std::string& p) {
  // An entry that already exists passes this step only; the checks below decide whether it is a
  // folder of this user.
  if (mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  // lstat does not follow a link, so a link to a folder fails S_ISDIR.
  if (lstat(p.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

}  // namespace

COVStringW GetAppdataPath() {
  const std::string p = SpecialFolderPath(CSIDL_APPDATA);
  if (p.empty()) return COVStringW();
  CreateFolder(Wide(p));  // the shell creates it when missing
  COVStringW w = Wide(p);
  if (w[w.GetLength() - 1] != u'/') w += u'/';
  return w;
}

COVStringW GetAppdataDir() {
  COVStringW base = GetAppdataPath();
  if (base.IsEmpty()) return GetProgramDir();
  COVStringW dir = base;
  dir.AppendFormat(u"Orvane/%s/", u"CirrolaDisk");
  if (!IsFolderExist(dir) && !CreateFolder(dir)) return GetProgramDir();
  return dir;
}

COVStringW GetBinDir() {
  WCHAR buf[4096];
  DWORD n = GetModuleFileNameW(nullptr, buf, 4096);
  // A result equal to the buffer size means the path was cut short, so it counts as a failure.
  if (n == 0 || n >= 4096) return COVStringW();
  COVStringW path(buf, static_cast<int>(n));
  int slash = path.ReverseFind(u'/');
  if (slash < 0) return COVStringW();
  return path.Left(slash + 1);
}

COVStringW GetProgramDir() {
  COVStringW bin = GetBinDir();
  if (bin.IsEmpty()) return bin;
  if (bin == u"/") return bin;
  // The trailing slash goes first, or ReverseFind would find it again: "/opt/app/bin/" becomes
  // "/opt/app/bin" and then "/opt/app/".
  COVStringW up = bin.Left(bin.GetLength() - 1);
  int slash = up.ReverseFind(u'/');
  if (slash < 0) return COVStringW();
  return up.Left(slash + 1);
}

COVStringW GetMiscDir() {
  COVStringW p = GetProgramDir();
  // An empty base stays empty; adding the name would make a relative path.
  return p.IsEmpty() ? p : p + u"Misc/";
}

COVStringW GetResDir() {
  COVStringW p = GetProgramDir();
  return p.IsEmpty() ? p : p + u"Resource/";
}

COVStringW GetDesktopDir() {
  COVStringW d = Wide(SpecialFolderPath(CSIDL_DESKTOPDIRECTORY));
  while (d.GetLength() > 1 && d[d.GetLength() - 1] == u'/') d = d.Left(d.GetLength() - 1);
  return d;
}

COVStringW GetSelfDataDir() {
  COVStringW dir = GetAppdataDir();
  dir.AppendFormat(u"%llu/", static_cast<unsigned long long>(Contact::GetSelfUin()));
  if (!IsFolderExist(dir)) CreateFolder(dir);
  return dir;
}

COVStringW GetTempDir() {
  std::lock_guard<std::mutex> hold(g_cacheLock);
  if (!g_tempDir.IsEmpty()) return g_tempDir;
  const char* env = std::getenv("TMPDIR");
  // A TMPDIR that is unset, empty or relative is passed over for /tmp.
  std::string base = env && *env == '/' ? env : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string dir = (base == "/" ? "" : base) + "/CirrolaDisk";
  if (!PrivateFolder(dir)) {
    const std::string own = dir + "-" + std::to_string(geteuid());
    if (PrivateFolder(own)) {
      dir = own;
    } else {
      // Both names are taken by someone else: a folder made here under a
      // new name (mode 0700) is this user's, whoever can write beside it.
      std::string fresh = own + "-XXXXXX";
      if (mkdtemp(&fresh[0])) dir = fresh;
    }
  }
  g_tempDir = Wide(dir);
  return g_tempDir;
}

COVStringW GetCirrolaCachePath() {
  std::lock_guard<std::mutex> hold(g_cacheLock);
  if (!g_cachePath.IsEmpty()) return g_cachePath;
  COVStringW p;
  CombinePath(GetAppdataDir(), u"Cache", p);
  if (!IsFolderExist(p)) CreateFolder(p);
  g_cachePath = p;
  return g_cachePath;
}

COVStringW GetCirrolaBackupFileTempDir() {
  COVStringW p = GetAppdataDir() + u".backupfile";
  if (!IsFolderExist(p)) mkdir(p.ToUtf8().c_str(), 0777);
  return p;
}

COVStringW GetCirrolaOpenFileTempDir() { return GetTempDir() + u"/orvane_cirrola_open_file_temp"; }
COVStringW GetCirrolaSaveFileTempDir() { return GetTempDir() + u"/orvane_cirrola_save_file_temp"; }

}  // namespace Kore
