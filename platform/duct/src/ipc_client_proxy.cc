/*
 * Links the program's client objects to the peer on the channel, in both directions.
 * CIpcClientProxy forwards to a ClientProxyCore, which owns the Channel: notifications go out
 * through Post, and requests come in at OnRequest, which calls the registered login or video
 * client. Init has to choose a kind before StartUpListen opens the channel, on the launcher's
 * socket or at a path of its own; UnInit closes it and makes Post refuse. Start-up, posting and
 * slots have separate mutexes, so a running slot can still post.
 */
#include "duct/IpcClientProxy.h"

#include <unistd.h>

#include <openssl/crypto.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "channel.h"
#include "endpoint.h"
#include "handoff.h"
#include "log.h"
#include "messages.h"

namespace duct {

namespace {

// Holds its own copies of the name and code, so a completion may keep the answer after the handler
// has returned.
class Answer : public DerAdud::CirrolaIPC::IPCRspInterface {
 public:
  Answer(std::string name, int result) : m_name(std::move(name)), m_result(result) {}
  const std::string& GetName() const override { return m_name; }
  int GetResult() const override { return m_result; }

 private:
  std::string m_name;
  int m_result;
};

ReplyHandler ToReplyHandler(DerAdud::CirrolaIPC::IPCRspCallback completion) {
  // An empty callback gives an empty handler, so the wrapper below is never built around something
  // that cannot be called.
  if (!completion) return ReplyHandler();
  return [completion = std::move(completion)](const std::string& name, int code) {
    completion(std::make_shared<Answer>(name, code));
  };
}

}  // namespace

// The channel object's state: the launcher's hand-off, the registered
// client objects and the channel itself.
class ClientProxyCore : public RequestSink {
 public:
  ClientProxyCore() : m_handoff(TakeLauncherHandoff()), m_channel(this) {}

  // The channel stops first because its reader thread calls into this object. The descriptor is
  // still held here only if StartUpListen never passed it on.
  ~ClientProxyCore() {
    m_channel.Stop();
    if (m_handoff.fd >= 0) close(m_handoff.fd);
    if (!m_handoff.token.empty()) OPENSSL_cleanse(&m_handoff.token[0], m_handoff.token.size());
  }

  // Registering waits for a slot that is running on the reader thread, so
  // that an object may go once it has been unregistered; a slot that
  // changes the registration itself does not wait for itself.
  template <class Client>
  void Register(std::atomic<Client*>* slot_target, Client* client) {
    // The thread running a slot already holds m_slot_mutex, which is not recursive, so locking it
    // again here would hang.
    if (m_slot_thread.load() == std::this_thread::get_id()) {
      *slot_target = client;
      return;
    }
    std::lock_guard<std::mutex> lock(m_slot_mutex);
    *slot_target = client;
  }

  std::atomic<ILoginClient*> login{nullptr};
  std::atomic<IVideoPlayClient*> video{nullptr};

  int Init(int kind) {
    if (kind != DerAdud::CirrolaIPC::IPC_PROTOCOL_LOGIN && kind != DerAdud::CirrolaIPC::IPC_PROTOCOL_VIDEO) {
      LogWarning("CIpcClientProxy::Init", "unknown channel kind %d", kind);
      return -1;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Repeating the kind being served is accepted. Another kind has to wait until the channel is
    // stopped, because the running one was started with the old value.
    if (m_channel.IsRunning() && kind != m_kind) {
      LogWarning("CIpcClientProxy::Init", "the channel already serves kind %d", m_kind);
      return -1;
    }
    m_kind = kind;
    return 0;
  }

  int StartUpListen() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_kind == 0) {
      LogWarning("CIpcClientProxy::StartUpListen", "no channel kind: Init was not called");
      return -1;
    }
    // A repeated call while the channel runs counts as success and changes nothing.
    if (m_channel.IsRunning()) return 0;
    if (m_handoff.token.empty()) {
      LogWarning("CIpcClientProxy::StartUpListen", "the launcher gave no usable token (%s); the channel stays closed",
                 m_handoff.token_error.c_str());
      return -1;
    }
    Channel::Options options;
    options.kind = m_kind;
    options.token = m_handoff.token;
    // A handed-down socket goes before a listening path. If one was given but could not be used,
    // the call fails instead of falling back to the path; only when none was given is an endpoint
    // prepared.
    if (m_handoff.fd >= 0) {
      options.adopted_fd = m_handoff.fd;
      // The descriptor now belongs to the channel's options; clearing it here keeps the destructor
      // from closing it a second time.
      m_handoff.fd = -1;
    } else if (!m_handoff.fd_error.empty()) {
      LogWarning("CIpcClientProxy::StartUpListen",
                 "the launcher's handed-down socket is unusable (%s); the channel stays closed",
                 m_handoff.fd_error.c_str());
      return -1;
    } else {
      std::string folder, error;
      if (!PrepareEndpointFolder(&folder, &error)) {
        LogWarning("CIpcClientProxy::StartUpListen", "%s; the channel stays closed", error.c_str());
        return -1;
      }
      options.listen_path = EndpointPath(folder, m_kind);
    }
    // Both values are copied out now because options is moved into Start, and the log lines after
    // it still need them.
    bool adopted = options.adopted_fd >= 0;
    std::string path = options.listen_path;
    std::string error;
    if (!m_channel.Start(std::move(options), &error)) {
      LogWarning("CIpcClientProxy::StartUpListen", "%s; the channel stays closed", error.c_str());
      return -1;
    }
    // Reopened only after a successful start: when a restart after UnInit fails, Post goes on
    // refusing.
    m_closed = false;
    if (adopted) {
      LogInfo("CIpcClientProxy::StartUpListen", "serving kind %d on the launcher's connection", m_kind);
    } else {
      LogInfo("CIpcClientProxy::StartUpListen", "serving kind %d at %s", m_kind, path.c_str());
    }
    return 0;
  }

  int Post(const char* name, Json::Value body, ReplyHandler on_reply) {
    // The check and the queueing are one step for UnInit: a notification
    // that finds the channel open is in the queue before UnInit drops it.
    std::lock_guard<std::mutex> lock(m_post_mutex);
    // The flag starts out false, so a notification posted before StartUpListen is handed to the
    // channel too.
    if (m_closed.load()) {
      LogWarning("CIpcClientProxy", "\"%s\" not sent: the channel is closed", name);
      return -1;
    }
    m_channel.Post(name, std::move(body), std::move(on_reply));
    return 0;
  }

  // Takes no lock that StartUpListen holds, so that a slot may call it while
  // another thread is in StartUpListen.
  void UnInit() {
    {
      // The lock is released before Stop, so a slot or completion that posts while the channel is
      // stopping gets -1 at once. Dropping the queue comes last, when Post no longer adds to it.
      std::lock_guard<std::mutex> lock(m_post_mutex);
      m_closed = true;
    }
    m_channel.Stop();
    m_channel.DropQueued();
  }

  // Runs one request and returns true with the slot's result in *code, or false with a reason in
  // *error when the client, slot or arguments are not accepted. The slot runs with m_slot_mutex
  // held, which is what makes Register on other threads wait.
  bool OnRequest(const std::string& client, const std::string& slot, const Json::Value& args, int* code,
                 std::string* error) override {
    LogInfo("CIpcClientProxy", "request %s %s", PeerName(client).c_str(), PeerName(slot).c_str());
    if (client != "login" && client != "video") {
      *error = "unknown client " + PeerName(client);
      return false;
    }
    std::lock_guard<std::mutex> lock(m_slot_mutex);
    m_slot_thread = std::this_thread::get_id();
    // Clears the thread id on every way out of the slot. It is declared after the lock and so
    // destroyed before it, which means the id is reset while the mutex is still held.
    struct Done {
      std::atomic<std::thread::id>* thread;
      ~Done() { *thread = std::thread::id(); }
    } done{&m_slot_thread};
    if (client == "login") return CallLogin(slot, args, code, error);
    return CallVideo(slot, args, code, error);
  }

 private:
  bool CallLogin(const std::string& slot, const Json::Value& args, int* code, std::string* error) {
    // Loaded once, so the pointer tested is the pointer called even if the slot unregisters the
    // client while it runs.
    ILoginClient* target = login.load();
    if (!target) {
      *error = "no login client is registered";
      return false;
    }
    *code = 0;
    // Nothing is taken back from these calls, so a login request that reaches its slot is answered
    // with code 0.
    if (slot == "startUp") target->OnStartUp();
    else if (slot == "logOut") target->OnLogOut();
    else if (slot == "refreshToken") target->OnRefreshToken();
    else if (slot == "reserved3") target->OnReserved3();
    else if (slot == "exit") target->OnExit();
    else if (slot == "reserved5") {
      int32_t first = 0, second = 0;
      // A missing member reads as 0, so {"first": 7} calls OnReserved5(7, 0). A text in its place
      // refuses the request before the client is called.
      if (!ReadInt32(args, "first", &first, error) || !ReadInt32(args, "second", &second, error)) return false;
      target->OnReserved5(first, second);
    } else if (slot == "queryNetProxy") target->OnQueryNetProxy();
    else if (slot == "showLoginView") target->OnShowLoginView();
    else if (slot == "netProxyChanged") {
      ProxyType kind = PROXY_TYPE_NONE;
      _STPROXYOPTION options;
      if (!ProxyFromJson(args, &kind, &options, error)) return false;
      target->OnNotifyNetProxyChanged(kind, options);
    } else {
      *error = "unknown login slot " + PeerName(slot);
      return false;
    }
    return true;
  }

  bool CallVideo(const std::string& slot, const Json::Value& args, int* code, std::string* error) {
    IVideoPlayClient* target = video.load();
    if (!target) {
      *error = "no video client is registered";
      return false;
    }
    // Unlike the login slots, these supply the code themselves: it is whatever the client returns.
    if (slot == "play") {
      VideoPlayRequest request;
      if (!PlayRequestFromJson(args, &request, error)) return false;
      *code = target->Play(request);
    } else if (slot == "exit") {
      *code = target->Exit();
    } else {
      *error = "unknown video slot " + PeerName(slot);
      return false;
    }
    return true;
  }

  LauncherHandoff m_handoff;
  std::mutex m_slot_mutex;                       // held while a slot runs
  // A default thread id equals that of no running thread, so Register takes the mutex whenever no
  // slot is running.
  std::atomic<std::thread::id> m_slot_thread{};  // the thread running a slot
  std::mutex m_mutex;  // Init, StartUpListen, UnInit
  int m_kind = 0;
  std::mutex m_post_mutex;  // closing against notifications being queued
  std::atomic<bool> m_closed{false};
  // Declared last and so destroyed first, while the mutexes and client pointers its callbacks use
  // still exist.
  Channel m_channel;
};

}  // namespace duct

namespace DerAdud {
namespace CirrolaIPC {

namespace {
std::atomic<CIpcClientProxy*> g_singleton{nullptr};
}

// The newest proxy becomes the one GetSingletonPtr returns, even if an earlier one is still alive.
CIpcClientProxy::CIpcClientProxy() : m_core(new duct::ClientProxyCore) { g_singleton = this; }

CIpcClientProxy::~CIpcClientProxy() {
  // Close the channel while the state is whole: a slot or completion still
  // running on the reader thread may call this object (its notifications
  // then answer -1) until the thread has been joined.
  m_core->UnInit();
  m_core.reset();
  CIpcClientProxy* self = this;
  // Cleared only if it still points here, so destroying an older proxy leaves a newer one
  // registered. The exchange overwrites its first argument on failure, hence the local copy.
  g_singleton.compare_exchange_strong(self, nullptr);
}

CIpcClientProxy* CIpcClientProxy::GetSingletonPtr() { return g_singleton.load(); }

void CIpcClientProxy::SetLoginClient(ILoginClient* client) { m_core->Register(&m_core->login, client); }
void CIpcClientProxy::SetVideoClient(IVideoPlayClient* client) { m_core->Register(&m_core->video, client); }

int CIpcClientProxy::Init(enIPC_PROTOCOL kind) { return m_core->Init(static_cast<int>(kind)); }
int CIpcClientProxy::StartUpListen() { return m_core->StartUpListen(); }

int CIpcClientProxy::NotifyLoginSuccess(const CJosnProtocolFactory::CZLoginMsg& msg, IPCRspCallback completion) {
  // A result of 0 means the message was passed to the channel, not that the peer has answered; the
  // answer goes to the completion.
  return m_core->Post("loginSuccess", duct::LoginMsgToJson(msg), duct::ToReplyHandler(std::move(completion)));
}

int CIpcClientProxy::NotifyRefreshTokenOk(const CJosnProtocolFactory::CZLoginMsg& msg, IPCRspCallback completion) {
  return m_core->Post("refreshTokenOk", duct::LoginMsgToJson(msg), duct::ToReplyHandler(std::move(completion)));
}

int CIpcClientProxy::NotifyNetProxy(ProxyType kind, const _STPROXYOPTION& options) {
  return m_core->Post("netProxy", duct::ProxyToJson(kind, options), duct::ReplyHandler());
}

int CIpcClientProxy::NotifyClientClosed(IPCRspCallback completion) {
  return m_core->Post("clientClosed", Json::Value(Json::objectValue), duct::ToReplyHandler(std::move(completion)));
}

int CIpcClientProxy::VideoOpenUrl(const std::string& url, IPCRspCallback completion) {
  Json::Value body(Json::objectValue);
  body["url"] = url;
  return m_core->Post("videoOpenUrl", std::move(body), duct::ToReplyHandler(std::move(completion)));
}

void CIpcClientProxy::UnInit() { m_core->UnInit(); }

}  // namespace CirrolaIPC
}  // namespace DerAdud
