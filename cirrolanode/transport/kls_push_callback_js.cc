/*
 * Passes the SDK's push events to script functions by way of the push queue. Slot 0 is the plain
 * notice, 1 the error, 2 the request timeout and 3 the pair of texts. Each event captures copies
 * and a shared pointer to the callback, and unlike the login handler it takes no hold on its
 * queue.
 */
#include "kls_push_callback_js.h"

#include "kls_error_info_js.h"
#include "script_call.h"
#include "script_values.h"
#include "task_services.h"

namespace cirrola {

void KlsJSPushCallback::Post(std::function<void()> closure) { PushQueue().post(std::move(closure)); }

void KlsJSPushCallback::Call(int slot, int argc, v8::Local<v8::Value>* argv) {
  CallScript(slots_[slot], argc, argv);
}

void KlsJSPushCallback::didRequestTimeout() {
  std::shared_ptr<KlsJSPushCallback> self = shared_from_this();
  Post([self] {
    Nan::HandleScope scope;
    self->Call(2, 0, nullptr);
  });
}

void KlsJSPushCallback::onPushTexts(const kx::strutf8& first, const kx::strutf8& second) {
  std::shared_ptr<KlsJSPushCallback> self = shared_from_this();
  Post([self, second, first] {
    Nan::HandleScope scope;
    // Script receives the texts in reverse: onPushTexts("a", "b") calls the function with ("b",
    // "a").
    v8::Local<v8::Value> argv[] = {ScriptString(second), ScriptString(first)};
    self->Call(3, 2, argv);
  });
}

void KlsJSPushCallback::onPushNotice() {
  std::shared_ptr<KlsJSPushCallback> self = shared_from_this();
  Post([self] {
    Nan::HandleScope scope;
    self->Call(0, 0, nullptr);
  });
}

void KlsJSPushCallback::onPushError(const KlsErrorInfos& errors) {
  std::shared_ptr<KlsJSPushCallback> self = shared_from_this();
  Post([self, errors] {
    Nan::HandleScope scope;
    v8::Local<v8::Object> record;
    // Without a record the function is skipped rather than called with an empty handle.
    if (!KlsErrorInfoJS::NewInstanceFor(errors).ToLocal(&record)) return;
    v8::Local<v8::Value> argv[] = {record};
    self->Call(1, 1, argv);
  });
}

}  // namespace cirrola
