// The network environment object of libnetsense: class, interface ids and
// the interfaces that hosts call. Hosts call the operations by their slot in
// the virtual table, so the order of the declarations below is fixed.
//
// A host creates the object with CoCreateInstance(CLSID_CNetEnvironmentInfoImlp),
// calls IKRService::Initialize once (on any object of the process) and then
// asks INetEnvironmentInfo. Texts come back as newly allocated BSTRs that the
// caller frees with SysFreeString; every output pointer may be null.
#pragma once

#include "win/bstr.h"
#include "win/guid.h"
#include "win/unknown.h"

// {48A81830-1410-4782-B0C2-B72A660C8B6B}
inline constexpr CLSID CLSID_CNetEnvironmentInfoImlp = {
    0x48A81830, 0x1410, 0x4782, {0xB0, 0xC2, 0xB7, 0x2A, 0x66, 0x0C, 0x8B, 0x6B}};
// {494A909F-FE6A-4371-B81B-19387C0E76E0}; also the service id under which
// the runtime library looks the object up.
inline constexpr IID IID_INetEnvironmentInfo = {
    0x494A909F, 0xFE6A, 0x4371, {0xB8, 0x1B, 0x19, 0x38, 0x7C, 0x0E, 0x76, 0xE0}};
// {529118BA-E7B4-400F-A49B-3A0F5BE54A2D}
inline constexpr IID IID_IKRService = {
    0x529118BA, 0xE7B4, 0x400F, {0xA4, 0x9B, 0x3A, 0x0F, 0x5B, 0xE5, 0x4A, 0x2D}};
// {B196B283-BAB4-101A-B69C-00AA00341D07}
inline constexpr IID IID_IProvideClassInfo = {
    0xB196B283, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
// {0777D525-2BB0-4408-8E7C-6FC89027F503}: the module's type-library id.
inline constexpr GUID LIBID_NetsenseLib = {
    0x0777D525, 0x2BB0, 0x4408, {0x8E, 0x7C, 0x6F, 0xC8, 0x90, 0x27, 0xF5, 0x03}};

inline constexpr char kNetEnvironmentProgId[] = "CNetEnvironmentInfoImlp.CNetEnvironme.1";
inline constexpr char kNetEnvironmentVersionIndependentProgId[] = "CNetEnvironmentInfoImlp.CNetEnvironme";

// No type library can be loaded on this platform (registration and
// IProvideClassInfo::GetClassInfo report it).
constexpr HRESULT TYPE_E_CANTLOADLIBRARY = static_cast<HRESULT>(0x80029C4Au);

// Every operation answers S_FALSE (or S_OK where noted) and leaves its
// outputs alone while no object of the process has been initialised.
struct INetEnvironmentInfo : IUnknown {
  // Probes the route anew: *changed = 1 when gateway, local address or route
  // state changed since the previous probe; *routeState = 1 with a route.
  virtual HRESULT Refresh(int* changed, int* routeState) = 0;
  // Throttled change check: *result = 1 at once when the adapters or their
  // addresses changed; every tenth call otherwise probes the route, answers
  // its change flag and sets *cleared = 0.
  virtual HRESULT CheckChange(int* cleared, int* result) = 0;
  virtual HRESULT GetMachineName(BSTR* name) = 0;
  // Local IPv4 address in network byte order (0 when none); S_OK uninitialised.
  virtual HRESULT GetLocalAddress(int* address) = 0;
  // The same in dotted decimal; S_OK uninitialised.
  virtual HRESULT GetLocalAddressText(BSTR* text) = 0;
  // Of the current adapter: wireless flag, Wi-Fi name, own MAC, gateway and
  // the next hop's MAC ("00-00-00-00-00-00" when unknown).
  virtual HRESULT GetAdapterLink(int* wireless, BSTR* wifiName, BSTR* adapterMac, BSTR* gateway,
                                 BSTR* nextHopMac) = 0;
  virtual HRESULT GetAdapterKind(int* type, BSTR* description) = 0;
  // A MAC address for the machine.
  virtual HRESULT GetMacAddress(BSTR* mac) = 0;
  virtual HRESULT GetRouteState(int* state) = 0;  // S_OK uninitialised
  virtual HRESULT GetReadyFlag(int* flag) = 0;    // S_OK uninitialised
  // Selects the adapter holding the local address; answers its name or "".
  virtual HRESULT SelectCurrentAdapter(BSTR* name) = 0;

 protected:
  ~INetEnvironmentInfo() = default;
};

struct IKRService : IUnknown {
  virtual HRESULT Initialize() = 0;
  virtual HRESULT Uninitialize() = 0;

 protected:
  ~IKRService() = default;
};

// Type information is not offered by platform/win; the interface is declared
// here with an opaque ITypeInfo so that its slot exists.
struct ITypeInfo;
struct IProvideClassInfo : IUnknown {
  virtual HRESULT GetClassInfo(ITypeInfo** typeInfo) = 0;

 protected:
  ~IProvideClassInfo() = default;
};
