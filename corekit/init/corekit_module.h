// The library as an in-process COM module that registers itself. It offers
// no classes of its own; what it registers is its type library "CorekitLib"
// (version 1.0), under HKEY_CLASSES_ROOT\TypeLib\{libid} of the registry
// store, pointing at this shared object. Loaders such as
// Kore::CreateObjectFromFile and Kore::FreeComLibrary, and regsvr32's
// counterpart RegisterServerLibrary, reach it through the five C exports
// below.
//
// Any thread; the lock count is atomic.
#pragma once

#include <atomic>

#include "corekit/corekit_export.h"
#include "win/guid.h"
#include "win/types.h"

class COREKIT_API CCorekitModule {
 public:
  // {72044C2E-1F84-4EB8-8BC0-E11E34F09228}
  static const GUID kLibId;
  static constexpr WORD kMajorVersion = 1;
  static constexpr WORD kMinorVersion = 0;
  static constexpr const char16_t* kTypeLibName = u"CorekitLib";
  static constexpr const char16_t* kProjectName = u"Corekit";  // string resource 100

  // The one module object of the library.
  static CCorekitModule& Get();

  // Holds the library loaded while a host needs it (DllCanUnloadNow answers
  // S_FALSE while the count is above 0); returns the new count.
  long Lock() { return ++m_locks; }
  long Unlock() { return --m_locks; }
  long GetLockCount() const { return m_locks; }

  // Writes / removes the type library's keys. The registry script of the
  // module is empty, so nothing else is registered.
  HRESULT RegisterServer();
  HRESULT UnregisterServer();
  // CLASS_E_CLASSNOTAVAILABLE for every class id: the module has none.
  HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
  HRESULT CanUnloadNow() const { return m_locks == 0 ? S_OK : S_FALSE; }

 private:
  CCorekitModule() = default;
  std::atomic<long> m_locks{0};
};

extern "C" {
COREKIT_API HRESULT DllRegisterServer();
COREKIT_API HRESULT DllUnregisterServer();
// Registers (install TRUE: on failure the registration is undone) or
// unregisters. The command line "user" asks for a per-user registration;
// the registry store's classes are the user's already, so it changes nothing.
COREKIT_API HRESULT DllInstall(BOOL install, LPCWSTR cmdLine);
COREKIT_API HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
COREKIT_API HRESULT DllCanUnloadNow();
}
