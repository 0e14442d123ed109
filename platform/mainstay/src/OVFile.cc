#include "mainstay/OVFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>

#include "win/utf.h"

const IID IID_IOVFile = {0x6C1E0A31, 0x7E2B, 0x4E55, {0x9F, 0x0B, 0x2F, 0x5A, 0x3C, 0x1D, 0x7B, 0x20}};

namespace {

std::mutex g_rootsMutex;
std::map<std::u16string, std::string>& Roots() {
  static auto* m = new std::map<std::u16string, std::string>();
  return *m;
}

HRESULT FromErrno(int e) {
  switch (e) {
    case ENOENT: return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case EACCES:
    case EPERM: return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    default: return E_FAIL;
  }
}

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
  HRESULT Read(void* buffer, UINT size, UINT* read) override {
    if (!buffer && size) return E_POINTER;
    ssize_t n;
    do n = ::read(fd_, buffer, size); while (n < 0 && errno == EINTR);
    if (n < 0) return FromErrno(errno);
    if (read) *read = static_cast<UINT>(n);
    return S_OK;
  }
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

void MountRoot(LPCWSTR root, const std::string& folder) {
  if (!root) return;
  std::lock_guard<std::mutex> l(g_rootsMutex);
  if (folder.empty()) Roots().erase(root);
  else Roots()[root] = folder;
}

bool ResolvePath(LPCWSTR vpath, std::string* out) {
  if (!vpath || !out) return false;
  std::u16string v = vpath;
  size_t colon = v.find(u':');
  if (colon == std::u16string::npos) return false;
  std::u16string root = v.substr(0, colon + 1);
  std::string rest = Utf16ToUtf8(v.substr(colon + 1));
  if (root == u"OSRoot:") {
    if (rest.empty() || rest[0] != '/') return false;
    *out = rest;
    return true;
  }
  std::string folder;
  {
    std::lock_guard<std::mutex> l(g_rootsMutex);
    auto it = Roots().find(root);
    if (it == Roots().end()) return false;
    folder = it->second;
  }
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  // No level may leave the root.
  size_t i = 0;
  while (i <= rest.size()) {
    size_t j = rest.find('/', i);
    if (j == std::string::npos) j = rest.size();
    if (rest.compare(i, j - i, "..") == 0 && j - i == 2) return false;
    i = j + 1;
  }
  while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  *out = folder + "/" + rest;
  return true;
}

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
  if (!ResolvePath(vpath, &p)) return FALSE;
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i == p.size() || p[i] == '/') {
      std::string dir = p.substr(0, i);
      if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return FALSE;
    }
  }
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

HRESULT CreateFileW(LPCWSTR vpath, DWORD flags, IOVFile** file) {
  if (!file) return E_POINTER;
  *file = nullptr;
  std::string p;
  if (!ResolvePath(vpath, &p)) return E_INVALIDARG;
  int oflags = O_CLOEXEC;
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
