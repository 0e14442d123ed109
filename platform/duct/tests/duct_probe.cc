// A program with a channel and a recording client object, driven by the
// desktop-client stand-in in the script tests (channel_*.test.js).
//
//   duct_probe --kind 4097|4098
//
// Kind 4097 registers a recording ILoginClient, 4098 a recording
// IVideoPlayClient. Every event is one JSON line on standard output:
//   {"event":"ready","listen":<StartUpListen result>}
//   {"event":"slot","client":"login"|"video","slot":<name>,"thread":<name>,"onMainThread":<bool>,...arguments}
//   {"event":"answered","name":<notification>,"result":<code>,"thread":<name>}
//   {"event":"done","cmd":<command>,"rc":<result>}
// Commands arrive as JSON lines on standard input:
//   {"cmd":"loginSuccess"|"refreshTokenOk","msg":{...},"completion":<bool>}
//   {"cmd":"netProxy","kind":<int>,"options":{...}}
//   {"cmd":"clientClosed"}            (its completion reports "answered")
//   {"cmd":"videoOpenUrl","url":<text>}
//   {"cmd":"uninit"} | {"cmd":"listen"} | {"cmd":"quit"}
// Like the login program, a "queryNetProxy" request answers with the proxy
// settings of the last "netProxyChanged" request.
#include <json/json.h>
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

#include "duct/IpcClientProxy.h"

using DerAdud::CirrolaIPC::CIpcClientProxy;

namespace {

// Taken by Emit around each write, since slots, completions and the command loop may report from
// different threads and a line must not be split by another.
std::mutex g_out_mutex;
// Set as the first act of main, before the proxy exists, and not written again, so other threads
// read it without a lock.
pthread_t g_main_thread;

// Takes the event by value, so the added thread name stays out of the caller's copy. The name is
// that of the calling thread, so Emit must run on the thread being reported; if the lookup fails,
// the zeroed buffer gives an empty name.
void Emit(Json::Value event) {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  if (!event.isMember("thread")) event["thread"] = name;
  Json::StreamWriterBuilder builder;
  // With no indentation the writer puts the whole object on one line, and line breaks inside
  // strings are escaped, so one event is one line.
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  std::string line = Json::writeString(builder, event);
  std::lock_guard<std::mutex> lock(g_out_mutex);
  std::fprintf(stdout, "%s\n", line.c_str());
  // Standard output is block-buffered on a pipe; without the flush the reader would wait for
  // events already written.
  std::fflush(stdout);
}

// Compares threads at the moment of the call, so it must be called inside the slot itself.
Json::Value SlotEvent(const char* client, const char* slot) {
  Json::Value e(Json::objectValue);
  e["event"] = "slot";
  e["client"] = client;
  e["slot"] = slot;
  e["onMainThread"] = pthread_equal(pthread_self(), g_main_thread) != 0;
  return e;
}

std::string Utf8(const COVStringW& s) { return s.ToUtf8(); }
// Numbers are turned into text too: a port given as 8080 arrives as "8080".
COVStringW Wide(const Json::Value& v) {
  std::string s = v.asString();
  return COVStringW(UTF8, s.data(), static_cast<int>(s.size()));
}

Json::Value OptionsJson(const _STPROXYOPTION& o) {
  Json::Value v(Json::objectValue);
  v["type"] = static_cast<int>(o.type);
  v["address"] = Utf8(o.address);
  v["port"] = Utf8(o.port);
  v["account"] = Utf8(o.account);
  v["password"] = Utf8(o.password);
  return v;
}

// A missing key gives type 0 or empty text, also when the whole object is absent. The type number
// is cast without a range check.
_STPROXYOPTION OptionsFrom(const Json::Value& v) {
  _STPROXYOPTION o;
  o.type = static_cast<ProxyType>(v.get("type", 0).asInt());
  o.address = Wide(v.get("address", ""));
  o.port = Wide(v.get("port", ""));
  o.account = Wide(v.get("account", ""));
  o.password = Wide(v.get("password", ""));
  return o;
}

// Reports each slot as an event and remembers the last proxy settings, which queryNetProxy sends
// back as a notification.
class RecordingLogin : public ILoginClient {
 public:
  void OnStartUp() override { Emit(SlotEvent("login", "startUp")); }
  void OnLogOut() override { Emit(SlotEvent("login", "logOut")); }
  void OnRefreshToken() override { Emit(SlotEvent("login", "refreshToken")); }
  void OnReserved3() override { Emit(SlotEvent("login", "reserved3")); }
  void OnExit() override { Emit(SlotEvent("login", "exit")); }
  void OnReserved5(int first, int second) override {
    Json::Value e = SlotEvent("login", "reserved5");
    e["first"] = first;
    e["second"] = second;
    Emit(e);
  }
  void OnQueryNetProxy() override {
    Emit(SlotEvent("login", "queryNetProxy"));
    // Held so that kind and options come from the same change. As it stays held during
    // NotifyNetProxy, that call must not lead back into a method here that locks m_mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    CIpcClientProxy::GetSingletonPtr()->NotifyNetProxy(m_kind, m_options);
  }
  void OnShowLoginView() override { Emit(SlotEvent("login", "showLoginView")); }
  void OnNotifyNetProxyChanged(ProxyType kind, const _STPROXYOPTION& options) override {
    Json::Value e = SlotEvent("login", "netProxyChanged");
    e["kind"] = static_cast<int>(kind);
    e["options"] = OptionsJson(options);
    Emit(e);
    // Locked only after the event is written, so output never holds up a query for the settings.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_kind = kind;
    m_options = options;
  }

 private:
  std::mutex m_mutex;
  // What a query answers with before the first netProxyChanged.
  ProxyType m_kind = PROXY_TYPE_NONE;
  _STPROXYOPTION m_options;
};

class RecordingVideo : public IVideoPlayClient {
 public:
  int Play(const VideoPlayRequest& r) override {
    Json::Value e = SlotEvent("video", "play");
    e["fileId"] = r.fileId;
    e["reservedText"] = r.reservedText;
    e["title"] = r.title;
    e["sourceUrl"] = r.sourceUrl;
    e["hdUrl"] = r.hdUrl;
    e["cookie"] = r.cookie;
    // Created as an array, so that no elements would give [] and not null.
    Json::Value ints(Json::arrayValue);
    for (int32_t n : r.reservedInts) ints.append(n);
    e["reservedInts"] = ints;
    e["vipLevel"] = r.vipLevel;
    // Sent as text because a reader that keeps JSON numbers as doubles, as JavaScript does, would
    // turn 9007199254740993 into 9007199254740992.
    e["uin"] = std::to_string(r.uin);
    Emit(e);
    return 1;
  }
  int Exit() override {
    Emit(SlotEvent("video", "exit"));
    return 1;
  }
};

CJosnProtocolFactory::CZLoginMsg LoginMsgFrom(const Json::Value& v) {
  CJosnProtocolFactory::CZLoginMsg m;
  m.m_strUin = Wide(v.get("uin", ""));
  m.m_strST = Wide(v.get("st", ""));
  m.m_strSTKey = Wide(v.get("stKey", ""));
  m.m_strWebST = Wide(v.get("webSt", ""));
  m.m_strCode = Wide(v.get("code", ""));
  m.m_nLoginType = v.get("loginType", 0).asInt();
  return m;
}

// The callback captures nothing, so it can run long after the command that passed it has finished.
DerAdud::CirrolaIPC::IPCRspCallback Reporter() {
  return [](std::shared_ptr<DerAdud::CirrolaIPC::IPCRspInterface> answer) {
    Json::Value e(Json::objectValue);
    e["event"] = "answered";
    e["name"] = answer->GetName();
    e["result"] = answer->GetResult();
    e["onMainThread"] = pthread_equal(pthread_self(), g_main_thread) != 0;
    Emit(e);
  };
}

}  // namespace

int main(int argc, char** argv) {
  g_main_thread = pthread_self();
  int kind = DerAdud::CirrolaIPC::IPC_PROTOCOL_LOGIN;
  // Stops one short of the end, so a trailing --kind without a value is ignored and the login kind
  // stays. With "--kind 4098", i is 1 and the value is read from argv[2].
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--kind") == 0) kind = std::atoi(argv[++i]);
  }
  auto kindEnum = static_cast<DerAdud::CirrolaIPC::enIPC_PROTOCOL>(kind);

  // Declared before the client objects and so destroyed after them, which is why main calls UnInit
  // itself while both still exist.
  CIpcClientProxy proxy;
  RecordingLogin login;
  RecordingVideo video;
  // Registered before listening starts, so that the first request already finds its object. Any
  // kind but video gets the login object.
  if (kind == DerAdud::CirrolaIPC::IPC_PROTOCOL_VIDEO) proxy.SetVideoClient(&video);
  else proxy.SetLoginClient(&login);

  int rc = proxy.Init(kindEnum);
  // Skipped when Init fails; "listen" in the ready event then carries Init's code, and the command
  // loop still runs.
  if (rc == 0) rc = proxy.StartUpListen();
  Json::Value ready(Json::objectValue);
  ready["event"] = "ready";
  ready["listen"] = rc;
  // Looked up after the proxy is built and started. Only the token's presence is reported, not its
  // text.
  ready["tokenLeftInEnvironment"] = getenv("CIRROLA_DUCT_TOKEN") != nullptr;
  Emit(ready);

  std::string line;
  // The end of standard input ends the loop just as "quit" does.
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    Json::Value cmd;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // The object check matters because the member lookups below raise an error on values such as 5
    // or [1]. A rejected line gets no "done" event.
    if (!reader->parse(line.data(), line.data() + line.size(), &cmd, &errors) || !cmd.isObject()) {
      std::fprintf(stderr, "duct_probe: unreadable command\n");
      continue;
    }
    std::string name = cmd.get("cmd", "").asString();
    int result = 0;
    if (name == "loginSuccess" || name == "refreshTokenOk") {
      auto msg = LoginMsgFrom(cmd["msg"]);
      auto completion = cmd.get("completion", false).asBool() ? Reporter() : nullptr;
      result = name == "loginSuccess" ? proxy.NotifyLoginSuccess(msg, completion)
                                      : proxy.NotifyRefreshTokenOk(msg, completion);
    } else if (name == "netProxy") {
      result = proxy.NotifyNetProxy(static_cast<ProxyType>(cmd.get("kind", 0).asInt()), OptionsFrom(cmd["options"]));
    } else if (name == "clientClosed") {
      result = proxy.NotifyClientClosed(Reporter());
    } else if (name == "videoOpenUrl") {
      result = proxy.VideoOpenUrl(cmd.get("url", "").asString(), cmd.get("completion", false).asBool() ? Reporter() : nullptr);
    } else if (name == "uninit") {
      // UnInit's outcome is not taken, so "done" reports 0.
      proxy.UnInit();
    } else if (name == "listen") {
      // Uses the kind from the command line again and relies on the client object registered
      // before the loop.
      result = proxy.Init(kindEnum);
      if (result == 0) result = proxy.StartUpListen();
    } else if (name == "quit") {
      // Leaves before the "done" event is written.
      break;
    } else {
      std::fprintf(stderr, "duct_probe: unknown command\n");
      continue;
    }
    // Tells only that the call returned; an "answered" event for the same notification is separate
    // and depends on the client's answer.
    Json::Value done(Json::objectValue);
    done["event"] = "done";
    done["cmd"] = name;
    done["rc"] = result;
    Emit(done);
  }
  // Also reached after an "uninit" command or a failed start, so it may run on a proxy that is not
  // listening.
  proxy.UnInit();
  return 0;
}
