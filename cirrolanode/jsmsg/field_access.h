// The script behaviour of every kind of message field, written once: the
// accessor methods of a field (2 for a singular field, 6 for a list). Script
// thread only.
//
// Reading a message field gives a view of the field's sub-message without
// making the field present: an accidental read must not add an empty (and,
// when its type has required fields, invalid) message to a request. The first
// change made through the view marks the field present (see PresenceLink).
//
// No accessor lets a message lie deeper than kMaxDepth in its top-level
// message, the bound of the plain-object conversions: a view that would lie
// deeper, or a copy that would reach deeper, ends in the script error "the
// message is nested too deeply", refused as an argument of the wrong class is
// (nothing is copied; "add_" keeps what it appended before). Without the
// bound a script could chain messages until their recursive copy or
// destruction exhausts the native stack.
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

}  // namespace jsmsg
}  // namespace czv8

#endif  // CIRROLANODE_JSMSG_FIELD_ACCESS_H_
