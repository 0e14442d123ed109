// IOVCore: the platform core of a process, which hands out platform services
// by GUID. Created once per process on first use (GetPlatformCore), with the
// registry store service registered; a host adds its own services with
// RegisterService.
#pragma once

#include "mainstay/OVString.h"
#include "win/unknown.h"

// {36E6FF01-0B47-460C-83F8-D7FE4628D3EE}: the registry store service.
extern const GUID SID_OVRegistry;
extern const IID IID_IOVCore;
extern const IID IID_IOVRegistry;
extern const IID IID_IOVRegistryDomain;
extern const IID IID_IOVRegistryKey;

struct IOVCore : IUnknown {
  // The service's interface for riid (the service's QueryInterface);
  // OV_E_NOTFOUND (0x80070490) when no such service is registered.
  virtual HRESULT GetService(REFGUID serviceId, REFIID riid, void** ppv) = 0;
  // Adds or replaces a service (null removes it); the core keeps a reference.
  virtual HRESULT RegisterService(REFGUID serviceId, IUnknown* service) = 0;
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
