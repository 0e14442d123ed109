// Conversions between script values and the stored values of message fields,
// and the fixed error texts of the message classes. Script thread only.
#ifndef CIRROLANODE_JSMSG_VALUE_CONV_H_
#define CIRROLANODE_JSMSG_VALUE_CONV_H_

#include <nan.h>

#include <cstdint>
#include <string>

#include "hex_text.h"
#include "message_type.h"
#include "number_conv.h"

namespace czv8 {
namespace jsmsg {

extern const char kNeedNumber[];      // "the argument type must be a number"
extern const char kNeedEnumNumber[];  // "the argument type must be an number"
extern const char kNeedBoolean[];
extern const char kNeedString[];
extern const char kNeedHexString[];
extern const char kNeedObject[];
extern const char kNeedArray[];
extern const char kIndexOutOfRange[];
extern const char kBadEnumValue[];
extern const char kObjectTooDeep[];
extern const char kObjectCycle[];
extern const char kMessageTooDeep[];
extern const char kNotAMessage[];

// ToNumber of any value; false when the conversion raised (exception pending).
bool ToNumber(v8::Local<v8::Value> v, double* out);
// ToInt32 of any value; false when the conversion raised.
bool ToInt32(v8::Local<v8::Value> v, int32_t* out);
// ToString of any value as UTF-8 (unpaired surrogates become U+FFFD), ending
// before its first NUL byte; false when the conversion raised.
bool ToText(v8::Local<v8::Value> v, std::string* out);

// Script string of stored bytes read as UTF-8 over their whole length.
v8::Local<v8::Value> StringOf(const std::string& bytes);

// Text fields: a bytes field (or list of bytes) shows its hexadecimal text and
// stores what that text spells; a string field shows and stores the text.
inline bool IsBytes(Kind k) { return k == Kind::kBytes || k == Kind::kBytesList; }
v8::Local<v8::Value> ShowText(Kind k, const std::string& stored);
std::string StoreText(Kind k, std::string text);

}  // namespace jsmsg
}  // namespace czv8

#endif  // CIRROLANODE_JSMSG_VALUE_CONV_H_
