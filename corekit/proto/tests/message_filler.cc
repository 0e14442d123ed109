/*
 * Fills protobuf messages with predictable test values and answers questions about their schema,
 * all through descriptors and reflection. FillAll starts a recursion in which Fill walks the
 * fields of a message and FillField sets one of them, going back into Fill for message fields.
 * Values depend only on the field and the variant, so a generated and a dynamic message of one
 * type receive the same content. The required-field helpers read descriptors alone and need no
 * message object.
 */
#include "message_filler.h"

#include <google/protobuf/descriptor.pb.h>

#include <cstdint>
#include <cstdio>
#include <set>

namespace corekit_proto_test {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

namespace {

// Ends the recursion for types that contain themselves. A message at depth 10 still gets its
// scalar fields, but its message fields stay unset.
constexpr int kMaxDepth = 10;

bool IsEnvelope(const Descriptor* type) {
  return type->full_name() == "cirrola.ReqMsgBody" ||
         type->full_name() == "cirrola.RspMsgBody";
}

// Field 2 with variant 0 gives 75, field 3 gives -112. Variants lie 5 apart, so the step of 1 away
// from a default cannot make two neighbouring list elements equal.
int32_t Int32For(const FieldDescriptor* f, int variant) {
  int32_t v = f->number() * 37 + variant * 5 + 1;
  v = (f->number() % 2) ? -v : v;  // odd numbers negative: ten-byte varints
  return v == f->default_value_int32() ? v + 1 : v;
}
// The shift puts the field number above bit 31, so a value cut to 32 bits would lose it: field 2
// with variant 0 gives 137438953473.
int64_t Int64For(const FieldDescriptor* f, int variant) {
  int64_t v = (int64_t{f->number()} << 36) + variant + 1;
  v = (f->number() % 2) ? -v : v;
  return v == f->default_value_int64() ? v + 1 : v;
}
// The top bit is set, so handling the value as signed would show: field 2 with variant 0 gives
// 0x80000006.
uint32_t UInt32For(const FieldDescriptor* f, int variant) {
  uint32_t v = 0x80000000u + static_cast<uint32_t>(f->number()) * 3u + variant;
  return v == f->default_value_uint32() ? v + 1 : v;
}
uint64_t UInt64For(const FieldDescriptor* f, int variant) {
  uint64_t v = 0x8000000000000000ull + static_cast<uint64_t>(f->number()) * 3u + variant;
  return v == f->default_value_uint64() ? v + 1 : v;
}
std::string StringFor(const FieldDescriptor* f, int variant) {
  // Bytes and strings share one C++ type, so the declared type decides. The explicit length keeps
  // the leading zero byte, and the other two bytes are not valid UTF-8, which only a bytes field
  // may hold.
  if (f->type() == FieldDescriptor::TYPE_BYTES) {
    std::string v("\x00\xff\x80", 3);
    return v + f->name() + static_cast<char>('0' + variant);
  }
  return f->name() + "/" + std::to_string(variant) + "/\xc3\xa9";
}

void Fill(Message* m, int variant, int depth);

void FillField(Message* m, const FieldDescriptor* f, int variant, int depth) {
  const Reflection* r = m->GetReflection();
  const int count = f->is_repeated() ? 2 : 1;
  for (int i = 0; i < count; ++i) {
    // The second list element uses the next variant, and nested messages inherit it, so the two
    // elements differ all the way down.
    const int v = variant + i;
    switch (f->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32:
        f->is_repeated() ? r->AddInt32(m, f, Int32For(f, v)) : r->SetInt32(m, f, Int32For(f, v));
        break;
      case FieldDescriptor::CPPTYPE_INT64:
        f->is_repeated() ? r->AddInt64(m, f, Int64For(f, v)) : r->SetInt64(m, f, Int64For(f, v));
        break;
      case FieldDescriptor::CPPTYPE_UINT32:
        f->is_repeated() ? r->AddUInt32(m, f, UInt32For(f, v)) : r->SetUInt32(m, f, UInt32For(f, v));
        break;
      case FieldDescriptor::CPPTYPE_UINT64:
        f->is_repeated() ? r->AddUInt64(m, f, UInt64For(f, v)) : r->SetUInt64(m, f, UInt64For(f, v));
        break;
      case FieldDescriptor::CPPTYPE_BOOL: {
        // A singular bool has just one value that differs from its default, so the variant plays
        // no part. Lists alternate: true, false for variant 0.
        const bool b = f->is_repeated() ? (v % 2 == 0) : !f->default_value_bool();
        f->is_repeated() ? r->AddBool(m, f, b) : r->SetBool(m, f, b);
        break;
      }
      case FieldDescriptor::CPPTYPE_DOUBLE: {
        // Quarters, and the halves used for float, are exact in binary at these sizes, so a round
        // trip can be compared for equality.
        const double d = f->number() + 0.25 + v;
        f->is_repeated() ? r->AddDouble(m, f, d) : r->SetDouble(m, f, d);
        break;
      }
      case FieldDescriptor::CPPTYPE_FLOAT: {
        const float d = f->number() + 0.5f + v;
        f->is_repeated() ? r->AddFloat(m, f, d) : r->SetFloat(m, f, d);
        break;
      }
      case FieldDescriptor::CPPTYPE_STRING:
        f->is_repeated() ? r->AddString(m, f, StringFor(f, v)) : r->SetString(m, f, StringFor(f, v));
        break;
      case FieldDescriptor::CPPTYPE_ENUM: {
        // The last declared value: never the first, which is the implicit default.
        const auto* e = f->enum_type();
        const auto* value = e->value(e->value_count() - 1);
        // An explicit default may be the last value itself; the first is taken then. List elements
        // have no default to avoid.
        if (!f->is_repeated() && f->has_default_value() &&
            value == f->default_value_enum()) {
          value = e->value(0);
        }
        f->is_repeated() ? r->AddEnum(m, f, value) : r->SetEnum(m, f, value);
        break;
      }
      case FieldDescriptor::CPPTYPE_MESSAGE: {
        if (depth >= kMaxDepth) return;
        Message* sub = f->is_repeated() ? r->AddMessage(m, f) : r->MutableMessage(m, f);
        Fill(sub, v, depth + 1);
        break;
      }
    }
  }
}

void Fill(Message* m, int variant, int depth) {
  const Descriptor* type = m->GetDescriptor();
  for (int i = 0; i < type->field_count(); ++i) {
    FillField(m, type->field(i), variant, depth);
  }
  if (IsEnvelope(type)) {
    std::vector<const FieldDescriptor*> extensions;
    // field_count leaves extensions out, so the command bodies have to be asked for from the pool.
    type->file()->pool()->FindAllExtensions(type, &extensions);
    for (const FieldDescriptor* ext : extensions) FillField(m, ext, variant, depth);
  }
}

bool HasRequired(const Descriptor* type, std::set<const Descriptor*>* seen) {
  // A type seen before adds nothing: it was either searched without a find or is still being
  // searched further up the stack. This also ends cycles between types.
  if (!seen->insert(type).second) return false;
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* f = type->field(i);
    if (f->is_required()) return true;
    if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE &&
        HasRequired(f->message_type(), seen)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<const Descriptor*> AllMessages() {
  std::vector<const Descriptor*> all;
  for (const char* name : kSchemaFiles) {
    const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(name);
    if (file == nullptr) continue;  // the registration tests report it
    for (int i = 0; i < file->message_type_count(); ++i) all.push_back(file->message_type(i));
  }
  return all;
}

void FillAll(Message* message, int variant) { Fill(message, variant, 0); }

bool HasRequiredAtAnyDepth(const Descriptor* type) {
  // The set must be new for each question, since a type left over from an earlier one would count
  // as already searched.
  std::set<const Descriptor*> seen;
  return HasRequired(type, &seen);
}

std::vector<std::string> RequiredFieldNames(const Descriptor* type) {
  std::vector<std::string> names;
  for (int i = 0; i < type->field_count(); ++i) {
    if (type->field(i)->is_required()) names.push_back(type->field(i)->name());
  }
  return names;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    // The unsigned loop variable keeps a byte such as 0xff at two digits; a negative char would
    // print as eight.
    std::snprintf(buf, sizeof buf, "%02x", c);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

std::string TestName(const Descriptor* type) { return type->name(); }

}  // namespace corekit_proto_test
