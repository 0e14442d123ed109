// COM basics over shared objects and the registry store: in-process servers
// export DllGetClassObject, DllCanUnloadNow, DllRegisterServer and
// DllUnregisterServer as C functions; classes are registered under
// HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 (default value: the
// library's path), and a ProgID under HKEY_CLASSES_ROOT\<ProgID>\CLSID.
#pragma once

#include "win/guid.h"
#include "win/module.h"
#include "win/unknown.h"

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

typedef HRESULT (*PFN_DllGetClassObject)(REFCLSID clsid, REFIID riid, void** ppv);
typedef HRESULT (*PFN_DllCanUnloadNow)();
typedef HRESULT (*PFN_DllRegisterServer)();

HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD flags);
void CoUninitialize();

// Loads a library; autoFree is accepted (CoFreeUnusedLibraries is not offered).
HINSTANCE CoLoadLibrary(LPCWSTR path, BOOL autoFree);
void CoFreeLibrary(HINSTANCE lib);

// Finds the class's library in the registry, loads it and asks its factory
// for the object. REGDB_E_CLASSNOTREG when the class is not registered,
// CO_E_DLLNOTFOUND when the library does not load, CO_E_ERRORINDLL without
// DllGetClassObject, CLASS_E_NOAGGREGATION for an outer object.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv);
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID riid, void** ppv);
// The class id registered for a ProgID.
HRESULT CLSIDFromProgID(LPCWSTR progId, CLSID* out);

// Self-registration helpers for a server's DllRegisterServer and
// DllUnregisterServer: write or remove the class's keys (description as the
// CLSID key's default value, InprocServer32 with the module's path and
// "ThreadingModel", the ProgID's keys when one is given).
HRESULT RegisterInprocServer(REFCLSID clsid, LPCWSTR description, LPCWSTR progId,
                             HMODULE module, LPCWSTR threadingModel);
HRESULT UnregisterInprocServer(REFCLSID clsid, LPCWSTR progId);
// Loads the library and calls its DllRegisterServer / DllUnregisterServer
// (what regsvr32 does).
HRESULT RegisterServerLibrary(LPCWSTR path);
HRESULT UnregisterServerLibrary(LPCWSTR path);
