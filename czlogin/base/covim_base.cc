/*
 * Brings the platform up in the constructor and takes it down in the destructor. A failing step
 * clears m_success, and no later step sets it again. The GUI calls live in one process-wide set
 * behind a mutex; the constructor and InitPlatformGantryConfig each take their own copy, so
 * SetGantryBootCalls has to run before the object is made. CreateCustomObject needs no instance
 * and asks the platform for the core on each call.
 */
#include "czlogin/base/covim_base.h"

#include <cstdlib>
#include <mutex>

#include "mainstay/OVBoot.h"
#include "mainstay/OVFile.h"
#include "mainstay/OVLog.h"
#include "mainstay/OVUtil.h"
#include "win/com.h"
#include "win/handle.h"
#include "win/utf.h"

namespace {

std::mutex g_callsMutex;
GantryBootCalls& Calls() {
  // Created on first use and not deleted, so the set stays valid during static destruction. The
  // returned reference may be used only while g_callsMutex is held.
  static auto* calls = new GantryBootCalls();
  return *calls;
}

// Copies the set so that the callbacks run after the lock is released; one that called
// SetGantryBootCalls under the lock would block on this non-recursive mutex.
GantryBootCalls CurrentCalls() {
  std::lock_guard<std::mutex> l(g_callsMutex);
  return Calls();
}

// A bootstrap line: straight to the platform log sink, level 2, tag
// "COVIMBaseLog", the text as it stands.
void BootLog(LPCWSTR function, int line, const COVStringW& text) {
  OVLogRecord r;
  r.file = u"covim_base.cc";
  r.line = line;
  r.function = function;
  r.level = 2;
  // The text is passed as an argument to "%s", so a percent sign in a path is not read as a
  // format.
  OVLog_DoOVLogW(&r, u"COVIMBaseLog", u"%s", text.GetString());
}

}  // namespace

void COVIMBase::SetGantryBootCalls(GantryBootCalls calls) {
  std::lock_guard<std::mutex> l(g_callsMutex);
  Calls() = std::move(calls);
}

COVStringW COVIMBase::PlatformPackagePath() {
  const char* env = std::getenv("CIRROLA_PLATFORM_PACKAGE");
  // A variable that is set but empty counts as unset.
  if (env && *env) return COVStringW(UTF8, env);
  // The file name is appended without a separator, so this relies on GetParentDir returning a path
  // that ends in one.
  return Util::FS::GetParentDir(Util::Sys::GetExeDir()) + u"platform.zpc";
}

COVIMBase::COVIMBase(int setupGuiConfig) {
  m_core = nullptr;
  m_success = 1;
  Util::Misc::SetMainAndLogicThreadId(GetCurrentThreadId(), 0);
  // OLE: COM needs no set-up here; the call stands for the step.
  CoInitialize(nullptr);
  GantryBootCalls calls = CurrentCalls();
  if (calls.initCommonControls && !calls.initCommonControls()) m_success = 0;
  InitCoreCenter();
  InitPlatform();
  InitFileSystem();
  InitPlatformI18NConfig();
  InitPlatformCoreConfig();
  if (setupGuiConfig) InitPlatformGantryConfig();
}

COVIMBase::~COVIMBase() {
  Util::Misc::OnExitCoreCenter();
  Util::Misc::OnExitWinMain();
  Util::Misc::OnUninitCom();
  if (m_core) {
    // Exit needs a live object, so it comes before Release, which may drop the last reference.
    m_core->Exit();
    m_core->Release();
    m_core = nullptr;
  }
  CoUninitialize();
  Util::Misc::ClearDeadQueue();
}

void COVIMBase::InitCoreCenter() {
  HRESULT hr = Util::Com::CreateObjectFromDllFile(Util::Com::GetPlatformCoreLibrary(), CLSID_OVPlatformCore, nullptr,
                                                  IID_IOVCore, reinterpret_cast<void**>(&m_core));
  if (FAILED(hr)) {
    OVAssert("false", __FILE__, __LINE__);
    BootLog(u"COVIMBase::InitCoreCenter", __LINE__, u"Util::Com::CreateObjectFromDllFile失败！");
    // The destructor tests this pointer, so a failed creation skips both Exit and Release.
    m_core = nullptr;
    m_success = 0;
  }
}

void COVIMBase::InitPlatform() {
  COVStringW path = PlatformPackagePath();
  if (!Util::CoreCenter::InitPlatform(path)) {
    COVStringW text;
    text.Format(u"Util::CoreCenter::InitPlatform(%s)失败！", path.GetString());
    BootLog(u"COVIMBase::InitPlatform", __LINE__, text);
    m_success = 0;
  }
}

void COVIMBase::InitFileSystem() {
  if (!Util::Boot::InitPlatformFileSystem()) {
    BootLog(u"COVIMBase::InitFileSystem", __LINE__, u"Util::Boot::InitPlatformFileSystem()失败！");
    m_success = 0;
  }
}

void COVIMBase::InitPlatformI18NConfig() {
  if (!Util::Boot::InitPlatformI18NConfig()) {
    BootLog(u"COVIMBase::InitPlatformI18NConfig", __LINE__, u"Util::Boot::InitPlatformI18NConfig()失败！");
    m_success = 0;
  }
}

void COVIMBase::InitPlatformCoreConfig() {
  if (!Util::Boot::InitPlatformCoreConfig()) {
    BootLog(u"COVIMBase::InitPlatformCoreConfig", __LINE__, u"Util::Boot::InitPlatformCoreConfig()失败！");
    m_success = 0;
  }
}

void COVIMBase::InitPlatformGantryConfig() {
  GantryBootCalls calls = CurrentCalls();
  if (calls.setCustomObjectFactory) calls.setCustomObjectFactory();
  if (!FS::IsFileExist(u"platformconfig:PlatformConfig.xml")) {
    BootLog(u"COVIMBase::InitPlatformGantryConfig", __LINE__, u"检测config文件不存在，程序初始化失败");
    m_success = 0;
  }
  auto init = [&] { return calls.initPlatformGantryConfig ? calls.initPlatformGantryConfig() : 0; };
  // The second try runs only when the first gives 0: results 0 then 1 count as success, 0 then 0
  // clears the flag. Both tries also run when the file check above failed, but success here does
  // not restore the flag.
  if (!init() && !init()) {
    BootLog(u"COVIMBase::InitPlatformGantryConfig", __LINE__, u"Util::Boot::InitPlatformGantryConfig()失败！");
    m_success = 0;
  }
}

bool COVIMBase::CreateCustomObject(REFCLSID clsid, REFIID iid, void** ppv) {
  IOVCore* core = nullptr;
  if (FAILED(Util::Core::GetPlatformCore(&core)) || !core) {
    OVAssert("false", __FILE__, __LINE__);
    return false;
  }
  HRESULT hr = core->CreateObject(clsid, iid, ppv);
  // Gives back the reference from GetPlatformCore, whether or not the creation succeeded.
  core->Release();
  return SUCCEEDED(hr);
}
