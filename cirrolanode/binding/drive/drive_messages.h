// The one place where the drive methods meet the message script classes:
// testing a script value, taking its shared message, wrapping a result.
// Script thread only.
#ifndef CIRROLANODE_BINDING_DRIVE_DRIVE_MESSAGES_H_
#define CIRROLANODE_BINDING_DRIVE_DRIVE_MESSAGES_H_

#include <nan.h>

#include <memory>

#include "cirrola_lite_message.pb.h"
#include "cirrola_lite_message_jsmsg.h"

namespace cirrola {
namespace drive {

template <class M>
struct ScriptMessage {
  static bool Is(v8::Local<v8::Value> value) { return czv8::Message<M>::IsInstance(value); }
  static std::shared_ptr<M> Shared(v8::Local<v8::Value> value) { return czv8::Message<M>::shared_message(value); }
  // A new wrapper sharing |message|; null for an empty pointer.
  static v8::Local<v8::Value> Wrap(std::shared_ptr<M> message) {
    if (!message) return Nan::Null();
    return czv8::Message<M>::newInstance(std::move(message));
  }
};

}  // namespace drive
}  // namespace cirrola

#endif  // CIRROLANODE_BINDING_DRIVE_DRIVE_MESSAGES_H_
