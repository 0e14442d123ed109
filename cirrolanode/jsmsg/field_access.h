// The script behaviour of every kind of message field, written once: the
// accessor methods of a field (2 for a singular field, 6 for a list), and its
// part of the conversions to and from plain objects. Script thread only.
//
// Reading a message field gives a view of the field's sub-message without
// making the field present: an accidental read must not add an empty (and,
// when its type has required fields, invalid) message to a request. The first
// change made through the view marks the field present (see PresenceLink).
#ifndef CIRROLANODE_JSMSG_FIELD_ACCESS_H_
#define CIRROLANODE_JSMSG_FIELD_ACCESS_H_

#include <nan.h>

#include "message_type.h"

namespace czv8 {
namespace jsmsg {

// Adds the field's methods to a class's prototype, in registration order:
// singular f, "set_f"; list "set_f", f, "set_f_at_index", "f_at_index",
// "add_f", "f_size".
void AddFieldMethods(v8::Local<v8::FunctionTemplate> tmpl, const FieldInfo& field);

// The field's value in a plain object: null when an unset singular field,
// an Array for a list. Empty with a script exception pending when a message
// nests too deeply.
v8::MaybeLocal<v8::Value> FieldToPlain(const FieldInfo& field, const Lite& message, int depth);

// Stores a plain value (neither null nor undefined) in the field. False with a
// script exception pending when the value is refused or a conversion throws.
bool FieldFromPlain(const FieldInfo& field, Lite* message, v8::Local<v8::Value> value, int depth);

}  // namespace jsmsg
}  // namespace czv8

#endif  // CIRROLANODE_JSMSG_FIELD_ACCESS_H_
