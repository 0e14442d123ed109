// The two conversions between messages and plain script objects, for every
// message class. Script thread only.
//
// Both run through small script functions compiled once per class from its
// field table, the first time the class converts (one "reader" per class for
// plain object -> message, one "builder" for message -> plain object). The
// engine keeps inline caches in them, so a property lookup costs what it costs
// in any script, and values cross between script and C++ a batch at a time:
//
//   plain object -> message: the reader reads the class's properties in
//   declaration order (own and inherited, getters run once each), converts
//   each value with the script's own conversions (ToNumber, ToInt32,
//   ToBoolean, ToString, ToObject) and writes it to a tape: field numbers and
//   numbers into a Float64Array, texts into an array. The native side takes
//   the tape a few thousand entries at a time and stores the values through
//   the field accessors. Sub-messages are read by their own class's reader.
//
//   message -> plain object: the native side walks the message and writes
//   what is set to the same kind of tape; one builder call turns the tape into
//   the plain object (one object literal per message, keys in declaration
//   order, null for what is unset).
#ifndef CIRROLANODE_JSMSG_PLAIN_CONVERT_H_
#define CIRROLANODE_JSMSG_PLAIN_CONVERT_H_

#include <nan.h>

#include <memory>

#include "message_type.h"

namespace czv8 {
namespace jsmsg {

// The plain object of `message`; empty with a script exception pending when it
// nests deeper than kMaxDepth.
v8::MaybeLocal<v8::Object> ToPlainObject(const MessageType& type, const Lite& message);

// A new top-level message built from a plain object; null with a script
// exception pending when a value is refused, a read or a conversion throws, or
// the object nests deeper than kMaxDepth (a cyclic object included). Its tree
// lives in an arena of its own, freed in one step with the last share.
std::shared_ptr<Lite> FromJsObject(const MessageType& type, v8::Local<v8::Object> object);

// Forgets every compiled reader and builder (a class registered again).
void ResetPlainConversions();

}  // namespace jsmsg
}  // namespace czv8

#endif  // CIRROLANODE_JSMSG_PLAIN_CONVERT_H_
