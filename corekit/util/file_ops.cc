/*
 * Implements Windows-style file and folder operations with POSIX calls. Paths are converted to
 * UTF-8 first, and most operations end in Ok or Fail, which turn the outcome into 1 or 0 and leave
 * a Windows error code for GetLastError. Copying builds a complete temporary file and then renames
 * it into place; moving, renaming and the recycle bin share the same rename that refuses an
 * existing target. An errno value has to be saved before any clean-up call, since close and unlink
 * may overwrite it.
 */
#include "corekit/util/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "corekit/records/ids.h"
#include "corekit/util/folders.h"
#include "corekit/util/format.h"
#include "corekit/util/log_line.h"
#include "corekit/util/path.h"
#include "win/security.h"
#include "win/shell_folders.h"

namespace Kore {

namespace {

constexpr LPCWSTR kLogFile = u"UtilFileCommon";

std::string Native(const COVStringW& path) { return path.ToUtf8(); }

// The Windows error code of an errno value, for GetLastError.
DWORD WinErrorOf(int err) {
  // Several errno values share one Windows code, so the mapping cannot be reversed; a value not
  // listed, such as EINVAL or EIO, comes out as 31.
  switch (err) {
    case 0: return 0;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES: case EPERM: case EROFS: case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return 145;     // directory not empty
    case ENAMETOOLONG: return 206;  // file name too long
    case ENOSPC: return 112;        // disk full
    case EBUSY: case ETXTBSY: return 32;  // sharing violation
    case EXDEV: return 17;          // not the same device
    case ELOOP: return 1921;        // cannot be resolved
    default: return 31;             // device failure
  }
}

int Fail(int err) {
  SetLastError(WinErrorOf(err));
  return 0;
}

// Clears the last error, so a caller that looks at it after a success does not find the code of an
// earlier failure.
int Ok() {
  SetLastError(0);
  return 1;
}

// Conditions that may clear up by themselves within moments; SetFileTime repeats its calls for
// these and gives up at once for others.
bool Passing(int err) { return err == EINTR || err == EBUSY || err == ETXTBSY || err == EAGAIN; }

struct timespec ToTimespec(long long utcMs) {
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(utcMs / 1000);
  // The remainder below one second becomes nanoseconds: 1500 ms gives 1 s and 500 * 1000000 =
  // 500000000 ns.
  ts.tv_nsec = static_cast<long>((utcMs % 1000) * 1000000);
  return ts;
}

int SetWriteTime(int fd, long long utcMs) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  // UTIME_OMIT makes the kernel leave the access time as it is, so only the write time changes.
  times[0].tv_nsec = UTIME_OMIT;
  // Clamped in UTC as the time conversions clamp: going through the local file
  // time would move a time of the hour that a zone repeats when its summer
  // time ends to the other reading of that hour.
  times[1] = ToTimespec(ClampedUtc(utcMs));
  return futimens(fd, times);
}

bool FolderThere(const std::string& p) {
  struct stat st;
  if (stat(p.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // A path that may not be looked into counts as an existing folder, so the folder builder goes on
  // past it instead of failing there.
  return errno == EACCES;
}

// Deletes the entries of the open folder fd and, recursively, its folders;
// links are removed as entries and never followed.
void DeleteEntriesAt(int fd) {
  // closedir closes the descriptor that the DIR took over. Reading through a duplicate keeps fd
  // open for the calls relative to it and leaves closing it to the caller.
  int dirFd = dup(fd);
  if (dirFd < 0) return;
  DIR* dir = fdopendir(dirFd);
  if (!dir) {
    close(dirFd);
    return;
  }
  while (struct dirent* e = readdir(dir)) {
    const char* name = e->d_name;
    if (std::string(name) == "." || std::string(name) == "..") continue;
    struct stat st;
    // An entry that cannot be examined, opened or removed is skipped without a report. It keeps
    // its parent from being empty, so the failure shows in the final rmdir of
    // DeleteFolderRecursive.
    if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW matters although the entry was just seen to be a folder: if a link has taken
      // its place since, the open fails and the link's target is left alone.
      int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) continue;
      // Removing entries needs write and search permission on their folder, so both are added for
      // the owner first: mode 0555 becomes 0755.
      if (!(st.st_mode & S_IWUSR)) fchmod(child, (st.st_mode & 07777) | S_IWUSR | S_IXUSR);
      DeleteEntriesAt(child);
      close(child);
      unlinkat(fd, name, AT_REMOVEDIR);
    } else {
      unlinkat(fd, name, 0);  // a read-only file goes too: its mode does not guard its name
    }
  }
  closedir(dir);
}

std::string TempNameBeside(const std::string& dest) {
  std::string::size_type slash = dest.rfind('/');
  // The temporary file has to be in the target's own folder, because rename cannot cross file
  // systems. "/a/b.txt" gives "/a/.b.txt.copy.XXXXXX", "/b" gives "/.b.copy.XXXXXX" and a bare "b"
  // gives "./.b.copy.XXXXXX"; mkostemp later fills in the six X.
  std::string dir = slash == std::string::npos ? std::string(".") : dest.substr(0, slash == 0 ? 1 : slash);
  std::string base = slash == std::string::npos ? dest : dest.substr(slash + 1);
  return (dir == "/" ? std::string() : dir) + "/." + base + ".copy.XXXXXX";
}

// Moves src to dest only when dest does not exist.
int RenameNoReplace(const std::string& src, const std::string& dest) {
  if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These two errors mean that the flag or the call is not supported; any other, such as EEXIST or
  // EXDEV, is the real answer and stays in errno for the caller.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // The file system cannot refuse atomically: a hard link can.
  if (link(src.c_str(), dest.c_str()) != 0) return -1;
  // Until this call both names lead to the same file, so an interruption leaves an extra name and
  // loses no data. Folders cannot be hard-linked, so for them this way fails.
  unlink(src.c_str());
  return 0;
}

// Flushes the folder's entries, so that a rename made in it survives a crash. It is best effort: a
// failure to open or flush is not reported.
void SyncFolderOf(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

}  // namespace

int IsFileExist(const COVStringW& path) {
  if (path.IsEmpty()) return 0;
  struct stat st;
  if (stat(Native(path).c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : 1;
  // Being denied access does not show that the file is missing, so it is answered as existing.
  return errno == EACCES ? 1 : Fail(errno);
}

static int FolderTest(const COVStringW& path, bool deniedExists) {
  if (path.IsEmpty()) return 0;
  std::string p = Native(path);
  // With the trailing slash a plain file fails in stat with ENOTDIR, so the caller finds
  // ERROR_PATH_NOT_FOUND rather than a bare 0.
  if (p.back() != '/') p += '/';
  struct stat st;
  if (stat(p.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 1 : 0;
  if (deniedExists && errno == EACCES) return 1;
  return Fail(errno);
}

int IsFolder(const COVStringW& path) { return FolderTest(path, false); }
int IsFolderExist(const COVStringW& path) { return FolderTest(path, true); }

int GetFileSize(const COVStringW& path, int64_t& size) {
  struct stat st;
  if (path.IsEmpty() || stat(Native(path).c_str(), &st) != 0) {
    // The size is set to 0 on failure too, so the caller never reads a leftover value.
    size = 0;
    return path.IsEmpty() ? 0 : Fail(errno);
  }
  size = st.st_size;
  return Ok();
}

int GetFileInfo(const COVStringW& path, WinFileInfo& info) {
  const std::string p = Native(path);
  struct statx stx;
  bool found = false;
  if (!p.empty()) {
    if (statx(AT_FDCWD, p.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &stx) == 0) {
      found = true;
    } else {
      const int err = errno;
      internal::LogLine(false, 2, u"CorekitLog", kLogFile, __LINE__, u"Kore::GetFileInfo",
                        u"dwError = %d , strPath = %s ", static_cast<int>(WinErrorOf(err)), path.GetString());
      SetLastError(WinErrorOf(err));
    }
  }
  COVStringW name;
  GetFileNameWithoutSlash(path, name);
  // Nothing is written to info before this check, so a failed call leaves the caller's structure
  // as it was.
  if (!found || name.IsEmpty()) {
    OVAssert("FALSE", __FILE__, __LINE__);
    internal::LogLine(true, 1, u"CZ_Error", kLogFile, __LINE__, u"Kore::GetFileInfo",
                      u"获取文件信息失败,文件名:%s", path.GetString());
    return 0;
  }
  auto ms = [](const struct statx_timestamp& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
  };
  info.bFolder = S_ISDIR(stx.stx_mode) ? 1 : 0;
  info.bHidden = name[0] == u'.' ? 1 : 0;
  info.nSize = static_cast<int64_t>(stx.stx_size);
  info.ftModify = ms(stx.stx_mtime);
  // Not every file system records a creation time. The returned mask tells whether it was filled
  // in; otherwise the modification time stands in for it.
  info.ftCreate = (stx.stx_mask & STATX_BTIME) ? ms(stx.stx_btime) : info.ftModify;
  info.strPath = path;
  return Ok();
}

// Builds the missing folders from the root downwards. For "/a/b" the search starts behind the root
// slash, tries "/a/" and then "/a/b", and stops there; for "/a/b/" it stops at the final slash.
// Folders already made stay when a later one fails.
static int CreateFolderTreePlain(const COVStringW& path) {
  if (path.IsEmpty()) return 0;
  const std::string p = Native(path);
  if (FolderThere(p)) return Ok();
  if (p[0] != '/') return Fail(ENOENT);  // only absolute paths are built
  std::string::size_type at = 1;
  for (;;) {
    std::string::size_type slash = p.find('/', at);
    const std::string prefix = slash == std::string::npos ? p : p.substr(0, slash + 1);
    // EEXIST is accepted because another thread or process may create the same folder between the
    // test and mkdir.
    if (!FolderThere(prefix) && mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return Fail(errno);
    if (slash == std::string::npos || slash == p.size() - 1) break;
    at = slash + 1;
  }
  // Something that is not a folder may stand where the folder should be.
  return FolderThere(p) ? Ok() : Fail(EEXIST);
}

int CreateFolder(const COVStringW& path) { return CreateFolderTreePlain(path); }

// Creates the file, or empties an existing one. A time of 0 means that no time is to be set; when
// setting a time fails, the call fails but the file remains.
int CreateFileW(const COVStringW& path, const long long& utcMs) {
  if (IsPathValid(path) != 0) return Fail(EINVAL);
  int fd = open(Native(path).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return Fail(errno);
  int ok = 1, err = 0;
  if (utcMs != 0 && SetWriteTime(fd, utcMs) != 0) {
    ok = 0;  // the time asked for was not set: the call failed
    err = errno;
  }
  close(fd);
  return ok ? Ok() : Fail(err);
}

// Copies a regular file with its permissions and times. The target name changes only in the final
// rename, so a failed or interrupted copy leaves an existing target intact.
int CopyFileW(const COVStringW& src, const COVStringW& dest, int overwrite) {
  const std::string s = Native(src), d = Native(dest);
  if (s.empty() || d.empty()) return Fail(ENOENT);
  int in = open(s.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (in < 0) return Fail(errno);
  struct stat st;
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    return Fail(EACCES);
  }
  struct stat dst;
  // lstat looks at the name itself, so a link at the target is not followed; the rename below
  // replaces the link and not the file it points to.
  if (lstat(d.c_str(), &dst) == 0) {
    // rename would replace a read-only file, since it needs permission on the folder alone, so
    // that refusal has to be made here.
    if (!overwrite || !(dst.st_mode & S_IWUSR) || S_ISDIR(dst.st_mode)) {
      close(in);
      return Fail(overwrite ? EACCES : EEXIST);
    }
  }
  std::string tmp = TempNameBeside(d);
  int out = mkostemp(&tmp[0], O_CLOEXEC);
  if (out < 0) {
    int err = errno;
    close(in);
    return Fail(err);
  }
  bool ok = true;
  int err = 0;
  char buf[65536];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      err = errno;
      break;
    }
    if (n == 0) break;
    // write may accept fewer bytes than offered: if 40000 of 65536 are taken, the next round
    // offers the remaining 25536 from that offset.
    for (ssize_t off = 0; off < n;) {
      ssize_t w = write(out, buf + off, static_cast<size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        ok = false;
        err = errno;
        break;
      }
      off += w;
    }
    if (!ok) break;
  }
  close(in);
  if (ok) {
    // mkostemp creates the file with mode 0600, so the source's mode has to be copied. Times come
    // after the last write, which would otherwise renew the modification time.
    fchmod(out, st.st_mode & 07777);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out, times);
  }
  // Some file systems report a failed write only at close, so its result counts; an earlier error
  // is kept in preference.
  if (close(out) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok) {
    // The target may have appeared since the test above. Without overwrite the rename itself
    // refuses it, so the late arrival is not lost.
    int r = overwrite ? rename(tmp.c_str(), d.c_str()) : RenameNoReplace(tmp, d);
    if (r != 0) {
      ok = false;
      err = errno;
    }
  }
  if (!ok) {
    unlink(tmp.c_str());
    return Fail(err);
  }
  return Ok();
}

int MoveFileW(const COVStringW& src, const COVStringW& dest, uint32_t flags) {
  const std::string s = Native(src), d = Native(dest);
  if (s.empty() || d.empty()) return Fail(ENOENT);
  const bool replace = (flags & kMoveFileReplaceExisting) != 0;
  int r = replace ? rename(s.c_str(), d.c_str()) : RenameNoReplace(s, d);
  if (r != 0) {
    int err = errno;
    struct stat st;
    // A rename cannot cross file systems. With permission to copy, a regular file is copied and
    // then removed; folders and links fail with the original error.
    if (err == EXDEV && (flags & kMoveFileCopyAllowed) && lstat(s.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      // CopyFileW has already set the last error, so it is passed on unchanged.
      if (!CopyFileW(src, dest, replace ? 1 : 0)) return 0;
      // If the source cannot be removed, the call fails although the complete copy stays at the
      // target.
      if (unlink(s.c_str()) != 0) return Fail(errno);
    } else {
      return Fail(err);
    }
  }
  if (flags & kMoveFileWriteThrough) SyncFolderOf(d);
  return Ok();
}

int RenameFile(const COVStringW& src, const COVStringW& dest) {
  // Neither replacing nor copying is allowed here: an existing target gives ERROR_ALREADY_EXISTS
  // and a target on another file system gives 17.
  return MoveFileW(src, dest, kMoveFileWriteThrough);
}

int DeleteFileW(const COVStringW& path) {
  const std::string p = Native(path);
  struct stat st;
  if (p.empty() || lstat(p.c_str(), &st) != 0) return Fail(p.empty() ? ENOENT : errno);
  if (S_ISDIR(st.st_mode)) return Fail(EACCES);
  // unlink checks the permissions of the folder and not of the file, so the Windows rule that a
  // read-only file cannot be deleted is enforced here. A link is removed as a link.
  if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return Fail(EACCES);  // read-only
  return unlink(p.c_str()) == 0 ? Ok() : Fail(errno);
}

int DeleteFolder(const COVStringW& path) {
  const std::string p = Native(path);
  if (p.empty()) return Fail(ENOENT);
  // rmdir removes just an empty folder; one with contents fails with 145.
  return rmdir(p.c_str()) == 0 ? Ok() : Fail(errno);
}

int DeleteFolderRecursive(const COVStringW& path) {
  const std::string p = Native(path);
  if (p.empty()) return Fail(ENOENT);
  // O_NOFOLLOW: a link named as the folder is refused, its target untouched.
  int fd = open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  struct stat st;
  if (fstat(fd, &st) == 0 && !(st.st_mode & S_IWUSR)) fchmod(fd, (st.st_mode & 07777) | S_IWUSR | S_IXUSR);
  DeleteEntriesAt(fd);
  close(fd);
  // The emptying reports nothing, so this result decides: anything that could not be deleted makes
  // rmdir fail, while what was deleted stays gone.
  return rmdir(p.c_str()) == 0 ? Ok() : Fail(errno);
}

// Moves a file or folder into the user's trash folder, with an info file that records its original
// path and deletion time. An item on another file system is not copied: the rename fails and it
// stays in place.
int DeleteFileToRecycleBin(const COVStringW& path) {
  std::string p = Native(path);
  int ret = -1;
  struct stat st;
  if (!p.empty() && lstat(p.c_str(), &st) == 0) {
    if (p[0] != '/') {
      char cwd[4096];
      // The info file must name the original place independently of the current folder, so a
      // relative path is made absolute.
      if (getcwd(cwd, sizeof cwd)) p = std::string(cwd) + "/" + p;
    }
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const std::string trash = SpecialFolderPath(CSIDL_LOCAL_APPDATA) + "/Trash";
    const std::string files = trash + "/files", info = trash + "/info";
    if (CreateFolderTreePlain(COVStringW(UTF8, files.c_str())) &&
        CreateFolderTreePlain(COVStringW(UTF8, info.c_str()))) {
      const std::string base = p.substr(p.rfind('/') + 1);
      COVStringW encoded;
      UrlEncode(COVStringW(UTF8, p.c_str()), encoded);
      char when[32];
      time_t now = time(nullptr);
      struct tm tmv;
      localtime_r(&now, &tmv);
      strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &tmv);
      const std::string body = "[Trash Info]\nPath=" + encoded.ToUtf8() + "\nDeletionDate=" + when + "\n";
      for (int n = 0; n < 1000 && ret != 0; ++n) {
        // Names are tried in turn until one is free in both folders: "a.txt", "a.txt.1", "a.txt.2"
        // and so on, up to 1000 attempts.
        const std::string name = n == 0 ? base : base + "." + std::to_string(n);
        const std::string infoPath = info + "/" + name + ".trashinfo";
        // O_EXCL reserves the name: of two deletions that want the same one, a single one creates
        // the info file and the other goes on to the next number.
        int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
          if (errno == EEXIST) continue;
          ret = errno;
          break;
        }
        bool written = write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
        written = close(fd) == 0 && written;
        if (written && RenameNoReplace(p, files + "/" + name) == 0) {
          ret = 0;
        } else {
          // The error is saved before unlink can change errno. EEXIST means that the files folder
          // holds this name without an info file, so the next number is tried; other errors end
          // the search.
          ret = errno ? errno : EIO;
          unlink(infoPath.c_str());
          if (ret != EEXIST) break;
        }
      }
    } else {
      ret = EACCES;
    }
  } else {
    ret = p.empty() ? ENOENT : errno;
  }
  internal::LogLine(true, 1, u"CorekitLog", kLogFile, __LINE__, u"Kore::DeleteFileToRecycleBin",
                    u"DeleteFileToRecycleBin (%s), ret(%d)", path.GetString(), ret);
  return ret == 0 ? Ok() : Fail(ret);
}

int SetFileTime(const COVStringW& path, const long long& utcMs) {
  const std::string p = Native(path);
  if (p.empty()) return Fail(ENOENT);
  int fd = -1;
  for (int attempt = 0; attempt < 6; ++attempt) {
    // O_NONBLOCK keeps the open from hanging on a pipe that has no reader.
    fd = open(p.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0 || !Passing(errno)) break;
    // There is no pause after the last attempt, so the waiting adds up to 5 * 200 ms = 1 s at most
    // and errno still belongs to the failed open.
    if (attempt < 5) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (fd < 0) return Fail(errno);
  int rc = -1, err = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    rc = SetWriteTime(fd, utcMs);
    if (rc == 0) break;
    err = errno;
    if (!Passing(err)) break;
    if (attempt < 4) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  close(fd);
  return rc == 0 ? Ok() : Fail(err);
}

int GetFileOpLastErrorToDiskCode(const COVStringW& path, uint32_t winError) {
  internal::LogLine(false, 1, u"CorekitLog", kLogFile, __LINE__, u"Kore::GetFileOpLastErrorToDiskCode",
                    u"GetLastErrorToDiskCode: %u", winError);
  switch (winError) {
    // The path's length picks the code: 254 characters give 510012, 255 give 510019. Errors
    // without a case, ERROR_FILE_NOT_FOUND among them, share the default.
    case ERROR_PATH_NOT_FOUND: return path.GetLength() < 255 ? 510012 : 510019;
    case ERROR_ACCESS_DENIED: return 510023;
    case ERROR_ALREADY_EXISTS: return 510014;
    default: return 510048;
  }
}

void CopyToTempDirIfOfficeFile(const COVStringW& src, COVStringW& copyPath) {
  if (GetFileKind(src) == 1) {
    // A fresh folder for each copy lets it keep the original file name without meeting an earlier
    // copy of the same name.
    const COVStringW folder = GetCirrolaSaveFileTempDir() + u"/" + GetUniqueId();
    CreateFolder(folder);
    COVStringW name;
    GetFileName(src, name);
    copyPath = folder + u"/" + name;
    CopyFileW(src, copyPath, 1);
  }
  // Checks the outcome of the copy by looking for the file; when it is missing, the caller gets
  // the source path and can still go on.
  if (copyPath.IsEmpty() || !IsFileExist(copyPath)) copyPath = src;
}

// Builds a security descriptor that admits the current logon session and stores it in descriptor.
// It is written on success alone and is not freed here.
int GetLogonSessionOnlyDACL(void** descriptor) {
  if (!descriptor) return 0;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return 0;
  DWORD needed = 0;
  // The first call is made without a buffer to learn the size needed.
  GetTokenInformation(token, TokenGroups, nullptr, 0, &needed);
  // Elements of 8 bytes give the structure its alignment, and the count is rounded up: 20 bytes
  // need (20 + 7) / 8 = 3 elements.
  std::vector<uint64_t> buffer((needed + sizeof(uint64_t) - 1) / sizeof(uint64_t));
  const bool haveGroups =
      needed && GetTokenInformation(token, TokenGroups, buffer.data(), needed, &needed);
  CloseHandle(token);
  if (!haveGroups) return 0;
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
  // Points into buffer and not to a copy, so buffer has to live until the identifier has been
  // turned into text.
  PSID logon = nullptr;
  for (DWORD i = 0; i < groups->GroupCount && !logon; ++i) {
    // The constant has more than one bit set, so the masked value is compared with the whole
    // constant; a nonzero test would also accept a group with just one of them.
    if ((groups->Groups[i].Attributes & SE_GROUP_LOGON_ID) == SE_GROUP_LOGON_ID) logon = groups->Groups[i].Sid;
  }
  LPWSTR sidText = nullptr;
  if (!logon || !ConvertSidToStringSidW(logon, &sidText)) return 0;
  COVStringW text;
  // A single entry allows full access to the session's identifier and is inherited by contained
  // files and folders; with no other entry in the list, other identities get no access from it.
  text.Format(u"D:(A;OICI;GA;;;%s)", sidText);
  LocalFree(sidText);
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, &sd, nullptr)) return 0;
  *descriptor = sd;
  return 1;
}

}  // namespace Kore
