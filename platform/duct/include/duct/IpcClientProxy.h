// The channel between a native program and the desktop client that started
// it: one CIpcClientProxy per process.
//
// Transport (see platform/duct/README.md): a Unix stream socket, either
// handed down by the launcher (its number in CIRROLA_DUCT_FD) or the
// endpoint of the channel kind that StartUpListen listens on, in a private
// folder of the user's under $XDG_RUNTIME_DIR. The launcher's one-time token
// (CIRROLA_DUCT_TOKEN) is read and wiped from the environment by the
// constructor; a peer is served only when it runs as this program's user and
// both sides have proved that they know the token.
//
// Threads: requests reach the registered client object on the channel's
// reader thread, one at a time, in the order they were sent. The outgoing
// calls may come from any thread; they queue the notification and return at
// once, and a completion runs on the reader thread when the client answers.
#pragma once

#include <memory>
#include <string>

#include "corekit/config/proxy_config.h"
#include "duct/IPCRspInterface.h"
#include "duct/JosnProtocolFactory.h"
#include "duct/LoginClient.h"
#include "duct/VideoPlayClient.h"

namespace duct {
class ClientProxyCore;
}

namespace DerAdud {
namespace CirrolaIPC {

// Channel kinds: which program serves the channel.
enum enIPC_PROTOCOL {
  IPC_PROTOCOL_LOGIN = 0x1001,  // 4097, the login program
  IPC_PROTOCOL_VIDEO = 0x1002,  // 4098, the video player
};

class CIpcClientProxy {
 public:
  // Registers the process's channel (GetSingletonPtr) and takes the
  // launcher's token and handed-down socket out of the environment.
  CIpcClientProxy();
  // Closes the channel (as UnInit) and clears the registration.
  virtual ~CIpcClientProxy();
  CIpcClientProxy(const CIpcClientProxy&) = delete;
  CIpcClientProxy& operator=(const CIpcClientProxy&) = delete;

  static CIpcClientProxy* GetSingletonPtr();

  // The object whose slots the client's requests call; null unregisters.
  // The object must outlive the channel or be unregistered first. A change
  // waits for a slot that is running on the reader thread to return (unless
  // that slot makes the change itself).
  void SetLoginClient(ILoginClient* client);
  void SetVideoClient(IVideoPlayClient* client);

  // Chooses the channel kind. 0 on success, -1 for an unknown kind.
  int Init(enIPC_PROTOCOL kind);
  // Starts serving: adopts the handed-down socket, else listens on the
  // kind's endpoint. 0 when serving, -1 with a logged reason otherwise (no
  // Init, no token, unusable folder or socket).
  int StartUpListen();

  // Notifications to the client. Each is queued (and sent once a client
  // has proved itself) and answers 0, or -1 once the channel is closed.
  int NotifyLoginSuccess(const CJosnProtocolFactory::CZLoginMsg& msg, IPCRspCallback completion = {});
  int NotifyRefreshTokenOk(const CJosnProtocolFactory::CZLoginMsg& msg, IPCRspCallback completion = {});
  int NotifyNetProxy(ProxyType kind, const _STPROXYOPTION& options);
  // The completion runs once the client has answered (never, when it does
  // not answer or the connection ends first).
  int NotifyClientClosed(IPCRspCallback completion);
  int VideoOpenUrl(const std::string& url, IPCRspCallback completion = {});

  // Stops serving, drops the connection and what is still queued, removes
  // the endpoint. Later notifications answer -1 until StartUpListen runs
  // again. Safe to call from a slot (the reader thread then ends by itself).
  void UnInit();

 private:
  std::unique_ptr<duct::ClientProxyCore> m_core;
};

}  // namespace CirrolaIPC
}  // namespace DerAdud
