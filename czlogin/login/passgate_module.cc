/*
 * Finds the sign-on module's library on disk and makes objects from it, and supplies the function
 * that moves the module's event tasks onto the UI loop.
 */
#include "czlogin/login/passgate_module.h"

#include <sys/stat.h>

#include "corekit/thread/message_loop.h"
#include "czlogin/base/async_execute_task.h"
#include "mainstay/OVUtil.h"

namespace PassgateModule {

namespace {

bool FileExists(const COVStringW& path) {
  struct stat st;
  return stat(path.ToUtf8().c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

HRESULT CreateObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const COVStringW exeDir = Util::Sys::GetExeDir();
  const COVStringW candidates[] = {exeDir + kLibrary, Util::FS::GetParentDir(exeDir) + u"lib/" + kLibrary};
  HRESULT hr = CO_E_DLLNOTFOUND;
  for (const COVStringW& path : candidates) {
    if (!FileExists(path)) continue;
    hr = Util::Com::CreateObjectFromDllFile(path.GetString(), clsid, nullptr, iid, out);
    // A success without an object counts as a miss, so the next candidate is tried; when none
    // delivers, the last load's result is returned.
    if (SUCCEEDED(hr) && *out) return S_OK;
    *out = nullptr;
  }
  return hr;
}

PGEventPoster UiLoopPoster() {
  return [](PGTask task) {
    Kore::CMessageLoop* ui = Kore::CMessageLoop::g_UILoop;
    if (!ui) return false;
    Kore::CTask* t = new Kore::AsyncExecuteTask(std::move(task));
    if (ui->PostTask(t, 0) == 1) return true;
    // A refused task still belongs to this function.
    delete t;
    return false;
  };
}

}  // namespace PassgateModule
