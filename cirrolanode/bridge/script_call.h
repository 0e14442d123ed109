// Calls into script from a queued closure, inside the host's callback scope:
// promise continuations queued by the call run afterwards, and an exception
// the function throws reaches the process's uncaught-exception handling.
#ifndef CIRROLA_BRIDGE_SCRIPT_CALL_H_
#define CIRROLA_BRIDGE_SCRIPT_CALL_H_

#include <nan.h>

#include "safe_destroy_persistent.h"

namespace cirrola {

// Script thread, inside a handle scope. The receiver is the global object.
Nan::MaybeLocal<v8::Value> CallScript(v8::Local<v8::Function> fn, int argc,
                                      v8::Local<v8::Value> argv[]);

// Same, for a held callback; does nothing for an empty holder.
void CallScript(const CallbackPtr& callback, int argc, v8::Local<v8::Value> argv[]);

}  // namespace cirrola

#endif  // CIRROLA_BRIDGE_SCRIPT_CALL_H_
