/*
 * Keeps bag lists, keyed by list kind and service id, in one file shared by the user's processes.
 * A read takes a shared lock, loads the whole file and parses just the list asked for. A write or
 * modify holds the exclusive lock while it reads the file, replaces one list and writes everything
 * back, so the other lists pass through as raw bytes, their buffers still sealed. The AccountStore
 * object adds a per-object cache over these functions; another process's change shows there after
 * Load.
 */
#include "account_store.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <utility>
#include <vector>

#include "com_object.h"
#include "crypto.h"
#include "data_codec.h"
#include "log.h"
#include "win/dpapi.h"

const IID IID_IPGAccountStore = {0x5B0E2D71, 0x6C0A, 0x4F4B, {0x9A, 0x0C, 0x3E, 0x61, 0xD3, 0xA3, 0xB2, 0x04}};

namespace passgate {
namespace {

constexpr char kMagic[4] = {'P', 'G', 'A', 'S'};
constexpr uint32_t kVersion = 1;
constexpr size_t kMaxFile = 64u * 1024 * 1024;
// Mixed into both Seal and Unseal; with a different text, buffers already stored no longer unseal.
constexpr char kEntropy[] = "Passgate account store v1";

struct StoredList {
  uint32_t kind;
  uint32_t service_id;
  std::string bytes;  // the bag list as stored (buffers sealed)
};

// The lock sits on a separate file because WriteFile renames a new file over the store: a lock on
// the store itself would stay with the replaced file and not exclude whoever opens the new one.
class FileLock {
 public:
  FileLock(const std::string& path, int op) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      while (flock(fd_, op) != 0 && errno == EINTR) {
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) close(fd_);  // releases the lock
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

bool MakeFolder(const std::string& path, mode_t mode) {
  if (mkdir(path.c_str(), mode) == 0) return true;
  struct stat st;
  // An existing folder counts as success, also when another process made it just before.
  return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EnsureFolder() {
  const std::string folder = AccountStoreFolder();
  std::string partial;
  size_t pos = 0;
  // Starts past the leading slash and makes each parent in turn: for "/home/u/.local" the loop
  // makes "/home" and "/home/u", and the last part follows after it.
  while ((pos = folder.find('/', pos + 1)) != std::string::npos) {
    partial = folder.substr(0, pos);
    if (!MakeFolder(partial, 0700)) return false;
  }
  if (!MakeFolder(folder, 0700)) return false;
  // mkdir's mode does not touch a folder that already existed, so the mode is set again here.
  return chmod(folder.c_str(), 0700) == 0;
}

std::string LockPath() { return AccountStoreFolder() + "/accounts.lock"; }

bool Seal(const BYTE* data, DWORD size, std::string* out) {
  DATA_BLOB in{size, const_cast<BYTE*>(data)};
  DATA_BLOB entropy{static_cast<DWORD>(sizeof kEntropy - 1), reinterpret_cast<BYTE*>(const_cast<char*>(kEntropy))};
  DATA_BLOB sealed{0, nullptr};
  static BYTE empty = 0;
  // An empty buffer may come with a null pointer; it is sealed through a valid address with size
  // 0.
  if (!size) in.pbData = &empty;
  if (!CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &sealed)) return false;
  out->assign(reinterpret_cast<char*>(sealed.pbData), sealed.cbData);
  LocalFree(sealed.pbData);
  return true;
}

bool Unseal(const std::string& stored, std::string* out) {
  DATA_BLOB in{static_cast<DWORD>(stored.size()), reinterpret_cast<BYTE*>(const_cast<char*>(stored.data()))};
  DATA_BLOB entropy{static_cast<DWORD>(sizeof kEntropy - 1), reinterpret_cast<BYTE*>(const_cast<char*>(kEntropy))};
  DATA_BLOB plain{0, nullptr};
  if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &plain)) {
    PG_LOG(1, "a stored buffer did not unseal and is left out (%u bytes)", static_cast<unsigned>(stored.size()));
    return false;
  }
  out->assign(reinterpret_cast<char*>(plain.pbData), plain.cbData);
  // The plain bytes are wiped before the memory goes back to the heap.
  if (plain.cbData) OPENSSL_cleanse(plain.pbData, plain.cbData);
  LocalFree(plain.pbData);
  return true;
}

// Reads the whole file: 1 read, 0 missing, -1 not the store's form, -2 I/O.
int ReadFile(std::vector<StoredList>* lists) {
  const int fd = open(AccountStorePath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : -2;
  std::string bytes;
  char chunk[65536];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) {
    bytes.append(chunk, static_cast<size_t>(n));
    if (bytes.size() > kMaxFile) break;
  }
  close(fd);
  if (n < 0) return -2;
  // 12 bytes is the smallest store: magic, version and a list count of 0. An oversized file ends
  // the loop with n above 0, so it answers -1 here and not -2.
  if (bytes.size() > kMaxFile || bytes.size() < 12 || std::memcmp(bytes.data(), kMagic, 4) != 0) return -1;
  ByteReader in(bytes.data() + 4, bytes.size() - 4);
  uint32_t version, count;
  // Each list needs at least 12 bytes (kind, service id, size), which bounds count before the
  // loop: with 30 bytes left, a count of 3 is refused.
  if (!in.U32(&version) || version != kVersion || !in.U32(&count) || count > in.left() / 12) return -1;
  for (uint32_t i = 0; i < count; ++i) {
    StoredList l;
    uint32_t size;
    if (!in.U32(&l.kind) || !in.U32(&l.service_id) || !in.U32(&size) || !in.Bytes(size, &l.bytes)) return -1;
    lists->push_back(std::move(l));
  }
  return in.left() == 0 ? 1 : -1;
}

// Call with the exclusive lock held. The temporary file lies in the store's own folder so that
// rename replaces the store in one step; readers see the old file or the new one whole.
bool WriteFile(const std::vector<StoredList>& lists) {
  std::string bytes(kMagic, 4);
  PutU32(&bytes, kVersion);
  PutU32(&bytes, static_cast<uint32_t>(lists.size()));
  for (const auto& l : lists) {
    PutU32(&bytes, l.kind);
    PutU32(&bytes, l.service_id);
    PutU32(&bytes, static_cast<uint32_t>(l.bytes.size()));
    bytes += l.bytes;
  }
  std::string tmp = AccountStorePath() + ".XXXXXX";
  const int fd = mkostemp(&tmp[0], O_CLOEXEC);  // mode 0600
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0600) == 0;
  size_t off = 0;
  while (ok && off < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else off += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete content.
  ok = ok && fsync(fd) == 0;
  // close comes first in the expression so the descriptor is released after a failed write too.
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(tmp.c_str(), AccountStorePath().c_str()) == 0;
  if (!ok) {
    unlink(tmp.c_str());
    return false;
  }
  // Makes the rename itself durable. Its result is ignored, as the new file is already in place.
  const int dir = open(AccountStoreFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

void SetAside() {
  const std::string aside = AccountStorePath() + ".bad-" + std::to_string(static_cast<long long>(time(nullptr)));
  if (rename(AccountStorePath().c_str(), aside.c_str()) == 0) {
    PG_LOG(1, "the account store was not readable and was set aside");
  }
}

class AccountStore final : public RefCounted<IPGAccountStore> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return QueryOne(riid, IID_IPGAccountStore, ppv); }

  // Refills the cached list object in place, so holders of a list from GetList see the reloaded
  // content.
  HRESULT Load(DWORD kind, DWORD service_id) override {
    IPGDataList* list = Cached(kind, service_id);
    return ReadStoredList(kind, service_id, list);
  }
  HRESULT GetList(DWORD kind, DWORD service_id, IPGDataList** out) override {
    if (!out) return E_POINTER;
    // Must be asked before Cached, which creates the slot and would make each key look known.
    const bool fresh = lists_.find(Key(kind, service_id)) == lists_.end();
    IPGDataList* list = Cached(kind, service_id);
    if (fresh) ReadStoredList(kind, service_id, list);
    *out = list;
    list->AddRef();
    return S_OK;
  }
  HRESULT SaveList(DWORD kind, DWORD service_id, IPGDataList* list) override {
    if (!list) return E_POINTER;
    const HRESULT hr = WriteStoredList(kind, service_id, list);
    // The cache keeps the caller's own list object, not a copy, and only once the file is written;
    // later changes to that object show in GetList without being stored.
    if (SUCCEEDED(hr)) lists_[Key(kind, service_id)] = list;
    return hr;
  }

 private:
  // Kind in the high half, service id in the low: kind 3, service 5 gives 0x300000005.
  static uint64_t Key(DWORD kind, DWORD service_id) { return static_cast<uint64_t>(kind) << 32 | service_id; }
  IPGDataList* Cached(DWORD kind, DWORD service_id) {
    auto& slot = lists_[Key(kind, service_id)];
    if (!slot) PGCreateDataList(&slot);
    return slot;
  }
  std::map<uint64_t, CComPtr<IPGDataList>> lists_;
};

}  // namespace

std::string AccountStoreFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  // A relative path is ignored, as the XDG rules require.
  if (data && data[0] == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && home[0] == '/' ? home : "/tmp") + "/.local/share";
  }
  return base + "/cirrola/passgate";
}

std::string AccountStorePath() { return AccountStoreFolder() + "/accounts.dat"; }

namespace {

// Parses a stored list (buffers unsealed) into list; false when damaged.
bool ParseList(const StoredList& l, IPGDataList* list) {
  ByteReader in(l.bytes.data(), l.bytes.size());
  // Parsed into a separate list first, so damage found halfway leaves the caller's list without
  // partial records.
  CComPtr<IPGDataList> read;
  PGCreateDataList(&read);
  if (!ReadBagList(in, read, &Unseal) || in.left() != 0) {
    PG_LOG(1, "stored list %u/%u is damaged; it is read as empty", l.kind, l.service_id);
    return false;
  }
  for (DWORD i = 0; i < read->GetCount(); ++i) {
    CComPtr<IPGData> item;
    read->GetAt(i, &item);
    list->Append(item);
  }
  return true;
}

// Under the exclusive lock: the file's lists (a damaged file set aside).
HRESULT ReadForChange(std::vector<StoredList>* lists) {
  const int state = ReadFile(lists);
  // Stopping on an I/O error keeps a store that could not be read from being overwritten. A
  // missing file passes as no lists.
  if (state == -2) return E_FAIL;
  if (state == -1) {
    SetAside();
    // ReadFile may have added some lists before it met the damage.
    lists->clear();
  }
  return S_OK;
}

// A null or empty list removes the entry. Sealing comes first, so a failure there leaves the file
// untouched.
HRESULT Replace(std::vector<StoredList>* lists, uint32_t kind, uint32_t service_id, IPGDataList* list) {
  std::string bytes;
  if (list && !WriteBagList(list, &bytes, &Seal)) {
    PG_LOG(1, "list %u/%u could not be written (a value could not be sealed)", kind, service_id);
    return E_FAIL;
  }
  bool placed = false;
  const bool empty = !list || list->GetCount() == 0;
  for (auto it = lists->begin(); it != lists->end();) {
    if (it->kind == kind && it->service_id == service_id) {
      // The first match takes the new bytes; further entries with the same kind and service id are
      // dropped.
      if (empty || placed) {
        it = lists->erase(it);
        continue;
      }
      it->bytes.swap(bytes);
      placed = true;
    }
    ++it;
  }
  if (!placed && !empty) lists->push_back(StoredList{kind, service_id, std::move(bytes)});
  return WriteFile(*lists) ? S_OK : E_FAIL;
}

}  // namespace

HRESULT ReadStoredList(uint32_t kind, uint32_t service_id, IPGDataList* list) {
  if (!list) return E_POINTER;
  // Cleared before anything can fail, so each later error leaves an empty list, not old content.
  list->Clear();
  if (!EnsureFolder()) return E_FAIL;
  std::vector<StoredList> lists;
  int state;
  {
    FileLock lock(LockPath(), LOCK_SH);
    if (!lock.ok()) return E_FAIL;
    state = ReadFile(&lists);
  }
  if (state == -2) return E_FAIL;
  // Under a shared lock the damaged file stays where it is; setting it aside is left to the
  // writers, who hold the exclusive lock.
  if (state == -1) {
    PG_LOG(1, "the account store file is not in the store's form; it is read as empty");
    return S_FALSE;
  }
  for (const auto& l : lists) {
    if (l.kind == kind && l.service_id == service_id) return ParseList(l, list) ? S_OK : S_FALSE;
  }
  return S_FALSE;
}

HRESULT WriteStoredList(uint32_t kind, uint32_t service_id, IPGDataList* list) {
  if (!EnsureFolder()) return E_FAIL;
  // Held until return, across both read and write; otherwise two processes could read the same
  // state and the later write would lose the earlier one's list.
  FileLock lock(LockPath(), LOCK_EX);
  if (!lock.ok()) return E_FAIL;
  std::vector<StoredList> lists;
  if (FAILED(ReadForChange(&lists))) return E_FAIL;
  return Replace(&lists, kind, service_id, list);
}

// change runs with the exclusive lock held and must not call the read, write or modify functions
// here: each opens the lock file anew, and flock would wait on this very call forever. A missing
// or damaged list reaches change as empty, and leaving it empty removes the entry.
HRESULT ModifyStoredList(uint32_t kind, uint32_t service_id, const std::function<void(IPGDataList*)>& change) {
  if (!EnsureFolder()) return E_FAIL;
  FileLock lock(LockPath(), LOCK_EX);
  if (!lock.ok()) return E_FAIL;
  std::vector<StoredList> lists;
  if (FAILED(ReadForChange(&lists))) return E_FAIL;
  CComPtr<IPGDataList> list;
  PGCreateDataList(&list);
  for (const auto& l : lists) {
    if (l.kind == kind && l.service_id == service_id) {
      ParseList(l, list);
      break;
    }
  }
  change(list);
  return Replace(&lists, kind, service_id, list);
}

HRESULT CreateAccountStore(IPGAccountStore** out) { return HandOut<IPGAccountStore>(new AccountStore(), out); }

}  // namespace passgate
