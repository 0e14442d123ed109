// Events, threads and the waits over them.
//
// Each waitable object has its own mutex; a wait that finds nothing signalled
// registers a waiter on every object it waits for and sleeps on the waiter's
// condition variable. Lock order: object mutexes (in address order), then a
// waiter's mutex.
#include "win/handle.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "handle_table.h"
#include "win/security.h"
#include "win/utf.h"

namespace {

struct Waiter {
  std::mutex m;
  std::condition_variable cv;
  bool woken = false;
};

struct Waitable : win_internal::KernelObject {
  std::mutex m;
  bool signalled = false;
  bool manual = true;  // auto-reset objects are reset by the wait they release
  std::vector<Waiter*> waiters;

  // Called with m held.
  void SignalLocked() {
    signalled = true;
    for (Waiter* w : waiters) {
      std::lock_guard<std::mutex> g(w->m);
      w->woken = true;
      w->cv.notify_one();
    }
  }
  void Consume() {  // with m held
    if (!manual) signalled = false;
  }
};

struct EventObject : Waitable {
  std::string name;  // empty for an unnamed event
  int lock_fd = -1;  // lock file of a named event
  ~EventObject() override {
    if (lock_fd >= 0) close(lock_fd);
  }
};

struct ThreadObject : Waitable {
  std::atomic<DWORD> exit_code{STILL_ACTIVE};
};

// A handle: one opening of an object.
struct Handle {
  std::shared_ptr<win_internal::KernelObject> obj;
};

std::mutex g_table_mutex;
std::unordered_set<Handle*>& Table() {
  static auto* t = new std::unordered_set<Handle*>();
  return *t;
}
// Named events of this process, by name.
std::map<std::string, std::weak_ptr<EventObject>>& Names() {
  static auto* m = new std::map<std::string, std::weak_ptr<EventObject>>();
  return *m;
}

HANDLE NewHandle(std::shared_ptr<win_internal::KernelObject> obj) {
  auto* h = new Handle{std::move(obj)};
  std::lock_guard<std::mutex> g(g_table_mutex);
  Table().insert(h);
  return h;
}

std::shared_ptr<win_internal::KernelObject> LookupAny(HANDLE h) {
  std::lock_guard<std::mutex> g(g_table_mutex);
  auto it = Table().find(static_cast<Handle*>(h));
  if (it == Table().end()) return nullptr;
  return (*it)->obj;
}

// The waitable object of a handle: null for a bad handle and for objects
// that cannot be waited for (tokens).
std::shared_ptr<Waitable> Lookup(HANDLE h) { return std::dynamic_pointer_cast<Waitable>(LookupAny(h)); }

std::string RuntimeFolder() {
  const char* r = std::getenv("XDG_RUNTIME_DIR");
  std::string base = (r && *r) ? r : "/tmp";
  return base + "/cirrola-events-" + std::to_string(getuid());
}

// File name for an event name: letters, digits and "{}-_." kept, the rest
// written as %XX of the UTF-8 bytes.
std::string LockFileName(const std::string& name) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if (isalnum(c) || c == '{' || c == '}' || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out + ".lock";
}

// A descriptor that lets only this user in, for the markers' folder and the
// markers.
std::vector<uint8_t> OwnerOnlyDescriptor() {
  const std::u16string text = u"D:(A;;GA;;;S-1-22-1-" + Utf8ToUtf16(std::to_string(geteuid())) + u")";
  PSECURITY_DESCRIPTOR sd = nullptr;
  ULONG size = 0;
  std::vector<uint8_t> out;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &sd, &size)) {
    out.assign(static_cast<uint8_t*>(sd), static_cast<uint8_t*>(sd) + size);
    LocalFree(sd);
  }
  return out;
}

// What a marker file holds: the descriptor its event was made with, or one
// zero byte for an event made without one.
std::vector<uint8_t> MarkerContent(PSECURITY_DESCRIPTOR sd) {
  if (!sd) return std::vector<uint8_t>(1, 0);
  const auto* p = static_cast<const uint8_t*>(sd);
  return std::vector<uint8_t>(p, p + GetSecurityDescriptorLength(sd));
}

// Whether this process may open the event another process holds, by the
// descriptor in its marker. The holder writes the marker right after taking
// the lock; an empty marker is read again for a short while.
bool MayOpenHeldEvent(int fd) {
  constexpr size_t kMaxMarker = 65536;
  std::vector<uint8_t> content(kMaxMarker);
  for (int attempt = 0; attempt < 50; ++attempt) {
    const ssize_t n = pread(fd, content.data(), content.size(), 0);
    if (n < 0) return false;
    if (n == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    if (n == 1 && content[0] == 0) return true;
    return AccessCheckProcessBytes(content.data(), static_cast<size_t>(n), 0, geteuid(), getegid(),
                                   EVENT_ALL_ACCESS) != 0;
  }
  return true;  // a holder that never wrote its marker made the event without a descriptor
}

// Takes the cross-process marker of a named event: -1 and *exists = true when
// another process holds it (and *denied when its descriptor keeps this
// process out, or when the markers' folder or file is not this user's alone).
int TakeNameLock(const std::string& name, PSECURITY_DESCRIPTOR sd, bool* exists, bool* denied) {
  *exists = *denied = false;
  std::vector<uint8_t> ownerOnly = OwnerOnlyDescriptor();
  std::string dir = RuntimeFolder();
  if (!CreateSecuredFolder(dir.c_str(), ownerOnly.data())) {
    // A folder that cannot be made leaves the event without a marker; one
    // that is there but not this user's alone is refused.
    *denied = GetLastError() == ERROR_ACCESS_DENIED;
    return -1;
  }
  // The marker itself is the user's alone whatever the event's descriptor:
  // the descriptor travels as its content, and a marker left by an earlier
  // event of another descriptor is taken over.
  std::string path = dir + "/" + LockFileName(name);
  int fd = CreateSecuredFile(path.c_str(), O_RDWR, ownerOnly.data());
  if (fd < 0) {
    *denied = GetLastError() == ERROR_ACCESS_DENIED;
    return -1;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *exists = (errno == EWOULDBLOCK);
    if (*exists) *denied = !MayOpenHeldEvent(fd);
    close(fd);
    return -1;
  }
  const std::vector<uint8_t> marker = MarkerContent(sd);
  if (ftruncate(fd, 0) != 0 ||
      pwrite(fd, marker.data(), marker.size(), 0) != static_cast<ssize_t>(marker.size())) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  return CreateEventA(sa, manualReset, initialState, name ? Utf16ToUtf8(name).c_str() : nullptr);
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCSTR name) {
  if (!name || !*name) {
    auto ev = std::make_shared<EventObject>();
    ev->manual = manualReset != 0;
    ev->signalled = initialState != 0;
    SetLastError(ERROR_SUCCESS);
    return NewHandle(ev);
  }
  std::string key = name;
  std::lock_guard<std::mutex> g(g_table_mutex);
  auto& names = Names();
  if (auto existing = names[key].lock()) {
    auto* h = new Handle{existing};
    Table().insert(h);
    SetLastError(ERROR_ALREADY_EXISTS);
    return h;
  }
  PSECURITY_DESCRIPTOR sd = sa ? sa->lpSecurityDescriptor : nullptr;
  if (sd && !IsValidSecurityDescriptor(sd)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool other_process = false, denied = false;
  const int lock_fd = TakeNameLock(key, sd, &other_process, &denied);
  if (denied) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  auto ev = std::make_shared<EventObject>();
  ev->manual = manualReset != 0;
  ev->signalled = initialState != 0;
  ev->name = key;
  ev->lock_fd = lock_fd;
  names[key] = ev;
  auto* h = new Handle{ev};
  Table().insert(h);
  SetLastError(other_process ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) {
  if (!name) { SetLastError(ERROR_INVALID_PARAMETER); return nullptr; }
  std::lock_guard<std::mutex> g(g_table_mutex);
  auto it = Names().find(Utf16ToUtf8(name));
  std::shared_ptr<EventObject> ev = it == Names().end() ? nullptr : it->second.lock();
  if (!ev) { SetLastError(ERROR_FILE_NOT_FOUND); return nullptr; }
  auto* h = new Handle{ev};
  Table().insert(h);
  return h;
}

BOOL SetEvent(HANDLE event) {
  auto obj = Lookup(event);
  auto* ev = dynamic_cast<EventObject*>(obj.get());
  if (!ev) { SetLastError(ERROR_INVALID_HANDLE); return FALSE; }
  std::lock_guard<std::mutex> g(ev->m);
  ev->SignalLocked();
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  auto obj = Lookup(event);
  auto* ev = dynamic_cast<EventObject*>(obj.get());
  if (!ev) { SetLastError(ERROR_INVALID_HANDLE); return FALSE; }
  std::lock_guard<std::mutex> g(ev->m);
  ev->signalled = false;
  return TRUE;
}

BOOL CloseHandle(HANDLE h) {
  Handle* handle = static_cast<Handle*>(h);
  std::shared_ptr<win_internal::KernelObject> obj;
  {
    std::lock_guard<std::mutex> g(g_table_mutex);
    if (!Table().erase(handle)) { SetLastError(ERROR_INVALID_HANDLE); return FALSE; }
    obj = std::move(handle->obj);
    delete handle;
    if (auto* ev = dynamic_cast<EventObject*>(obj.get())) {
      // The last handle of a named event drops its name (and its lock file
      // with the object's destructor).
      if (!ev->name.empty() && obj.use_count() == 1) Names().erase(ev->name);
    }
  }
  return TRUE;
}

namespace win_internal {
HANDLE NewObjectHandle(std::shared_ptr<KernelObject> obj) { return NewHandle(std::move(obj)); }
std::shared_ptr<KernelObject> LookupObject(HANDLE h) { return LookupAny(h); }
}  // namespace win_internal

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<Waitable>> objs;
  for (DWORD i = 0; i < count; ++i) {
    auto o = Lookup(handles[i]);
    if (!o) { SetLastError(ERROR_INVALID_HANDLE); return WAIT_FAILED; }
    objs.push_back(std::move(o));
  }
  // Distinct objects in address order, for locking.
  std::vector<Waitable*> order;
  for (auto& o : objs) order.push_back(o.get());
  std::sort(order.begin(), order.end());
  order.erase(std::unique(order.begin(), order.end()), order.end());

  using Clock = std::chrono::steady_clock;
  const bool forever = ms == INFINITE;
  const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : ms);
  Waiter waiter;
  for (;;) {
    {
      std::vector<std::unique_lock<std::mutex>> locks;
      for (Waitable* w : order) locks.emplace_back(w->m);
      if (waitAll) {
        bool all = std::all_of(order.begin(), order.end(), [](Waitable* w) { return w->signalled; });
        if (all) {
          for (Waitable* w : order) w->Consume();
          return WAIT_OBJECT_0;
        }
      } else {
        for (DWORD i = 0; i < count; ++i) {
          if (objs[i]->signalled) {
            objs[i]->Consume();
            return WAIT_OBJECT_0 + i;
          }
        }
      }
      if (!forever && Clock::now() >= deadline) return WAIT_TIMEOUT;
      {
        std::lock_guard<std::mutex> g(waiter.m);
        waiter.woken = false;
      }
      for (Waitable* w : order) w->waiters.push_back(&waiter);
    }
    {
      std::unique_lock<std::mutex> l(waiter.m);
      if (forever) waiter.cv.wait(l, [&] { return waiter.woken; });
      else waiter.cv.wait_until(l, deadline, [&] { return waiter.woken; });
    }
    for (Waitable* w : order) {
      std::lock_guard<std::mutex> g(w->m);
      auto& v = w->waiters;
      v.erase(std::remove(v.begin(), v.end(), &waiter), v.end());
    }
  }
}

DWORD WaitForSingleObject(HANDLE h, DWORD ms) { return WaitForMultipleObjects(1, &h, TRUE, ms); }

namespace {
struct ThreadStart {
  std::shared_ptr<ThreadObject> obj;
  LPTHREAD_START_ROUTINE fn;
  LPVOID param;
  std::mutex m;
  std::condition_variable cv;
  DWORD tid = 0;
};
}  // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, size_t, LPTHREAD_START_ROUTINE start, LPVOID param,
                    DWORD, DWORD* threadId) {
  if (!start) { SetLastError(ERROR_INVALID_PARAMETER); return nullptr; }
  auto obj = std::make_shared<ThreadObject>();
  auto st = std::make_shared<ThreadStart>();
  st->obj = obj;
  st->fn = start;
  st->param = param;
  try {
    std::thread([st] {
      {
        std::lock_guard<std::mutex> g(st->m);
        st->tid = GetCurrentThreadId();
      }
      st->cv.notify_one();
      DWORD code = st->fn(st->param);
      std::lock_guard<std::mutex> g(st->obj->m);
      st->obj->exit_code = code;
      st->obj->SignalLocked();
    }).detach();
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  {
    std::unique_lock<std::mutex> l(st->m);
    st->cv.wait(l, [&] { return st->tid != 0; });
  }
  if (threadId) *threadId = st->tid;
  return NewHandle(obj);
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
  auto obj = Lookup(thread);
  auto* t = dynamic_cast<ThreadObject*>(obj.get());
  if (!t || !exitCode) { SetLastError(ERROR_INVALID_HANDLE); return FALSE; }
  *exitCode = t->exit_code;
  return TRUE;
}

DWORD GetCurrentThreadId() {
  thread_local DWORD tid = static_cast<DWORD>(syscall(SYS_gettid));
  return tid;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

void Sleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

ULONGLONG GetTickCount64() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<ULONGLONG>(ts.tv_sec) * 1000ull + static_cast<ULONGLONG>(ts.tv_nsec) / 1000000ull;
}

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }
