/*
 * Maps virtual paths such as "Data:\a.txt" to POSIX paths and does file work on them. MountRoot
 * and AddFileSystem fill a process-wide table of root names guarded by g_rootsMutex, and a root
 * must be in it before a path below it resolves. Resolve looks up the text up to the colon and
 * joins the rest to that root's folder; the FS calls then pass the result to stat, mkdir or open.
 * CreateFileW wraps the opened descriptor in a reference-counted File. "OSRoot:" is built in,
 * needs no entry and takes an absolute path as it stands.
 */
#include "mainstay/OVFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "win/utf.h"

const IID IID_IOVFile = {0x6C1E0A31, 0x7E2B, 0x4E55, {0x9F, 0x0B, 0x2F, 0x5A, 0x3C, 0x1D, 0x7B, 0x20}};

namespace {

struct Root {
  std::string path;  // the folder, or the registry file
  DWORD kind;
  bool readOnly;
};

std::mutex g_rootsMutex;
// Allocated once and never freed, so the table still works while other static objects are
// destroyed at exit. Callers hold g_rootsMutex.
std::map<std::u16string, Root>& Roots() {
  static auto* m = new std::map<std::u16string, Root>();
  return *m;
}

// Makes one level after another: "/a/b" gives mkdir "/a", then "/a/b". Starting at 1 skips the
// empty name before a leading slash. EEXIST is accepted whatever the existing entry is, so the
// final stat decides whether p really is a folder.
bool MakeDirs(const std::string& p) {
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i == p.size() || p[i] == '/') {
      std::string dir = p.substr(0, i);
      if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A root name: at least one character before its one ':' at the end, no "/"
// or "\".
bool ValidRootName(const std::u16string& n) {
  if (n.size() < 2 || n.back() != u':') return false;
  for (size_t i = 0; i + 1 < n.size(); ++i) {
    if (n[i] == u':' || n[i] == u'/' || n[i] == u'\\') return false;
  }
  return true;
}

// The POSIX path of a virtual path and whether its file system is read-only.
bool Resolve(LPCWSTR vpath, std::string* out, bool* readOnly) {
  if (!vpath || !out) return false;
  std::u16string v = vpath;
  size_t colon = v.find(u':');
  if (colon == std::u16string::npos) return false;
  std::u16string root = v.substr(0, colon + 1);
  std::string rest = Utf16ToUtf8(v.substr(colon + 1));
  if (readOnly) *readOnly = false;
  if (root == u"OSRoot:") {
    if (rest.empty() || rest[0] != '/') return false;
    *out = rest;
    return true;
  }
  // The entry is copied out so that the lock is held only for the lookup and a remount cannot
  // change the values halfway through.
  Root r;
  {
    std::lock_guard<std::mutex> l(g_rootsMutex);
    auto it = Roots().find(root);
    if (it == Roots().end()) return false;
    r = it->second;
  }
  if (readOnly) *readOnly = r.readOnly;
  if (r.kind == FS::OVFS_REGISTRY_FILE) {
    // The bare name is the file; nothing lies below it.
    if (!rest.empty()) return false;
    *out = r.path;
    return true;
  }
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  // No level may leave the root.
  size_t i = 0;
  // Each level is compared whole, after backslashes have become slashes: "a/../b" is refused,
  // while "a/..b" passes because that level has three characters.
  while (i <= rest.size()) {
    size_t j = rest.find('/', i);
    if (j == std::string::npos) j = rest.size();
    if (rest.compare(i, j - i, "..") == 0 && j - i == 2) return false;
    i = j + 1;
  }
  while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  *out = r.path + "/" + rest;
  return true;
}

HRESULT FromErrno(int e) {
  switch (e) {
    case ENOENT: return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case EACCES:
    case EPERM: return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    default: return E_FAIL;
  }
}

// Owns fd_ and closes it when the last reference goes. The count starts at one, which is the
// reference CreateFileW hands to its caller.
class File : public IOVFile {
 public:
  explicit File(int fd) : fd_(fd) {}
  virtual ~File() { close(fd_); }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IOVFile) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG r = --refs_;
    if (!r) delete this;
    return r;
  }
  // One read may return fewer bytes than asked for; the end of the file is S_OK with *read set to
  // 0. A call interrupted by a signal is repeated.
  HRESULT Read(void* buffer, UINT size, UINT* read) override {
    if (!buffer && size) return E_POINTER;
    ssize_t n;
    do n = ::read(fd_, buffer, size); while (n < 0 && errno == EINTR);
    if (n < 0) return FromErrno(errno);
    if (read) *read = static_cast<UINT>(n);
    return S_OK;
  }
  // Loops because write may take only part of the buffer. On failure *written tells how many bytes
  // had already gone out.
  HRESULT Write(const void* buffer, UINT size, UINT* written) override {
    if (!buffer && size) return E_POINTER;
    size_t off = 0;
    while (off < size) {
      ssize_t n = ::write(fd_, static_cast<const char*>(buffer) + off, size - off);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (written) *written = static_cast<UINT>(off);
        return FromErrno(errno);
      }
      off += static_cast<size_t>(n);
    }
    if (written) *written = size;
    return S_OK;
  }
  HRESULT Seek(LONGLONG offset, int origin, ULONGLONG* position) override {
    // 1 counts from the current position, 2 from the end, and any other origin from the start.
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    off_t p = lseek(fd_, offset, whence);
    if (p < 0) return E_INVALIDARG;
    if (position) *position = static_cast<ULONGLONG>(p);
    return S_OK;
  }
  HRESULT GetSize(ULONGLONG* size) override {
    struct stat st;
    if (!size) return E_POINTER;
    if (fstat(fd_, &st) != 0) return FromErrno(errno);
    *size = static_cast<ULONGLONG>(st.st_size);
    return S_OK;
  }

 private:
  int fd_;
  std::atomic<ULONG> refs_{1};
};

}  // namespace

namespace FS {

COVStringW CombineQNC(LPCWSTR root, LPCWSTR path) { return COVStringW(root) + COVStringW(path); }

// An empty folder removes the root. Otherwise an entry of the same name is replaced, and the
// mounted folder is writable.
void MountRoot(LPCWSTR root, const std::string& folder) {
  if (!root) return;
  std::lock_guard<std::mutex> l(g_rootsMutex);
  if (folder.empty()) Roots().erase(root);
  else Roots()[root] = Root{folder, OVFS_FOLDER, false};
}

HRESULT AddFileSystem(DWORD kind, LPCWSTR path, LPCWSTR name, DWORD readOnly, DWORD create, DWORD replace) {
  if (kind != OVFS_FOLDER && kind != OVFS_REGISTRY_FILE) return E_INVALIDARG;
  if (!path || !name) return E_INVALIDARG;
  std::u16string n = name;
  if (!ValidRootName(n) || n == u"OSRoot:") return E_INVALIDARG;
  std::string p = Utf16ToUtf8(path);
  if (p.empty() || p[0] != '/') return E_INVALIDARG;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (kind == OVFS_REGISTRY_FILE && p == "/") return E_INVALIDARG;
  {
    std::lock_guard<std::mutex> l(g_rootsMutex);
    // A name already in use is left alone and reported as S_FALSE before any folder is made.
    if (!replace && Roots().count(n)) return S_FALSE;
  }
  // For a registry file only its parent is made: "/var/a.reg" gives "/var", and "/a.reg" gives "/"
  // because the length is kept at 1 or more.
  if (create) {
    if (kind == OVFS_FOLDER) MakeDirs(p);
    else MakeDirs(p.substr(0, std::max<size_t>(p.rfind('/'), 1)));
  }
  std::lock_guard<std::mutex> l(g_rootsMutex);
  // Asked again because the lock was free while folders were made, and another thread may have
  // added the name meanwhile.
  if (!replace && Roots().count(n)) return S_FALSE;
  Roots()[n] = Root{p, kind, readOnly != 0};
  return S_OK;
}

// Judges by the root name alone; the file itself need not exist.
BOOL IsFileSystemFile(LPCWSTR path) {
  if (!path) return FALSE;
  std::u16string v = path;
  size_t colon = v.find(u':');
  if (colon == std::u16string::npos) return FALSE;
  std::u16string root = v.substr(0, colon + 1);
  if (root == u"OSRoot:") return TRUE;
  std::lock_guard<std::mutex> l(g_rootsMutex);
  return Roots().count(root) ? TRUE : FALSE;
}

bool ResolvePath(LPCWSTR vpath, std::string* out) { return Resolve(vpath, out, nullptr); }

BOOL IsDirectoryExist(LPCWSTR vpath) {
  std::string p;
  struct stat st;
  return ResolvePath(vpath, &p) && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

BOOL IsFileExist(LPCWSTR vpath) {
  std::string p;
  struct stat st;
  return ResolvePath(vpath, &p) && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

BOOL CreateDirectoryW(LPCWSTR vpath) {
  std::string p;
  bool readOnly = false;
  if (!Resolve(vpath, &p, &readOnly)) return FALSE;
  // Nothing is made on a read-only root; the call succeeds only if the folder is already there.
  if (readOnly) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  return MakeDirs(p) ? TRUE : FALSE;
}

// The caller owns the one reference in *file and must release it; on failure after the first check
// *file is null.
HRESULT CreateFileW(LPCWSTR vpath, DWORD flags, IOVFile** file) {
  if (!file) return E_POINTER;
  *file = nullptr;
  std::string p;
  bool readOnly = false;
  if (!Resolve(vpath, &p, &readOnly)) return E_INVALIDARG;
  if (readOnly && (flags & OVFILE_WRITE)) return E_ACCESSDENIED;
  int oflags = O_CLOEXEC;
  // Create and truncate count only together with OVFILE_WRITE; an open for reading ignores them.
  if (flags & OVFILE_WRITE) {
    oflags |= O_RDWR;
    if (flags & OVFILE_CREATE) oflags |= O_CREAT;
    if (flags & OVFILE_TRUNCATE) oflags |= O_TRUNC;
  } else {
    oflags |= O_RDONLY;
  }
  int fd = open(p.c_str(), oflags, 0644);
  if (fd < 0) return FromErrno(errno);
  *file = new File(fd);
  return S_OK;
}

}  // namespace FS
