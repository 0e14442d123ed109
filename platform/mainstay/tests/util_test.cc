/*
 * Checks the path, library loading, object creation and thread helpers against the real built
 * libraries and the running program. The creation tests load the core library from its file,
 * compare the result with the process's own core, and then register a local class factory with
 * that core to follow its references until Exit. The last test queues callbacks and runs the GLib
 * main context by hand to see which of them still arrive. That core and the main context are
 * shared by the whole process, so what one test leaves there is visible to the next.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "mainstay/OVCore.h"
#include "mainstay/OVData.h"
#include "mainstay/OVTimer.h"
#include "mainstay/OVUtil.h"
#include "test_env.h"
#include "win/handle.h"
#include "win/utf.h"

namespace {

// readlink writes no terminator, so the text is built from the returned length. A failure gives an
// empty string, which the caller checks for.
std::string ExePath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// A parent keeps its closing slash, and slashes at the end of the input do not count as a level:
// /a/b// gives /a/. The root is its own parent, and a bare name has none.
TEST(UtilFS, ParentDir) {
  struct Case {
    const char16_t* path;
    const char16_t* parent;
  } cases[] = {
      {u"/a/b/czlogin", u"/a/b/"},
      {u"/a/b/", u"/a/"},
      {u"/a/b//", u"/a/"},
      {u"/a", u"/"},
      {u"/", u"/"},
      {u"czlogin", u""},
      {u"", u""},
      {u"/opt/Orvane Files/bin/czlogin", u"/opt/Orvane Files/bin/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Util::FS::GetParentDir(c.path), COVStringW(c.parent)) << Utf16ToUtf8(c.path);
  }
}

TEST(UtilSys, ExeDirIsTheProgramsFolder) {
  std::string exe = ExePath();
  ASSERT_FALSE(exe.empty());
  // The + 1 keeps the slash, as GetExeDir returns the folder with it.
  EXPECT_EQ(Util::Sys::GetExeDir().ToUtf8(), exe.substr(0, exe.rfind('/') + 1));
  // The platform package lies one level above: GetParentDir of the folder.
  EXPECT_EQ(Util::FS::GetParentDir(Util::Sys::GetExeDir()).ToUtf8() + "bin/", Util::Sys::GetExeDir().ToUtf8());
}

TEST(UtilSys, SafeLoadLibraryTakesFullPathsOnly) {
  COVStringW core = Util::Com::GetPlatformCoreLibrary();
  ASSERT_FALSE(core.IsEmpty());
  ASSERT_EQ(access(core.ToUtf8().c_str(), R_OK), 0) << core.ToUtf8();
  // Names the loader would look up on its search path, and relative paths,
  // are refused before any lookup.
  for (const char16_t* name : {u"libmainstay_core.so", u"./libmainstay_core.so", u"libc.so.6", u""}) {
    // Cleared on each pass, so that the error checked below comes from this call and not from the
    // name before.
    SetLastError(0);
    EXPECT_EQ(Util::Sys::SafeLoadLibrary(name), nullptr) << Utf16ToUtf8(name);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  EXPECT_EQ(Util::Sys::SafeLoadLibrary(nullptr), nullptr);
  HMODULE lib = Util::Sys::SafeLoadLibrary(core);
  ASSERT_NE(lib, nullptr);
  // The entry point through which a COM library hands out its class factories.
  EXPECT_NE(GetProcAddress(lib, "DllGetClassObject"), nullptr);
  FreeLibrary(lib);
  EXPECT_EQ(Util::Sys::SafeLoadLibrary(u"/nonexistent/libx.so"), nullptr);
}

TEST(UtilCom, CreatesThePlatformCoreFromItsFile) {
  COVStringW file = Util::Com::GetPlatformCoreLibrary();
  IOVCore* created = nullptr;
  // Each successful creation gives the caller a reference, hence the two Release calls below, even
  // though both pointers name the same object.
  ASSERT_EQ(Util::Com::CreateObjectFromDllFile(file, CLSID_OVPlatformCore, nullptr, IID_IOVCore,
                                               reinterpret_cast<void**>(&created)),
            S_OK);
  ASSERT_NE(created, nullptr);
  IOVCore* core = nullptr;
  Util::Core::GetPlatformCore(&core);
  EXPECT_EQ(created, core);  // one core per process
  core->Release();
  created->Release();

  // Starts as a non-null value, so that the later null checks prove that a failing call cleared
  // it.
  void* p = reinterpret_cast<void*>(1);
  const GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  struct Case {
    COVStringW file;
    const GUID* clsid;
    const IID* iid;
    bool outer;
    HRESULT want;
  } cases[] = {
      {file, &other, &IID_IOVCore, false, CLASS_E_CLASSNOTAVAILABLE},
      {file, &CLSID_OVPlatformCore, &IID_IOVData, false, E_NOINTERFACE},
      {file, &CLSID_OVPlatformCore, &IID_IOVCore, true, CLASS_E_NOAGGREGATION},
      {u"/nonexistent/libmainstay_core.so", &CLSID_OVPlatformCore, &IID_IOVCore, false, CO_E_DLLNOTFOUND},
      // A bare name comes from the program's folder, where there is no such file.
      {u"libmainstay_core.so", &CLSID_OVPlatformCore, &IID_IOVCore, false, CO_E_DLLNOTFOUND},
      // A library without a class factory.
      {Util::FS::GetParentDir(file) + u"libmainstay.so", &CLSID_OVPlatformCore, &IID_IOVCore, false,
       CO_E_ERRORINDLL},
  };
  // Each row changes one thing about a call that would otherwise succeed, so the result names the
  // step that refused it.
  for (const auto& c : cases) {
    IOVCore* core2 = nullptr;
    Util::Core::GetPlatformCore(&core2);  // stands for any outer object
    p = reinterpret_cast<void*>(1);
    EXPECT_EQ(Util::Com::CreateObjectFromDllFile(c.file, *c.clsid, c.outer ? core2 : nullptr, *c.iid, &p), c.want)
        << c.file.ToUtf8();
    EXPECT_EQ(p, nullptr);
    core2->Release();
  }
  // With nowhere to store the object, the call reports the null pointer instead of writing through
  // it.
  EXPECT_EQ(Util::Com::CreateObjectFromDllFile(file, CLSID_OVPlatformCore, nullptr, IID_IOVCore, nullptr), E_POINTER);
}

// A class factory whose objects are bags; counts its own references.
class BagFactory : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Never deletes: the factory lives on the test's stack, and the count starts at 1 for the test
  // itself.
  ULONG Release() override { return --refs; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    // Counted before the interface is asked for, so a request that ends in E_NOINTERFACE counts
    // too.
    ++made;
    IOVData* bag = nullptr;
    Util::Data::CreateOVData(&bag);
    HRESULT hr = bag->QueryInterface(riid, ppv);
    // Drops the creation reference. After a successful QueryInterface the caller's reference keeps
    // the bag alive; after a failed one this frees it.
    bag->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
  std::atomic<ULONG> refs{1};
  int made = 0;
};

TEST(PlatformCore, CreatesObjectsOfRegisteredClassesUntilExit) {
  IOVCore* core = nullptr;
  Util::Core::GetPlatformCore(&core);
  const CLSID clsid = {0x40C0A0B4, 0x33E3, 0x4091, {0xAE, 0x36, 0x91, 0x8F, 0x9C, 0x09, 0xE3, 0x50}};
  void* p = reinterpret_cast<void*>(1);
  // Before registration the class is unknown, and the out pointer must still be cleared.
  EXPECT_EQ(core->CreateObject(clsid, IID_IOVData, &p), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(p, nullptr);
  BagFactory factory;
  EXPECT_EQ(core->RegisterClassObject(clsid, &factory), S_OK);
  // One reference is the test's, the other is held by the core for the registration.
  EXPECT_EQ(factory.refs, 2u);
  IOVData* bag = nullptr;
  ASSERT_EQ(core->CreateObject(clsid, IID_IOVData, reinterpret_cast<void**>(&bag)), S_OK);
  ASSERT_NE(bag, nullptr);
  bag->Release();
  EXPECT_EQ(core->CreateObject(clsid, IID_IOVArray, &p), E_NOINTERFACE);
  // The successful call and the one with the wrong interface both reached the factory; the call
  // before registration did not.
  EXPECT_EQ(factory.made, 2);
  // A host service and the class go at the exit; the registry store stays.
  const GUID sid = {7, 7, 7, {7, 7, 7, 7, 7, 7, 7, 7}};
  IOVData* service = nullptr;
  Util::Data::CreateOVData(&service);
  core->RegisterService(sid, service);
  EXPECT_EQ(core->Exit(), S_OK);
  // Back to the test's own reference: Exit released the one taken at registration, so the core no
  // longer points to this stack object.
  EXPECT_EQ(factory.refs, 1u);
  EXPECT_EQ(core->CreateObject(clsid, IID_IOVData, &p), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(core->GetService(sid, IID_IUnknown, &p), OV_E_NOTFOUND);
  IUnknown* reg = nullptr;
  EXPECT_EQ(core->GetService(SID_OVRegistry, IID_IUnknown, reinterpret_cast<void**>(&reg)), S_OK);
  if (reg) reg->Release();
  // The test's own reference from CreateOVData, separate from whatever the core did with the
  // service.
  service->Release();
  core->Release();
}

// Counts the calls of each callback kind separately. The callbacks hold this object's address, so
// it must stay in place while any of them is set.
class Sinks {
 public:
  Sinks() : timer(this, &Sinks::OnTimer), async(this, &Sinks::OnAsync), idle(this, &Sinks::OnIdle) {}
  void OnTimer(UINT) { ++timers; }
  void OnAsync(UINT) { ++asyncs; }
  void OnIdle(UINT) { ++idles; }
  COVTimerCallback<Sinks> timer;
  COVAsyncCallback<Sinks> async;
  COVIdleCallback<Sinks> idle;
  int timers = 0, asyncs = 0, idles = 0;
};

// Runs the default context for about ms milliseconds.
void Spin(int ms) {
  // The timeout writes to this local. The loop ends only after that write, and the source then
  // removes itself, so nothing keeps the address.
  bool done = false;
  guint id = g_timeout_add(ms, [](gpointer d) -> gboolean {
    *static_cast<bool*>(d) = true;
    return G_SOURCE_REMOVE;
  }, &done);
  (void)id;
  while (!done) g_main_context_iteration(nullptr, TRUE);
}

TEST(UtilMisc, ThreadIdsAndTheProgramsEnd) {
  // A logic thread id of 0 means that the main thread serves as the logic thread too; the next
  // pair shows two separate ids.
  Util::Misc::SetMainAndLogicThreadId(GetCurrentThreadId(), 0);
  EXPECT_EQ(Util::Misc::GetMainThreadId(), GetCurrentThreadId());
  EXPECT_EQ(Util::Misc::GetLogicThreadId(), GetCurrentThreadId());
  Util::Misc::SetMainAndLogicThreadId(11, 12);
  EXPECT_EQ(Util::Misc::GetLogicThreadId(), 12u);

  // What is still set on the main thread when the program ends never runs.
  Sinks s;
  // The context is not run between these calls and the exit calls, so all three are still waiting
  // when the program's end is announced.
  OVTimer::SetInterval(1, &s.timer, 1);
  OVTimer::SetAsyncCallback(&s.async, 1);
  OVTimer::SetIdleCallback(&s.idle, 0);
  Util::Misc::OnExitCoreCenter();
  Util::Misc::OnExitWinMain();
  Util::Misc::OnUninitCom();
  Spin(20);
  EXPECT_EQ(s.timers + s.asyncs + s.idles, 0);

  // A thread without a loop of its own queues onto the main context; once it
  // has ended, ClearDeadQueue drops what it left.
  Sinks t;
  // The join matters: the thread must have ended before ClearDeadQueue for its call to count as
  // left behind.
  std::thread([&] { OVTimer::SetAsyncCallback(&t.async, 3); }).join();
  Util::Misc::ClearDeadQueue();
  Spin(20);
  EXPECT_EQ(t.asyncs, 0);
  // While the thread lives, its calls stay.
  std::atomic<bool> release{false};
  // The flag holds the thread alive after it has queued its call, until the loop below has seen
  // that call run.
  std::thread live([&] {
    OVTimer::SetAsyncCallback(&t.async, 4);
    while (!release) usleep(1000);
  });
  while (t.asyncs == 0) {
    Util::Misc::ClearDeadQueue();
    // Does not block, as the thread may not have queued anything yet; each pass clears again
    // before it looks.
    g_main_context_iteration(nullptr, FALSE);
  }
  release = true;
  live.join();
  // One call in all: the one with code 4. The call with code 3 was dropped with its thread.
  EXPECT_EQ(t.asyncs, 1);
}

}  // namespace
