/*
 * Turns the SDK's login events into script calls and holds the login queue while a login is
 * unsettled. Slot 0 receives success, slot 1 failure, and slots 2 and 3 the two kinds of notice.
 * LoginStarted has to run before the SDK is asked to log in; success, failure or LoginNotStarted
 * then gives the hold back through OutcomeDelivered, while notices leave the count alone.
 */
#include "kls_login_callback_js.h"

#include "kls_error_info_js.h"
#include "login_hex.h"
#include "script_call.h"
#include "script_values.h"
#include "task_services.h"
#include "transport_trace.h"

namespace cirrola {

v8::Local<v8::Object> LoginInfoToScript(const KlsLoginInfoMap& info) {
  v8::Local<v8::Object> object = Nan::New<v8::Object>();
  for (const auto& entry : info) {
    const std::string text =
        IsByteLoginKind(entry.first) ? LoginBytesToHex(entry.second.str()) : entry.second.str();
    Nan::Set(object, Nan::New<v8::Number>(entry.first), ScriptString(text));
  }
  return object;
}

void KlsLoginCallbackJS::LoginStarted() {
  ++awaiting_outcome_;
  LoginQueue().Hold();
}

void KlsLoginCallbackJS::LoginNotStarted() { OutcomeDelivered(); }

void KlsLoginCallbackJS::OutcomeDelivered() {
  // An outcome with no login counted is ignored, so Unhold never outnumbers Hold. After one
  // LoginStarted, a failure followed by a success takes the count from 1 to 0 and leaves it there.
  if (awaiting_outcome_ == 0) return;
  --awaiting_outcome_;
  LoginQueue().Unhold();
}

void KlsLoginCallbackJS::Call(int slot, int argc, v8::Local<v8::Value>* argv) {
  CallScript(slots_[slot], argc, argv);
}

void KlsLoginCallbackJS::loginSucceed(int32_t value, const KlsLoginInfoMap& info) {
  WriteTraceLine("loginSucceed callback start");
  std::shared_ptr<KlsLoginCallbackJS> self = shared_from_this();
  LoginQueue().post([self, value, info] {
    Nan::HandleScope scope;
    v8::Local<v8::Value> argv[] = {Nan::New<v8::Int32>(value), LoginInfoToScript(info)};
    self->Call(0, 2, argv);
    WriteTraceLine("loginSucceed callback stop");
    // Released after the script call: if the function starts another login, the count goes 1, 2, 1
    // and the queue stays held throughout.
    self->OutcomeDelivered();
  });
}

void KlsLoginCallbackJS::loginFail(const KlsErrorInfos& errors, const KlsLoginInfoMap& info) {
  WriteTraceLine("loginFail callback start");
  std::shared_ptr<KlsLoginCallbackJS> self = shared_from_this();
  LoginQueue().post([self, errors, info] {
    Nan::HandleScope scope;
    v8::Local<v8::Object> record;
    // When the record can't be built the function isn't called, but the hold is still released
    // below; otherwise the loop would be kept alive for nothing.
    if (KlsErrorInfoJS::NewInstanceFor(errors).ToLocal(&record)) {
      v8::Local<v8::Value> argv[] = {record, LoginInfoToScript(info)};
      self->Call(1, 2, argv);
    }
    WriteTraceLine("loginFail callback stop");
    self->OutcomeDelivered();
  });
}

void KlsLoginCallbackJS::loginNotice(const kx::strutf8& text) {
  std::shared_ptr<KlsLoginCallbackJS> self = shared_from_this();
  LoginQueue().post([self, text] {
    Nan::HandleScope scope;
    v8::Local<v8::Value> argv[] = {ScriptString(text)};
    self->Call(2, 1, argv);
  });
}

void KlsLoginCallbackJS::loginNoticeValue(const kx::strutf8& text, int64_t value) {
  std::shared_ptr<KlsLoginCallbackJS> self = shared_from_this();
  LoginQueue().post([self, text, value] {
    Nan::HandleScope scope;
    v8::Local<v8::Value> argv[] = {ScriptString(text), Nan::New<v8::Number>(static_cast<double>(value))};
    self->Call(3, 2, argv);
  });
}

}  // namespace cirrola
