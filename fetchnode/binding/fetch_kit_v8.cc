/*
 * Hands script calls to the download engine and keeps the event queue's record of live tasks in
 * step with them. Setup publishes the constructor; the methods share a transport that initSDK
 * stores and setProxy requires. A task id returned by createDownloadTask is registered with the
 * queue, can hold the host's loop open from startTask on, and is let go by stopTask or fini.
 * forceQuit ends the process at once.
 */
#include "fetch_kit_v8.h"

#include <unistd.h>

#include <iostream>
#include <map>
#include <memory>

#include "args.h"
#include "download_delegate.h"
#include "download_queue.h"
#include "fetchkit/SessionCurlImpl.h"
#include "fetchkit/kxFetchKit.h"
#include "win/handle.h"

namespace fetchnode {
namespace {

Nan::Persistent<v8::Function>& Constructor() {
  // Allocated once and never deleted, so no destructor touches the handle while the process exits.
  static auto* constructor = new Nan::Persistent<v8::Function>();
  return *constructor;
}

// The transport of the last initSDK with a delegate; empty before it.
std::shared_ptr<SessionCurlImpl>& CurrentTransport() {
  static auto* transport = new std::shared_ptr<SessionCurlImpl>();
  return *transport;
}

// Held for the life of the process once made (also when another process
// holds the name already); nothing signals, waits on or closes it.
HANDLE g_singleInstanceEvent = nullptr;

kxFetchKit* Engine() { return kxFetchKit::sharedInstance(); }

// ToLocalChecked ends the process when the string cannot be made, so there is no failure for a
// caller to handle.
v8::Local<v8::String> Text(const std::string& text) { return Nan::New<v8::String>(text).ToLocalChecked(); }

}  // namespace

void FetchKitV8::Setup(v8::Local<v8::Object> exports) {
  // Setup may run more than once in a process; the handle made first is kept, and only a null one
  // is tried again.
  if (!g_singleInstanceEvent)
    g_singleInstanceEvent = CreateEventA(nullptr, FALSE, FALSE, "{E835F74D-3CF4-495A-9AFA-3101E840169E}");

  v8::Local<v8::FunctionTemplate> tpl = Nan::New<v8::FunctionTemplate>(New);
  tpl->SetClassName(Nan::New("FetchKitV8").ToLocalChecked());
  // Wrap in New stores the C++ object's pointer in this internal field; with a count of 0 it could
  // not.
  tpl->InstanceTemplate()->SetInternalFieldCount(1);
  Nan::SetPrototypeMethod(tpl, "initSDK", InitSDK);
  Nan::SetPrototypeMethod(tpl, "fini", Fini);
  Nan::SetPrototypeMethod(tpl, "createDownloadTask", CreateDownloadTask);
  Nan::SetPrototypeMethod(tpl, "speedUp", SpeedUp);
  Nan::SetPrototypeMethod(tpl, "speedDown", SpeedDown);
  Nan::SetPrototypeMethod(tpl, "trialSpeedUp", TrialSpeedUp);
  Nan::SetPrototypeMethod(tpl, "setProxy", SetProxy);
  Nan::SetPrototypeMethod(tpl, "startTask", StartTask);
  Nan::SetPrototypeMethod(tpl, "stopTask", StopTask);
  Nan::SetPrototypeMethod(tpl, "setNetType", SetNetType);
  Nan::SetPrototypeMethod(tpl, "setIpConfig", SetIpConfig);
  Nan::SetPrototypeMethod(tpl, "getFileCathePath", GetFileCathePath);
  Nan::SetPrototypeMethod(tpl, "getConfCachePath", GetConfCachePath);
  Nan::SetPrototypeMethod(tpl, "rptErrMsg", RptErrMsg);
  Nan::SetPrototypeMethod(tpl, "forceQuit", ForceQuit);
  v8::Local<v8::Function> fn = Nan::GetFunction(tpl).ToLocalChecked();
  // New needs the stored constructor when a script calls the class without new.
  Constructor().Reset(fn);
  Nan::Set(exports, Nan::New("FetchKitV8").ToLocalChecked(), fn);
}

NAN_METHOD(FetchKitV8::New) {
  // After Wrap the script object owns self, which is deleted when that object is collected.
  if (info.IsConstructCall()) {
    auto* self = new FetchKitV8();
    self->Wrap(info.This());
    info.GetReturnValue().Set(info.This());
    return;
  }
  // A plain call FetchKitV8() builds an instance through the stored constructor, which enters New
  // again by the branch above.
  v8::Local<v8::Function> cons = Nan::New(Constructor());
  info.GetReturnValue().Set(Nan::NewInstance(cons, 0, nullptr).ToLocalChecked());
}

NAN_METHOD(FetchKitV8::InitSDK) {
  Args args(info);
  const std::string cacheDir = args.String(0), terminal = args.String(1), platformVer = args.String(2),
                    appVer = args.String(3), platformName = args.String(4), userAgent = args.String(5);
  // The delegate is argument 8; arguments 6 and 7 are not read. Without it the call returns before
  // the transport or the engine is touched.
  if (args.Missing(8)) return;
  v8::Local<v8::Object> scriptDelegate = args.Object(8);
  auto delegate = std::make_shared<DownloadDelegate>(scriptDelegate);
  // Stored before init so that the engine receives this same transport; from here on setProxy
  // passes its check.
  CurrentTransport() = std::make_shared<SessionCurlImpl>(std::string());
  Engine()->init(cacheDir, terminal, platformVer, appVer, platformName, userAgent, 524288, {{1, 6}, {2, 6}},
                 delegate, CurrentTransport());
}

NAN_METHOD(FetchKitV8::Fini) {
  // The engine stops first; settling the ids then also releases their holds on the host's loop.
  Engine()->fini();
  // Every task is stopped: none sends anything more, and nothing that was
  // already queued for one reaches the script.
  DownloadQueue::Get().SettleAll();
}

NAN_METHOD(FetchKitV8::CreateDownloadTask) {
  Args args(info);
  const int64_t userId = args.Int64(0), fileSize = args.Int64(1);
  const std::string name = args.String(2), path = args.String(3), key = args.String(4), url = args.String(5),
                    serverIp = args.String(6), sha = args.String(7);
  const int64_t baseline = args.Int64(8);
  const bool high = args.Bool(9);
  if (args.Missing(10)) return;
  v8::Local<v8::Object> headerObject = args.Object(10);
  std::cout << "#############################" << name << std::endl;
  std::cout << "#############################" << path << std::endl;

  std::map<std::string, std::string> headers;
  v8::Local<v8::Array> names;
  // Only the object's own properties become headers, not inherited ones. Values are converted as a
  // script would do it: 5 becomes "5" and null becomes "null".
  if (Nan::GetOwnPropertyNames(headerObject).ToLocal(&names)) {
    for (uint32_t i = 0; i < names->Length(); ++i) {
      v8::Local<v8::Value> k = Nan::Get(names, i).ToLocalChecked();
      v8::Local<v8::Value> v;
      if (!Nan::Get(headerObject, k).ToLocal(&v)) continue;
      v8::Local<v8::String> vs;
      // A symbol value, for example, cannot become a string. Returning here leaves the exception
      // for the script and creates no task.
      if (!Nan::To<v8::String>(v).ToLocal(&vs)) return;  // the conversion threw
      Nan::Utf8String kt(k), vt(vs);
      // The explicit lengths keep zero bytes inside a name or value. The map compares names
      // exactly, so "Range" and "range" stay two entries.
      headers[std::string(*kt, kt.length())] = std::string(*vt, vt.length());
    }
  }
  const std::string id =
      Engine()->createDownloadTask(userId, fileSize, name, path, key, url, serverIp, sha, baseline, high, headers);
  // An empty id is returned to the script but not registered. Registration must come before
  // startTask, because the queue holds the loop only for ids it knows.
  if (!id.empty()) DownloadQueue::Get().TaskCreated(id);
  info.GetReturnValue().Set(Text(id));
}

NAN_METHOD(FetchKitV8::SpeedUp) { Engine()->speedUp(); }
NAN_METHOD(FetchKitV8::SpeedDown) { Engine()->speedDown(); }

NAN_METHOD(FetchKitV8::TrialSpeedUp) {
  Args args(info);
  Engine()->trialSpeedUp(args.Uint32(0));
}

NAN_METHOD(FetchKitV8::SetProxy) {
  // The stored transport doubles as the mark that initSDK has run with a delegate; the check comes
  // before any argument is converted.
  if (!CurrentTransport()) {
    Nan::ThrowError("FetchKit hasn't be inited.");
    return;
  }
  Args args(info);
  std::string host = args.String(0);
  const uint32_t port = args.Uint32(1);
  std::string user = args.String(2), password = args.String(3);
  Engine()->setHTTPProxy(std::move(host), port, std::move(user), std::move(password));
}

NAN_METHOD(FetchKitV8::StartTask) {
  Args args(info);
  const std::string id = args.String(0);
  // Starting the same id twice takes one hold, and an id the queue does not know takes none; the
  // engine gets the call either way.
  DownloadQueue::Get().KeepAliveUntilSettled(id);
  Engine()->startTask(id);
}

NAN_METHOD(FetchKitV8::StopTask) {
  Args args(info);
  const std::string id = args.String(0);
  // The engine is called for any id, known or not. Stopping twice is harmless to the hold count,
  // since settling releases a hold only if one was taken.
  Engine()->stopTask(id);
  // A stopped task sends nothing more: the script no longer waits for it.
  DownloadQueue::Get().TaskSettled(id);
}

NAN_METHOD(FetchKitV8::SetNetType) {
  Args args(info);
  Engine()->setNetType(static_cast<Download::downloadNetType>(args.Int32(0)));
}

NAN_METHOD(FetchKitV8::SetIpConfig) {
  Args args(info);
  Engine()->setIPConfig(args.String(0));
}

NAN_METHOD(FetchKitV8::GetFileCathePath) {
  Args args(info);
  info.GetReturnValue().Set(Text(Engine()->getFileCachePath(args.String(0))));
}

NAN_METHOD(FetchKitV8::GetConfCachePath) {
  Args args(info);
  info.GetReturnValue().Set(Text(Engine()->getConfCachePath(args.String(0))));
}

NAN_METHOD(FetchKitV8::RptErrMsg) {
  Args args(info);
  const int64_t userId = args.Int64(0);
  const std::string message = args.String(1);
  const bool flag = args.Bool(2);
  const int32_t code = args.Int32(3);
  Engine()->rptErrMsg(userId, message, flag, code);
}

NAN_METHOD(FetchKitV8::ForceQuit) {
  // Closing comes first so that events posted by engine threads from now on are dropped. _exit
  // runs no destructors or exit handlers and flushes no streams, hence the explicit flush.
  DownloadQueue::Get().SetClosing();
  std::cout.flush();
  ::_exit(0);
}

}  // namespace fetchnode
