#include <memory>

#include "script_call.h"
#include "v8_task_service.h"

namespace cirrola {
namespace {

// Holders released on another thread come back through this queue. It is made
// when the add-on loads, on the script thread, and lives as long as the add-on.
CirrolaV8TaskService& ReleaseQueue() {
  static CirrolaV8TaskService* queue = new CirrolaV8TaskService();
  return *queue;
}
// Created at load so that it exists before any other thread can need it.
const bool kReleaseQueueMade = (ReleaseQueue(), true);

}  // namespace

bool OnScriptThread() { return v8::Isolate::GetCurrent() != nullptr; }

void PostRelease(std::function<void()> release) { ReleaseQueue().post(std::move(release)); }

Nan::MaybeLocal<v8::Value> CallScript(v8::Local<v8::Function> fn, int argc,
                                      v8::Local<v8::Value> argv[]) {
  static Nan::AsyncResource* resource = new Nan::AsyncResource("cirrola:callback");
  return resource->runInAsyncScope(Nan::GetCurrentContext()->Global(), fn, argc, argv);
}

void CallScript(const CallbackPtr& callback, int argc, v8::Local<v8::Value> argv[]) {
  if (!callback || callback->IsEmpty()) return;
  CallScript(callback->Get(), argc, argv);
}

}  // namespace cirrola
