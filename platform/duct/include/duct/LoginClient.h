// The login program's side of the channel: the object whose slots the
// desktop client's requests call, in this slot order. The channel calls them
// on its own thread; an implementation posts to its UI loop what needs it.
#pragma once

#include "corekit/config/proxy_config.h"

class ILoginClient {
 public:
  virtual void OnStartUp() = 0;                                    // 0
  virtual void OnLogOut() = 0;                                     // 1
  virtual void OnRefreshToken() = 0;                               // 2
  virtual void OnReserved3() = 0;                                  // 3, no name of its own
  virtual void OnExit() = 0;                                       // 4
  virtual void OnReserved5(int first, int second) = 0;             // 5, no name of its own
  virtual void OnQueryNetProxy() = 0;                              // 6
  virtual void OnShowLoginView() = 0;                              // 7
  virtual void OnNotifyNetProxyChanged(ProxyType kind,             // 8
                                       const _STPROXYOPTION& options) = 0;

 protected:
  ~ILoginClient() = default;
};
