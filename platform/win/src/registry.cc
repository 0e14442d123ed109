// The file-backed registry store. See registry.h for the layout.
//
// Each hive is cached in memory and reloaded when its files changed (another
// process wrote them). Every operation holds the hive's mutex (threads of this
// process) and an flock on the hive's lock file (other processes): shared to
// read, exclusive to write. A write replaces the hive's file whole (temporary
// file, fsync, rename), so a reader never sees half a file.
#include "win/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "win/utf.h"

// An empty base, so that an HKEY can point to an OpenKey and be cast back with static_cast.
struct HKEY__ {};

namespace {

// One named value of a key. The name keeps its first spelling, though lookups ignore case; an
// empty name is the key's default value.
struct Value {
  std::string name;  // UTF-8, as first written
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// A key as cached in memory. The map holding it is indexed by the lower-case path, while path
// keeps the spelling to show and save. is_volatile decides which of the hive's two files the key
// is saved in.
struct Key {
  std::string path;  // UTF-8, levels joined by "\", "" for the hive's root
  bool is_volatile = false;
  std::vector<Value> values;
  ULONGLONG last_write = 0;  // FILETIME count
};

// Folds case byte by byte for map keys and comparisons. In the C locale only ASCII letters change,
// so other letters that differ in case stay different names.
std::string Lower(const std::string& s) {
  std::string r = s;
  // tolower is undefined for negative values, which a plain char above 0x7F may have.
  for (char& c : r) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return r;
}

// Normalises a relative path: no empty levels, no leading or trailing "\".
bool NormalisePath(const std::string& in, std::string* out) {
  // Splits at each backslash and rejoins the non-empty levels: "\A\\B\" becomes "A\B", and "\"
  // becomes the empty path. A level over 255 UTF-8 bytes fails and leaves the output untouched.
  std::string r;
  size_t i = 0;
  while (i <= in.size()) {
    size_t j = in.find('\\', i);
    if (j == std::string::npos) j = in.size();
    std::string part = in.substr(i, j - i);
    if (!part.empty()) {
      if (part.size() > 255) return false;
      if (!r.empty()) r += '\\';
      r += part;
    }
    i = j + 1;
  }
  *out = r;
  return true;
}

// An empty side adds no separator, which keeps paths below the root free of a leading backslash.
std::string Join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + "\\" + b;
}

// The first line of each saved file. Load takes no keys from a file that starts otherwise.
const char kMagic[] = "CIRROLA-REGISTRY 1";

// Escapes the bytes that carry meaning in the file: controls such as tab and newline, space,
// brackets and "%" itself. "A B" becomes "A%20B". UTF-8 bytes from 0x80 up pass through unchanged.
std::string Escape(const std::string& s) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x21 || c == '%' || c == '[' || c == ']' || c == 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Takes both cases because Escape writes upper-case digits and Save writes value data in lower
// case.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reverses Escape. A "%" without two hexadecimal digits after it fails, and the output may then
// hold the part decoded so far.
bool Unescape(const std::string& s, std::string* out) {
  out->clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') { *out += s[i]; continue; }
    if (i + 2 >= s.size()) return false;
    int a = Hex(s[i + 1]), b = Hex(s[i + 2]);
    if (a < 0 || b < 0) return false;
    *out += static_cast<char>(a * 16 + b);
    i += 2;
  }
  return true;
}

ULONGLONG NowFileTime() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  return FileTimeToU64(ft);
}

// Identifies one state of a file. Save renames a new file into place, so the inode usually changes
// even when size and time happen to match. Two missing files compare equal, so an absent store is
// not reloaded each time.
struct FileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime {};
  bool operator==(const FileStamp& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

FileStamp Stamp(const std::string& path) {
  FileStamp s;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
  }
  return s;
}

// Creates each level in turn: "/a/b" makes "/a", then "/a/b". A level that already exists is no
// error; new ones are open to the owner alone.
bool MakeDirs(const std::string& path) {
  std::string cur;
  for (size_t i = 0; i <= path.size(); ++i) {
    // The slash at index 0 is skipped, since it would ask mkdir for an empty path.
    if (i == path.size() || (path[i] == '/' && i > 0)) {
      cur = path.substr(0, i);
      if (mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

// A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask; then HOME is used, and /tmp when
// HOME is unset or empty.
std::string ConfigHome() {
  const char* x = std::getenv("XDG_CONFIG_HOME");
  if (x && *x == '/') return x;
  const char* h = std::getenv("HOME");
  return std::string(h && *h ? h : "/tmp") + "/.config";
}

std::string VolatileFolder() {
  const char* r = std::getenv("XDG_RUNTIME_DIR");
  std::string base = (r && *r == '/') ? r : std::string("/tmp");
  // The runtime folder is per user; in /tmp the user id keeps users apart.
  return base + "/cirrola-registry-" + std::to_string(getuid());
}

// One hive: its cached keys, its persistent and volatile files, and the lock file that covers
// both. An operation takes mutex(), calls Begin, works on keys(), calls Commit if it changed
// something, then End. HiveScope does the locking part of this. Pointers from Find are good only
// within that span, as the next Begin may clear the map.
class Hive {
 public:
  Hive(std::string name, std::string folder, std::string volatile_folder)
      : name_(std::move(name)), folder_(std::move(folder)), vfolder_(std::move(volatile_folder)) {}

  std::mutex& mutex() { return mutex_; }

  // Locks the hive's lock file and brings the cache up to date. Returns
  // false when the store folder cannot be used.
  bool Begin(bool write) {
    // The lock file is opened once and kept for the life of the hive. It is separate from the data
    // files because Save replaces those, and a lock on a replaced inode would exclude nobody.
    if (lock_fd_ < 0) {
      if (!MakeDirs(folder_)) return false;
      lock_fd_ = open((folder_ + "/" + name_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (lock_fd_ < 0) return false;
    }
    // A signal can interrupt the wait, so EINTR tries again.
    while (flock(lock_fd_, write ? LOCK_EX : LOCK_SH) != 0) {
      if (errno != EINTR) return false;
    }
    // The stamps are taken under the lock and before loading, so they describe the very files that
    // Load then reads.
    FileStamp a = Stamp(FilePath()), b = Stamp(VolatilePath());
    if (!loaded_ || !(a == stamp_) || !(b == vstamp_)) {
      keys_.clear();
      Load(FilePath(), false);
      Load(VolatilePath(), true);
      stamp_ = a;
      vstamp_ = b;
      loaded_ = true;
    }
    // Makes the root findable even when no file exists yet, so opening a hive with an empty path
    // succeeds.
    EnsureRoot();
    return true;
  }

  // Call only after Begin returned true and while the mutex is still held.
  void End() { flock(lock_fd_, LOCK_UN); }

  // Writes the files that hold changed keys; false when it failed (the cache
  // is then dropped so the next operation reloads what is on disk).
  bool Commit(bool persistent, bool vol) {
    bool ok = true;
    // Save stands before "&& ok" so that it runs whatever came earlier. The volatile folder is
    // created only here, when a volatile key is first written.
    if (persistent) ok = Save(FilePath(), false, &stamp_) && ok;
    if (vol) ok = (MakeDirs(vfolder_) && Save(VolatilePath(), true, &vstamp_)) && ok;
    // The cache now holds changes that did not all reach the disk; clearing the flag forces a
    // reload in the next Begin.
    if (!ok) loaded_ = false;
    return ok;
  }

  std::map<std::string, Key>& keys() { return keys_; }

  // Ignores case and returns null when there is no such key. The path must already be normalised.
  Key* Find(const std::string& path) {
    auto it = keys_.find(Lower(path));
    return it == keys_.end() ? nullptr : &it->second;
  }

 private:
  std::string FilePath() const { return folder_ + "/" + name_ + ".reg"; }
  std::string VolatilePath() const { return vfolder_ + "/" + name_ + ".reg"; }

  void EnsureRoot() {
    if (!keys_.count("")) keys_[""] = Key{};
  }

  // Adds the keys of one file to the cache. A missing file adds none, and damaged lines are
  // skipped so that the rest can still be read.
  void Load(const std::string& path, bool vol) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::string line;
    if (!std::getline(in, line) || line != kMagic) return;
    Key* cur = nullptr;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      if (line.front() == '[' && line.back() == ']') {
        std::string raw, path_text;
        std::string body = line.substr(1, line.size() - 2);
        // A key line looks like "[Software\A%20B 1234]". Spaces in the path are escaped, so the
        // first space ends the path and the last write time follows; without one the time is 0.
        size_t sp = body.find(' ');
        std::string stamp = sp == std::string::npos ? "0" : body.substr(sp + 1);
        // With no current key, the values below an unreadable path are dropped rather than added
        // to the key before it.
        if (!Unescape(body.substr(0, sp), &path_text)) { cur = nullptr; continue; }
        Key& k = keys_[Lower(path_text)];
        k.path = path_text;
        k.is_volatile = vol;
        k.last_write = std::strtoull(stamp.c_str(), nullptr, 10);
        cur = &k;
        continue;
      }
      // A written value line never starts with "[" (it is escaped): this is
      // a damaged key line, and the values after it belong to no known key.
      if (line.front() == '[') cur = nullptr;
      if (!cur) continue;
      // name TAB type TAB hex
      size_t t1 = line.find('\t');
      size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
      if (t2 == std::string::npos) continue;
      Value v;
      std::string name_text = line.substr(0, t1);
      // A bare "@" is the default value, held under the empty name. A value really named "@" is
      // stored as "%40" and takes the Unescape branch.
      if (name_text == "@") name_text.clear();
      else if (!Unescape(name_text, &v.name)) continue;
      if (name_text.empty()) v.name.clear();
      v.type = static_cast<DWORD>(std::strtoul(line.substr(t1 + 1, t2 - t1 - 1).c_str(), nullptr, 10));
      std::string hex = line.substr(t2 + 1);
      // Each byte takes two digits, so an odd count means damage. The value is left out whole
      // here, as it is below for a bad digit, rather than kept with shortened data.
      if (hex.size() % 2) continue;
      bool ok = true;
      for (size_t i = 0; i < hex.size(); i += 2) {
        int a = Hex(hex[i]), b = Hex(hex[i + 1]);
        if (a < 0 || b < 0) { ok = false; break; }
        v.data.push_back(static_cast<BYTE>(a * 16 + b));
      }
      if (ok) cur->values.push_back(std::move(v));
    }
  }

  // Writes all keys of one kind, volatile or persistent, not just the changed ones. A value "A B"
  // of type 4 with bytes 01 00 becomes "A%20B", tab, "4", tab, "0100".
  bool Save(const std::string& path, bool vol, FileStamp* stamp) {
    static const char* kHex = "0123456789abcdef";
    std::string out = std::string(kMagic) + "\n";
    for (auto& kv : keys_) {
      const Key& k = kv.second;
      if (k.is_volatile != vol) continue;
      // The root belongs to the persistent file.
      if (vol && k.path.empty()) continue;
      out += "[" + Escape(k.path) + " " + std::to_string(k.last_write) + "]\n";
      for (const Value& v : k.values) {
        // "@" stands for the default value: a value of that name is escaped.
        out += v.name.empty() ? std::string("@") : v.name == "@" ? std::string("%40") : Escape(v.name);
        out += "\t" + std::to_string(v.type) + "\t";
        for (BYTE b : v.data) {
          out += kHex[b >> 4];
          out += kHex[b & 15];
        }
        out += "\n";
      }
    }
    // The temporary file sits beside the target because rename cannot cross file systems. The
    // process id keeps the names of different processes apart.
    std::string tmp = path + ".tmp." + std::to_string(getpid());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t off = 0;
    while (off < out.size()) {
      // write may take only part of the data, so the loop goes on from the offset reached.
      ssize_t n = write(fd, out.data() + off, out.size() - off);
      if (n < 0) {
        if (errno == EINTR) continue;
        close(fd);
        unlink(tmp.c_str());
        return false;
      }
      off += static_cast<size_t>(n);
    }
    // The data must be on disk before the rename; otherwise a crash could leave the new name on an
    // incomplete file. On failure the old file stays in place. The stamp is then renewed so the
    // next Begin does not reload this process's own write.
    const bool synced = fsync(fd) == 0;
    if (close(fd) != 0 || !synced || rename(tmp.c_str(), path.c_str()) != 0) {
      unlink(tmp.c_str());
      return false;
    }
    *stamp = Stamp(path);
    return true;
  }

  std::string name_, folder_, vfolder_;
  std::mutex mutex_;
  int lock_fd_ = -1;
  bool loaded_ = false;
  // The file states that keys_ reflects, persistent and volatile.
  FileStamp stamp_, vstamp_;
  std::map<std::string, Key> keys_;
};

// An open key: its hive and its path in the hive.
struct OpenKey : HKEY__ {
  // Keeps the hive alive while the handle is open. The handle stores a path and no Key pointer, so
  // each operation looks the key up again and notices when it was deleted.
  std::shared_ptr<Hive> hive;
  std::string path;
};

// Guards the table of hives only; the contents of a hive are under its own mutex.
std::mutex g_hives_mutex;

std::shared_ptr<Hive> GetHive(const std::string& name) {
  // Allocated once and never freed, so the table remains usable while static objects are being
  // destroyed.
  static auto* hives = new std::map<std::string, std::shared_ptr<Hive>>();
  std::string folder = RegStoreFolder();
  std::string vfolder = VolatileFolder();
  // The folders come from the environment on each call. Having them in the id gives a changed
  // environment its own Hive instead of one bound to the old folders.
  std::string id = folder + "|" + vfolder + "|" + name;
  std::lock_guard<std::mutex> g(g_hives_mutex);
  auto& h = (*hives)[id];
  if (!h) h = std::make_shared<Hive>(name, folder, vfolder);
  return h;
}

// Resolves a key handle and a relative path to a hive and a full path.
bool Resolve(HKEY key, LPCWSTR sub, std::shared_ptr<Hive>* hive, std::string* path) {
  std::string rel;
  if (!NormalisePath(Utf16ToUtf8(sub), &rel)) return false;
  // The predefined keys are plain numbers and must be told apart before the handle is used as a
  // pointer. With 0x80000000 and ".txt" the result is "Software\Classes\.txt" in the user hive.
  uintptr_t v = reinterpret_cast<uintptr_t>(key);
  if (v == 0x80000000u) {
    *hive = GetHive("user");
    *path = Join("Software\\Classes", rel);
  } else if (v == 0x80000001u) {
    *hive = GetHive("user");
    *path = rel;
  } else if (v == 0x80000002u) {
    *hive = GetHive("machine");
    *path = rel;
  } else if (v == 0x80000003u) {
    // HKEY_USERS\<user>\...: every user id names this user's hive.
    *hive = GetHive("user");
    // The first level is the user id and is dropped: "id\Software" gives "Software", and "id"
    // alone gives the root.
    size_t p = rel.find('\\');
    *path = p == std::string::npos ? std::string() : rel.substr(p + 1);
  } else if (key) {
    // Any other non-null handle is dereferenced, so it must come from an open or create call and
    // not be closed yet.
    auto* ok = static_cast<OpenKey*>(key);
    *hive = ok->hive;
    *path = Join(ok->path, rel);
  } else {
    return false;
  }
  return true;
}

bool IsPredefined(HKEY key) {
  uintptr_t v = reinterpret_cast<uintptr_t>(key);
  return v >= 0x80000000u && v <= 0x80000003u;
}

// A scope that holds a hive for one operation.
class HiveScope {
 public:
  // The mutex comes before the file lock. All threads share one lock descriptor, and flock on it
  // would convert the lock held by another thread instead of waiting. The mutex is not recursive,
  // so one thread must not nest two scopes on the same hive.
  HiveScope(std::shared_ptr<Hive> hive, bool write) : hive_(std::move(hive)), lock_(hive_->mutex()) {
    ok_ = hive_->Begin(write);
  }
  // The file lock is released here, while lock_ still holds the mutex.
  ~HiveScope() {
    if (ok_) hive_->End();
  }
  bool ok() const { return ok_; }
  Hive* operator->() { return hive_.get(); }
  Hive& operator*() { return *hive_; }

 private:
  // Declared before lock_ so that it is destroyed after it: the mutex lives inside the hive.
  std::shared_ptr<Hive> hive_;
  std::lock_guard<std::mutex> lock_;
  bool ok_;
};

// True for direct children only. Under "a", "a\b" matches, while "a\b\c" is too deep and "ab\c"
// fails the separator test. Both paths must be in lower case.
bool IsChildOf(const std::string& lower_child, const std::string& lower_parent) {
  if (lower_parent.empty()) return !lower_child.empty() && lower_child.find('\\') == std::string::npos;
  if (lower_child.size() <= lower_parent.size() + 1) return false;
  if (lower_child.compare(0, lower_parent.size(), lower_parent) != 0) return false;
  if (lower_child[lower_parent.size()] != '\\') return false;
  return lower_child.find('\\', lower_parent.size() + 1) == std::string::npos;
}

// True for the root of the tree and everything below it. The separator test keeps "a\bc" out of
// the tree "a\b".
bool IsInTree(const std::string& lower_key, const std::string& lower_root) {
  if (lower_root.empty()) return true;
  return lower_key == lower_root ||
         (lower_key.size() > lower_root.size() && lower_key.compare(0, lower_root.size(), lower_root) == 0 &&
          lower_key[lower_root.size()] == '\\');
}

// Scans the whole map, so the children come in the order of their lower-case paths, which gives
// enumeration a steady index. The pointers last while the hive is held and those keys are not
// erased.
std::vector<const Key*> Children(Hive* hive, const std::string& path) {
  std::vector<const Key*> out;
  std::string lp = Lower(path);
  for (auto& kv : hive->keys()) {
    if (IsChildOf(kv.first, lp)) out.push_back(&kv.second);
  }
  return out;
}

std::string LastLevel(const std::string& path) {
  size_t p = path.rfind('\\');
  return p == std::string::npos ? path : path.substr(p + 1);
}

// The result points into the vector; adding or erasing a value makes it invalid.
Value* FindValue(Key* k, const std::string& name) {
  std::string ln = Lower(name);
  for (Value& v : k->values) {
    if (Lower(v.name) == ln) return &v;
  }
  return nullptr;
}

// Sizes are in UTF-16 units. For "abc" a buffer of 4 is needed: a smaller or null one reports 4,
// with the terminator, and success reports 3, without it.
LONG CopyOut(const std::string& text, LPWSTR buf, LPDWORD cch) {
  std::u16string w = Utf8ToUtf16(text);
  if (!cch) return ERROR_INVALID_PARAMETER;
  if (!buf || *cch < w.size() + 1) {
    *cch = static_cast<DWORD>(w.size() + 1);
    return ERROR_MORE_DATA;
  }
  std::copy(w.begin(), w.end(), buf);
  buf[w.size()] = 0;
  *cch = static_cast<DWORD>(w.size());
  return ERROR_SUCCESS;
}

}  // namespace

std::string RegStoreFolder() { return ConfigHome() + "/cirrola/registry"; }

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::shared_ptr<Hive> hive;
  std::string path;
  if (!Resolve(key, subKey, &hive, &path)) return ERROR_INVALID_HANDLE;
  HiveScope h(hive, false);
  if (!h.ok()) return ERROR_ACCESS_DENIED;
  // Tells a handle whose own key is gone from a subkey that was never there.
  if (!IsPredefined(key) && !h->Find(static_cast<OpenKey*>(key)->path)) return ERROR_KEY_DELETED;
  Key* k = h->Find(path);
  if (!k) return ERROR_FILE_NOT_FOUND;
  auto* ok = new OpenKey;
  ok->hive = hive;
  // Takes the stored spelling, not the caller's.
  ok->path = k->path;
  *result = ok;
  return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD options, REGSAM, void*,
                     PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::shared_ptr<Hive> hive;
  std::string path;
  if (!Resolve(key, subKey, &hive, &path)) return ERROR_INVALID_HANDLE;
  // Takes the exclusive lock even if the key turns out to exist, since that is known only after
  // looking.
  HiveScope h(hive, true);
  if (!h.ok()) return ERROR_ACCESS_DENIED;
  if (!IsPredefined(key) && !h->Find(static_cast<OpenKey*>(key)->path)) return ERROR_KEY_DELETED;
  const bool vol = (options & REG_OPTION_VOLATILE) != 0;
  // Walk down, creating the missing levels.
  std::string cur;
  bool created = false, wrote_persistent = false, wrote_volatile = false;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('\\', i);
    if (j == std::string::npos) j = path.size();
    std::string parent = cur;
    cur = Join(cur, path.substr(i, j - i));
    i = j + 1;
    if (h->Find(cur)) continue;
    Key* pk = h->Find(parent);
    // Only the first missing level can fail here, because the levels created after it share the
    // requested kind. So nothing has been added to the cache when this returns.
    if (pk && pk->is_volatile && !vol) return ERROR_CHILD_MUST_BE_VOLATILE;
    Key& k = h->keys()[Lower(cur)];
    k.path = cur;
    k.is_volatile = vol;
    k.last_write = NowFileTime();
    created = true;
    (vol ? wrote_volatile : wrote_persistent) = true;
  }
  // One commit covers all new levels. When every level existed, no file is written.
  if (created && !h->Commit(wrote_persistent, wrote_volatile)) return ERROR_ACCESS_DENIED;
  Key* k = h->Find(path);
  auto* ok = new OpenKey;
  ok->hive = hive;
  ok->path = k->path;
  *result = ok;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  if (!key) return ERROR_INVALID_HANDLE;
  // Predefined keys own no memory, so closing them does nothing.
  if (IsPredefined(key)) return ERROR_SUCCESS;
  delete static_cast<OpenKey*>(key);
  return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD cbData) {
  if (data && !cbData) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<Hive> hive;
  std::string path;
  if (!Resolve(key, nullptr, &hive, &path)) return ERROR_INVALID_HANDLE;
  HiveScope h(hive, false);
  if (!h.ok()) return ERROR_ACCESS_DENIED;
  Key* k = h->Find(path);
  // A predefined key may lack its path, as when "Software\Classes" was never created; that counts
  // as not found, not as deleted.
  if (!k) return IsPredefined(key) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
  Value* v = FindValue(k, Utf16ToUtf8(name));
  if (!v) return ERROR_FILE_NOT_FOUND;
  // The type is reported even if the data does not fit.
  if (type) *type = v->type;
  DWORD size = static_cast<DWORD>(v->data.size());
  if (!cbData) return ERROR_SUCCESS;
  if (!data) {
    *cbData = size;
    return ERROR_SUCCESS;
  }
  // The buffer is left untouched and the needed byte count is returned, so the caller can retry.
  if (*cbData < size) {
    *cbData = size;
    return ERROR_MORE_DATA;
  }
  if (size) std::memcpy(data, v->data.data(), size);
  *cbData = size;
  return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD cbData) {
  if (!data && cbData) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<Hive> hive;
  std::string path;
  if (!Resolve(key, nullptr, &hive, &path)) return ERROR_INVALID_HANDLE;
  HiveScope h(hive, true);
  if (!h.ok()) return ERROR_ACCESS_DENIED;
  Key* k = h->Find(path);
  if (!k) return IsPredefined(key) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
  std::string vname = Utf16ToUtf8(name);
  Value* v = FindValue(k, vname);
  if (!v) {
    // An existing value instead keeps its place and the spelling of its name; only its type and
    // data change.
    k->values.push_back(Value{vname, type, {}});
    v = &k->values.back();
  }
  v->type = type;
  v->data.assign(data, data + cbData);
  k->last_write = NowFileTime();
  // A value lives in the file of its key, so just one of the two is rewritten.
  return h->Commit(!k->is_volatile, k->is_volatile) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG RegSetKeyValueW(HKEY key, LPCWSTR subKey, LPCWSTR valueName, DWORD type, LPCVOID data, DWORD cbData) {
  HKEY k = nullptr;
  // Creates missing levels as persistent, which fails under a volatile parent. The hive is
  // released between this call and the next, as each takes its own scope.
  LONG rc = RegCreateKeyExW(key, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &k, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExW(k, valueName, 0, type, static_cast<const BYTE*>(data), cbData);
  RegCloseKey(k);
  return rc;
}

LONG RegDeleteValueW(HKEY key, LPCWSTR name) {
  std::shared_ptr<Hive> hive;
  std::string path;
  if (!Resolve(key, nullptr, &hive, &path)) return ERROR_INVALID_HANDLE;
  HiveScope h(hive, true);
  if (!h.ok()) return ERROR_ACCESS_DENIED;
  Key* k = h->Find(path);
  if (!k) return IsPredefined(key) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
  std::string ln = Lower(Utf16ToUtf8(name));
  auto it = std::find_if(k->values.begin(), k->values.end(),
                         [&](const Value& v) { return Lower(v.name) == ln; });
  if (it == k->values.end()) return ERROR_FILE_NOT_FOUND;
  k->values.erase(it);
  k->last_write = NowFileTime();
  return h->Commit(!k->is_volatile, k->is_volatile) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

namespace {
// Removes one childless key, or a whole tree when tree is set. The two flags collect which files
// lost something, so Commit rewrites only those.
LONG DeleteKey(HKEY key, LPCWSTR subKey, bool tree) {
  std::shared_ptr<Hive> hive;
  std::string path;
  if (!Resolve(key, subKey, &hive, &path)) return ERROR_INVALID_HANDLE;
  HiveScope h(hive, true);
  if (!h.ok()) return ERROR_ACCESS_DENIED;
  Key* k = h->Find(path);
  if (!k) return ERROR_FILE_NOT_FOUND;
  std::string lp = Lower(path);
  bool persistent = false, vol = false;
  if (!tree) {
    if (lp.empty()) return ERROR_ACCESS_DENIED;  // the hive's root stays
    // Without tree, a key that has subkeys is refused, so no child is left without a parent.
    if (!Children(&*h, path).empty()) return ERROR_ACCESS_DENIED;
    (k->is_volatile ? vol : persistent) = true;
    h->keys().erase(lp);
  } else {
    // With no subkey named, the open key itself stays and loses only its values and subkeys.
    const bool keep_self = subKey == nullptr || *subKey == 0;
    for (auto it = h->keys().begin(); it != h->keys().end();) {
      if (IsInTree(it->first, lp) && !(it->first.empty())) {
        if (keep_self && it->first == lp) {
          if (!it->second.values.empty()) {
            it->second.values.clear();
            (it->second.is_volatile ? vol : persistent) = true;
          }
          ++it;
          continue;
        }
        (it->second.is_volatile ? vol : persistent) = true;
        // erase returns the next position; the old iterator is no longer valid.
        it = h->keys().erase(it);
      } else {
        ++it;
      }
    }
    // The loop passes over the root, so its values are cleared here when the tree is the whole
    // hive.
    if (lp.empty() && !h->keys()[""].values.empty()) {
      h->keys()[""].values.clear();
      persistent = true;
    }
  }
  return h->Commit(persistent, vol) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}
}  // namespace

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) { return DeleteKey(key, subKey, false); }
LONG RegDeleteTreeW(HKEY key, LPCWSTR subKey) { return DeleteKey(key, subKey, true); }

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD cchName, LPDWORD, LPWSTR, LPDWORD,
                   FILETIME* lastWrite) {
  std::shared_ptr<Hive> hive;
  std::string path;
  if (!Resolve(key, nullptr, &hive, &path)) return ERROR_INVALID_HANDLE;
  HiveScope h(hive, false);
  if (!h.ok()) return ERROR_ACCESS_DENIED;
  // A predefined key without stored content enumerates as empty.
  if (!h->Find(path)) return IsPredefined(key) ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED;
  auto kids = Children(&*h, path);
  // The list is rebuilt on each call, so deleting a key while enumerating shifts the later ones
  // down by one index.
  if (index >= kids.size()) return ERROR_NO_MORE_ITEMS;
  if (lastWrite) *lastWrite = U64ToFileTime(kids[index]->last_write);
  return CopyOut(LastLevel(kids[index]->path), name, cchName);
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD cchName, LPDWORD, LPDWORD type,
                   LPBYTE data, LPDWORD cbData) {
  std::shared_ptr<Hive> hive;
  std::string path;
  if (!Resolve(key, nullptr, &hive, &path)) return ERROR_INVALID_HANDLE;
  HiveScope h(hive, false);
  if (!h.ok()) return ERROR_ACCESS_DENIED;
  Key* k = h->Find(path);
  if (!k) return IsPredefined(key) ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED;
  if (index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
  const Value& v = k->values[index];
  // The name is copied first; if it does not fit, type and data are not reported. If only the data
  // does not fit, the name has already been written and its count updated.
  LONG rc = CopyOut(v.name, name, cchName);
  if (rc != ERROR_SUCCESS) return rc;
  if (type) *type = v.type;
  if (cbData) {
    DWORD size = static_cast<DWORD>(v.data.size());
    if (data && *cbData < size) { *cbData = size; return ERROR_MORE_DATA; }
    if (data && size) std::memcpy(data, v.data.data(), size);
    *cbData = size;
  }
  return ERROR_SUCCESS;
}

// Name lengths are in UTF-16 units without the terminator, so callers add one for a buffer; the
// longest value is in bytes. The unnamed parameters are left as they were.
LONG RegQueryInfoKeyW(HKEY key, LPWSTR, LPDWORD, LPDWORD, LPDWORD subKeys, LPDWORD maxSubKeyLen,
                      LPDWORD, LPDWORD values, LPDWORD maxValueNameLen, LPDWORD maxValueLen,
                      LPDWORD, FILETIME* lastWrite) {
  std::shared_ptr<Hive> hive;
  std::string path;
  if (!Resolve(key, nullptr, &hive, &path)) return ERROR_INVALID_HANDLE;
  HiveScope h(hive, false);
  if (!h.ok()) return ERROR_ACCESS_DENIED;
  Key* k = h->Find(path);
  if (!k) return IsPredefined(key) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
  auto kids = Children(&*h, path);
  DWORD maxk = 0, maxn = 0, maxv = 0;
  for (const Key* c : kids) maxk = std::max<DWORD>(maxk, Utf8ToUtf16(LastLevel(c->path)).size());
  for (const Value& v : k->values) {
    maxn = std::max<DWORD>(maxn, Utf8ToUtf16(v.name).size());
    maxv = std::max<DWORD>(maxv, v.data.size());
  }
  if (subKeys) *subKeys = static_cast<DWORD>(kids.size());
  if (maxSubKeyLen) *maxSubKeyLen = maxk;
  if (values) *values = static_cast<DWORD>(k->values.size());
  if (maxValueNameLen) *maxValueNameLen = maxn;
  if (maxValueLen) *maxValueLen = maxv;
  if (lastWrite) *lastWrite = U64ToFileTime(k->last_write);
  return ERROR_SUCCESS;
}
