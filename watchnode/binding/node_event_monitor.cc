#include "node_event_monitor.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "event_monitor_state.h"
#include "safe_destroy_persistent.h"
#include "script_call.h"

namespace cirrola {
namespace {

const char kShouldBeString[] = "invalid parameters: argument should be string";
const char kShouldBeFunction[] = "invalid parameters: argument should be function";
const char kShouldNotBeNull[] = "invalid parameters: argument should not be null or undefined";

// Set while a method runs: script functions called from inside it (the log
// function) run under its TryCatch, and the first exception one throws is
// thrown on by the method when it returns. Outside a method (a landing or a
// time-out from the loop) a call goes through the host's callback scope, and
// an exception reaches its uncaught-exception handling.
Nan::TryCatch* g_method_try_catch = nullptr;

class MethodScope {
 public:
  MethodScope() : outer_(g_method_try_catch) { g_method_try_catch = &try_catch_; }
  ~MethodScope() {
    g_method_try_catch = outer_;
    if (try_catch_.HasCaught()) try_catch_.ReThrow();
  }

 private:
  Nan::TryCatch try_catch_;
  Nan::TryCatch* outer_;
};

void CallScriptFunction(const CallbackPtr& holder, int argc, v8::Local<v8::Value> argv[]) {
  if (!holder || holder->IsEmpty()) return;
  if (g_method_try_catch) {
    if (g_method_try_catch->HasCaught()) return;  // one exception per method
    Nan::Call(holder->Get(), Nan::GetCurrentContext()->Global(), argc, argv);
    return;
  }
  CallScript(holder, argc, argv);
}

CSHChangeNotifier::LogCallback MakeLogCallback(v8::Local<v8::Function> fn) {
  CallbackPtr holder = MakeSafePersistent(fn);
  return [holder](const std::string& line) {
    Nan::HandleScope scope;
    v8::Local<v8::Value> argv[] = {Nan::New(line).ToLocalChecked()};
    CallScriptFunction(holder, 1, argv);
  };
}

CSHChangeNotifier::PathCallback MakePathCallback(v8::Local<v8::Function> fn) {
  CallbackPtr holder = MakeSafePersistent(fn);
  return [holder](const std::string& name, const std::string& folder) {
    Nan::HandleScope scope;
    v8::Local<v8::Value> argv[] = {Nan::New(name).ToLocalChecked(),
                                   Nan::New(folder).ToLocalChecked()};
    CallScriptFunction(holder, 2, argv);
  };
}

bool IsNullOrUndefined(v8::Local<v8::Value> value) {
  return value->IsNull() || value->IsUndefined();
}

// A path holding a NUL names no file: read as a C string it would name the
// file before the NUL, which the watch deletes when it ends. Such a path is
// logged and left alone.
bool NamesNoFile(const Nan::Utf8String& path, const char* method) {
  if (std::strlen(*path) == static_cast<size_t>(path.length())) return false;
  CSHChangeNotifier::LogCallback log = TheEventMonitorState().log;
  log(std::string("[WARNING] ") + method + ": the path holds a NUL character");
  return true;
}

}  // namespace

Nan::Persistent<v8::Function> NodeEventMonitor::constructor_;

void NodeEventMonitor::Init(v8::Local<v8::Object> exports) {
  v8::Local<v8::FunctionTemplate> tpl = Nan::New<v8::FunctionTemplate>(New);
  tpl->SetClassName(Nan::New("EventMonitor").ToLocalChecked());
  tpl->InstanceTemplate()->SetInternalFieldCount(1);
  Nan::SetPrototypeMethod(tpl, "notifyChangeStart", NotifyChangeStart);
  Nan::SetPrototypeMethod(tpl, "notifyChangeEnd", NotifyChangeEnd);
  Nan::SetPrototypeMethod(tpl, "notifyChangeTargetPath", NotifyChangeTargetPath);
  Nan::SetPrototypeMethod(tpl, "logTrace", LogTrace);
  Nan::SetPrototypeMethod(tpl, "browserWindowPrepareStart", BrowserWindowPrepareStart);
  Nan::SetPrototypeMethod(tpl, "browserWindowPrepareFinished", BrowserWindowPrepareFinished);
  v8::Local<v8::Function> constructor = Nan::GetFunction(tpl).ToLocalChecked();
  constructor_.Reset(constructor);
  Nan::Set(exports, Nan::New("EventMonitor").ToLocalChecked(), constructor);
}

NAN_METHOD(NodeEventMonitor::New) {
  if (info.IsConstructCall()) {
    auto* monitor = new NodeEventMonitor();
    monitor->Wrap(info.This());
    info.GetReturnValue().Set(info.This());
    return;
  }
  v8::Local<v8::Function> constructor = Nan::New(constructor_);
  Nan::MaybeLocal<v8::Object> made = Nan::NewInstance(constructor, 0, nullptr);
  if (!made.IsEmpty()) info.GetReturnValue().Set(made.ToLocalChecked());
}

NAN_METHOD(NodeEventMonitor::NotifyChangeStart) {
  if (!info[0]->IsString()) return Nan::ThrowError(kShouldBeString);
  MethodScope scope;
  Nan::Utf8String path(info[0]);
  if (NamesNoFile(path, "notifyChangeStart")) return;
  TheEventMonitorState().entry.NotifyChangeStart(*path);
}

NAN_METHOD(NodeEventMonitor::NotifyChangeEnd) {
  if (!info[0]->IsString()) return Nan::ThrowError(kShouldBeString);
  MethodScope scope;
  Nan::Utf8String path(info[0]);
  if (NamesNoFile(path, "notifyChangeEnd")) return;
  TheEventMonitorState().entry.NotifyChangeEnd(*path);
}

NAN_METHOD(NodeEventMonitor::NotifyChangeTargetPath) {
  if (!info[0]->IsFunction()) return Nan::ThrowError(kShouldBeFunction);
  MethodScope scope;
  TheEventMonitorState().entry.NotifyChangeTargetPath(MakePathCallback(info[0].As<v8::Function>()));
}

NAN_METHOD(NodeEventMonitor::LogTrace) {
  if (!info[0]->IsFunction()) return Nan::ThrowError(kShouldBeFunction);
  MethodScope scope;
  EventMonitorState& state = TheEventMonitorState();
  state.log = MakeLogCallback(info[0].As<v8::Function>());
  state.entry.LogTrace(state.log);
}

NAN_METHOD(NodeEventMonitor::BrowserWindowPrepareStart) {
  if (IsNullOrUndefined(info[0])) return Nan::ThrowError(kShouldNotBeNull);
  MethodScope scope;
  EventMonitorState& state = TheEventMonitorState();
  // The native handle is the first 8 bytes of the host's handle buffer; a
  // value that is no such buffer names no window.
  if (!node::Buffer::HasInstance(info[0]) || node::Buffer::Length(info[0]) < sizeof(uint64_t)) {
    CSHChangeNotifier::LogCallback log = state.log;
    log("[WARNING] browserWindowPrepareStart: argument is no native window handle buffer");
    return;
  }
  uint64_t handle = 0;
  std::memcpy(&handle, node::Buffer::Data(info[0]), sizeof handle);
  state.PrepareSubWindow(handle);
}

NAN_METHOD(NodeEventMonitor::BrowserWindowPrepareFinished) {
  if (IsNullOrUndefined(info[0])) return Nan::ThrowError(kShouldNotBeNull);
  MethodScope scope;
  TheEventMonitorState().CloseSubWindow();
}

}  // namespace cirrola
