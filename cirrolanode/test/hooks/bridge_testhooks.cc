// Test hooks for the script-thread bridge: lets node tests post from C++
// threads and drop callback holders on threads other than the script thread.
#include <nan.h>

#include <memory>
#include <thread>
#include <vector>

#include "safe_destroy_persistent.h"
#include "script_call.h"
#include "v8_task_service.h"

namespace {

using cirrola::CallbackPtr;
using cirrola::CirrolaV8TaskService;

CirrolaV8TaskService& Queue() {
  static CirrolaV8TaskService* queue = new CirrolaV8TaskService();
  return *queue;
}

// postFromThreads(threads, perThread, fn, done): each C++ thread posts
// perThread closures calling fn(thread, index); done() is posted last by the
// thread that finishes last.
NAN_METHOD(PostFromThreads) {
  int threads = Nan::To<int32_t>(info[0]).FromMaybe(1);
  int per_thread = Nan::To<int32_t>(info[1]).FromMaybe(1);
  CallbackPtr fn = cirrola::MakeSafePersistent(info[2].As<v8::Function>());
  CallbackPtr done = cirrola::MakeSafePersistent(info[3].As<v8::Function>());
  Queue().Hold();
  auto remaining = std::make_shared<std::atomic<int>>(threads);
  for (int t = 0; t < threads; ++t) {
    std::thread([=] {
      for (int i = 0; i < per_thread; ++i)
        Queue().post([fn, t, i] {
          Nan::HandleScope scope;
          v8::Local<v8::Value> argv[] = {Nan::New(t), Nan::New(i)};
          cirrola::CallScript(fn, 2, argv);
        });
      if (--*remaining == 0)
        Queue().post([done] {
          Nan::HandleScope scope;
          Queue().Unhold();
          cirrola::CallScript(done, 0, nullptr);
        });
    }).detach();
  }
}

// releaseOffThread(value): holds value in a holder whose last owner is
// dropped on another thread; the handle must be disposed back on the script
// thread, so the value becomes collectable.
NAN_METHOD(ReleaseOffThread) {
  auto holder = cirrola::MakeSafePersistent(info[0].As<v8::Object>());
  std::thread([holder]() mutable { holder.reset(); }).join();
}

NAN_MODULE_INIT(Init) {
  Nan::SetMethod(target, "postFromThreads", PostFromThreads);
  Nan::SetMethod(target, "releaseOffThread", ReleaseOffThread);
}

}  // namespace

NAN_MODULE_WORKER_ENABLED(bridge_testhooks, Init)
