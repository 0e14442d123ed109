// store_writer: stores a list of files through updateFileListToDatbase, for
// the test that kills it in the middle of the update.
//
//   store_writer FOLDER ID FILES STOP
//
// Opens the local store of SDK instance ID under FOLDER, then stores FILES
// files. Every write the update makes to a file (the store, its journal)
// is counted through a file-system layer put under SQLite. With STOP 0 it
// prints "stored CODE writes N" when the update has answered and exits 0.
// Otherwise, just before the update's STOP-th write, it prints "stopped" and
// waits to be killed.
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "cirrolasdk/kx_cirrola_sdk.h"
#include "store_support.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_writes{0};
long g_stop_at = 0;
sqlite3_vfs* g_real = nullptr;

void Say(const char* line) {
  const size_t n = strlen(line);
  if (write(STDOUT_FILENO, line, n) != static_cast<ssize_t>(n)) _exit(3);
}

// A file of the layer: the real file's handle follows it in the same block.
struct CountedFile {
  sqlite3_file base;
  sqlite3_file* real;
};

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<CountedFile*>(f)->real; }

int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int Read(sqlite3_file* f, void* b, int n, sqlite3_int64 at) { return Real(f)->pMethods->xRead(Real(f), b, n, at); }
int Write(sqlite3_file* f, const void* b, int n, sqlite3_int64 at) {
  if (g_counting.load()) {
    const long k = ++g_writes;
    if (k == g_stop_at) {
      Say("stopped\n");
      for (;;) pause();  // until killed
    }
  }
  return Real(f)->pMethods->xWrite(Real(f), b, n, at);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) { return Real(f)->pMethods->xTruncate(Real(f), size); }
int Sync(sqlite3_file* f, int flags) { return Real(f)->pMethods->xSync(Real(f), flags); }
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
int Lock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); }
int FileControl(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int DeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShmUnmap(sqlite3_file* f, int remove) { return Real(f)->pMethods->xShmUnmap(Real(f), remove); }
int Fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
  return Real(f)->pMethods->xFetch(Real(f), at, n, out);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) { return Real(f)->pMethods->xUnfetch(Real(f), at, p); }

const sqlite3_io_methods kCountedMethods = {
    3,        Close,   Read,          Write,     Truncate,   Sync,       FileSize,
    Lock,     Unlock,  CheckReservedLock,        FileControl, SectorSize, DeviceCharacteristics,
    ShmMap,   ShmLock, ShmBarrier,    ShmUnmap,  Fetch,      Unfetch};

int Open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
  auto* counted = reinterpret_cast<CountedFile*>(f);
  counted->real = reinterpret_cast<sqlite3_file*>(counted + 1);
  const int rc = g_real->xOpen(g_real, name, counted->real, flags, outFlags);
  // SQLite closes a file only when it has methods: none unless the real one opened.
  counted->base.pMethods = counted->real->pMethods ? &kCountedMethods : nullptr;
  return rc;
}

// The default file system with every file write counted.
void PutCountingLayerUnderSqlite() {
  g_real = sqlite3_vfs_find(nullptr);
  static sqlite3_vfs layer = *g_real;
  layer.zName = "counted";
  layer.szOsFile = static_cast<int>(sizeof(CountedFile)) + g_real->szOsFile;
  layer.xOpen = Open;
  sqlite3_vfs_register(&layer, 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: store_writer FOLDER ID FILES STOP\n");
    return 2;
  }
  const std::string folder = argv[1];
  const int32_t id = atoi(argv[2]);
  const int files = atoi(argv[3]);
  g_stop_at = atol(argv[4]);
  PutCountingLayerUnderSqlite();

  kxCirrolaSDK* sdk = kxCirrolaSDKRegistry::getInstance(id);
  sdk->registerContext(std::make_shared<store_test::StoreContext>(folder));
  store_test::Completions done;
  int32_t opened = -1;
  sdk->checkDatabaseAndReportStatus([&](int32_t code) {
    opened = code;
    // The store is open with its tables: from here on the update's writes are counted.
    g_counting.store(true);
    done.Done();
  });
  if (!done.Wait(1) || opened != 0) return 4;
  int32_t stored = -1;
  sdk->updateFileListToDatbase(store_test::DriveFiles(0, files), [&](int32_t code) {
    stored = code;
    done.Done();
  });
  if (!done.Wait(2)) return 5;
  char line[64];
  snprintf(line, sizeof line, "stored %d writes %ld\n", stored, g_writes.load());
  Say(line);
  // The SDK's instances live until the process ends; so does its worker.
  _exit(0);
}
