// IOVCore: the platform core of a process, which hands out platform services
// by GUID and creates the objects of the classes registered with it. Created
// once per process on first use (GetPlatformCore), with the registry store
// service registered; a host adds its own services with RegisterService and
// its classes with RegisterClassObject.
//
// A program's bootstrap also creates the core from Mainstay's component file
// (Util::Com::GetPlatformCoreLibrary) by CLSID_OVPlatformCore; that object is
// the same process-wide core.
#pragma once

#include "mainstay/OVString.h"
#include "win/unknown.h"

// {36E6FF01-0B47-460C-83F8-D7FE4628D3EE}: the registry store service.
extern const GUID SID_OVRegistry;
// {65A51D9F-1A1F-40D4-932A-43BE5FF86E39}
extern const IID IID_IOVCore;
// {2289D8B7-C29A-47AE-9A7E-7B784E502B30}: the core's class in the component file.
extern const CLSID CLSID_OVPlatformCore;
// {19D267E3-6D41-42A2-8F8C-3241F070F68E}: the global registry service
// (IOVGlobalRegistry); the core offers it only when a host registers one.
extern const GUID SID_OVGlobalRegistry;
extern const IID IID_IOVGlobalRegistry;
extern const IID IID_IOVRegistry;
extern const IID IID_IOVRegistryDomain;
extern const IID IID_IOVRegistryKey;

struct IOVCore : IUnknown {
  // The service's interface for riid (the service's QueryInterface);
  // OV_E_NOTFOUND (0x80070490) when no such service is registered.
  virtual HRESULT GetService(REFGUID serviceId, REFIID riid, void** ppv) = 0;
  // Adds or replaces a service (null removes it); the core keeps a reference.
  virtual HRESULT RegisterService(REFGUID serviceId, IUnknown* service) = 0;
  // Creates an object of a registered class and asks it for riid: the
  // factory's result, REGDB_E_CLASSNOTREG for a class nobody registered,
  // E_POINTER for a null out.
  virtual HRESULT CreateObject(REFCLSID clsid, REFIID riid, void** ppv) = 0;
  // Adds or replaces the factory of a class (null removes it); the core keeps
  // a reference.
  virtual HRESULT RegisterClassObject(REFCLSID clsid, IClassFactory* factory) = 0;
  // The program is ending: writes out the kept log lines and releases the
  // services and class factories that hosts registered (the registry store
  // stays). The core stays usable.
  virtual HRESULT Exit() = 0;
};

// The global registry service: the names of the file systems that hold the
// registry of every user of the machine and its public part. Its first own
// operation is what callers use.
struct IOVGlobalRegistry : IUnknown {
  virtual HRESULT SetGlobalRegistry(LPCWSTR registryRoot, LPCWSTR publicRegistryRoot) = 0;
};

// A key of the registry store: subkeys by UTF-8 name, values by wide name.
// Persistent in the user's registry (win/registry.h).
struct IOVRegistryKey : IUnknown {
  // Opens a subkey, creating it when missing.
  virtual HRESULT CreateSubKey(const char* name, IOVRegistryKey** key) = 0;
  // Opens an existing subkey; S_FALSE and a null key when it is missing.
  virtual HRESULT OpenSubKey(const char* name, IOVRegistryKey** key) = 0;
  // OV_E_NOTFOUND when the value is missing, OV_E_TYPEMISMATCH when it has
  // another kind.
  virtual HRESULT GetDWORD(LPCWSTR name, DWORD* value) = 0;
  virtual HRESULT GetString(LPCWSTR name, BSTR* value) = 0;
  virtual HRESULT SetDWORD(LPCWSTR name, DWORD value) = 0;
  virtual HRESULT SetString(LPCWSTR name, LPCWSTR value) = 0;
  virtual HRESULT DeleteValue(LPCWSTR name) = 0;
};

struct IOVRegistryDomain : IUnknown {
  // Opens a key of the domain (UTF-8 name), creating it when missing.
  virtual HRESULT OpenKey(const char* name, IOVRegistryKey** key) = 0;
};

struct IOVRegistry : IUnknown {
  // Opens a domain; with create 0 a missing domain gives S_FALSE and null.
  virtual HRESULT OpenDomain(LPCWSTR domain, DWORD flags, BOOL create, IOVRegistryDomain** out) = 0;
  // Writes the domain out; 0 on success (every write is durable already).
  virtual HRESULT FlushDomain(LPCWSTR domain, BOOL wait) = 0;
};

namespace Util {
namespace Core {
// The process's platform core, with one reference for the caller.
HRESULT GetPlatformCore(IOVCore** core);
}  // namespace Core
}  // namespace Util
