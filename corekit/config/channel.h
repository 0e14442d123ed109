// Network channels made by the platform's channel factory (service
// {30E4BD0C-5834-4653-867F-571F38422EF9}, reached through the host's object
// manager, Kore::GetService). Kore::CreateChannel hands the factory the
// current proxy settings of the configuration center, then asks it for a
// channel. Thread: the caller's (start-up, main thread).
#pragma once

#include "corekit/corekit_export.h"
#include "win/guid.h"
#include "win/unknown.h"

inline constexpr GUID SID_KRChannelFactory = {
    0x30E4BD0C, 0x5834, 0x4653, {0x86, 0x7F, 0x57, 0x1F, 0x38, 0x42, 0x2E, 0xF9}};

struct IKRChannel : IUnknown {};
struct IKRChannelCallback;  // the caller's

// The factory's calls that the library makes, in slot order.
struct IKRChannelFactory : IUnknown {
  virtual HRESULT SetProxy(int proxyType, LPCWSTR host, unsigned short port, LPCWSTR user, LPCWSTR password) = 0;
  virtual HRESULT CreateChannel(int channelType, LPCWSTR name, unsigned short port, IKRChannelCallback* callback,
                                IKRChannel** channel) = 0;

 protected:
  ~IKRChannelFactory() = default;
};

namespace Kore {
// The factory's answer to CreateChannel; E_POINTER when there is no factory.
COREKIT_API HRESULT CreateChannel(int channelType, LPCWSTR name, unsigned short port, IKRChannelCallback* callback,
                                  IKRChannel** channel);
}  // namespace Kore
