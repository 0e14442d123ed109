// Every message of the three schema files, looped per file: through its
// generated class and through a dynamic message built from the pool's
// descriptor, filled completely, written, read back and compared; cleared back
// to its defaults; and checked for its required fields.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/message_differencer.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "message_filler.h"

namespace corekit_proto_test {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::DynamicMessageFactory;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;
using google::protobuf::MessageFactory;
using google::protobuf::Reflection;
using google::protobuf::util::MessageDifferencer;

std::string Demangled(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle allocates the result with malloc, hence std::free as the deleter. On failure
  // the pointer is null and the mangled name is returned instead.
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 ? name.get() : type.name();
}

// The prototype belongs to the factory; only the object from New is owned here. A type without a
// generated class gives a null pointer, which callers can assert on.
std::unique_ptr<Message> NewGenerated(const Descriptor* type) {
  const Message* prototype = MessageFactory::generated_factory()->GetPrototype(type);
  return std::unique_ptr<Message>(prototype ? prototype->New() : nullptr);
}

// Every singular field reads its declared default (or the type's zero) and is
// absent; every list is empty; nothing unknown is left.
void ExpectAtDefaults(const Message& m) {
  const Reflection* r = m.GetReflection();
  const Descriptor* type = m.GetDescriptor();
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* f = type->field(i);
    SCOPED_TRACE(f->full_name());
    // Lists have no presence, and HasField must not be called on them, so their size is checked
    // and the rest is skipped.
    if (f->is_repeated()) {
      EXPECT_EQ(r->FieldSize(m, f), 0);
      continue;
    }
    EXPECT_FALSE(r->HasField(m, f));
    switch (f->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32: EXPECT_EQ(r->GetInt32(m, f), f->default_value_int32()); break;
      case FieldDescriptor::CPPTYPE_INT64: EXPECT_EQ(r->GetInt64(m, f), f->default_value_int64()); break;
      case FieldDescriptor::CPPTYPE_UINT32: EXPECT_EQ(r->GetUInt32(m, f), f->default_value_uint32()); break;
      case FieldDescriptor::CPPTYPE_UINT64: EXPECT_EQ(r->GetUInt64(m, f), f->default_value_uint64()); break;
      case FieldDescriptor::CPPTYPE_BOOL: EXPECT_EQ(r->GetBool(m, f), f->default_value_bool()); break;
      case FieldDescriptor::CPPTYPE_DOUBLE: EXPECT_EQ(r->GetDouble(m, f), f->default_value_double()); break;
      case FieldDescriptor::CPPTYPE_FLOAT: EXPECT_EQ(r->GetFloat(m, f), f->default_value_float()); break;
      case FieldDescriptor::CPPTYPE_STRING: EXPECT_EQ(r->GetString(m, f), f->default_value_string()); break;
      case FieldDescriptor::CPPTYPE_ENUM: EXPECT_EQ(r->GetEnum(m, f), f->default_value_enum()); break;
      // Reading an unset message field yields the default instance of its type, which serializes
      // to nothing.
      case FieldDescriptor::CPPTYPE_MESSAGE: EXPECT_EQ(r->GetMessage(m, f).ByteSizeLong(), 0u); break;
    }
  }
  std::vector<const FieldDescriptor*> present;
  // The loop above sees declared fields only; ListFields also reports extensions, so a command
  // body left in an envelope would show here.
  r->ListFields(m, &present);
  EXPECT_TRUE(present.empty()) << "extensions or fields left after Clear";
  EXPECT_EQ(r->GetUnknownFields(m).field_count(), 0);
  EXPECT_EQ(m.ByteSizeLong(), 0u);
}

// Clears one required field in a filled message: its own first required
// field, or else one found by descending through the first field whose type
// holds required fields (the first element of a list). Returns the path that
// InitializationErrorString reports for it.
std::string BreakRequired(Message* m) {
  const Descriptor* type = m->GetDescriptor();
  const std::vector<std::string> own = RequiredFieldNames(type);
  if (!own.empty()) {
    // Only one field is cleared, so the error string names exactly one path. Fields of the message
    // itself come before nested ones.
    m->GetReflection()->ClearField(m, type->FindFieldByName(own.front()));
    return own.front();
  }
  for (int j = 0; j < type->field_count(); ++j) {
    const FieldDescriptor* g = type->field(j);
    if (g->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE ||
        !HasRequiredAtAnyDepth(g->message_type())) {
      continue;
    }
    if (g->is_repeated()) {
      // An empty list has no element to break, so the search moves on to the next field.
      if (m->GetReflection()->FieldSize(*m, g) == 0) continue;
      // The path grows on the way back: a list "items" whose elements require "id" gives
      // "items[0].id".
      return g->name() + "[0]." +
             BreakRequired(m->GetReflection()->MutableRepeatedMessage(m, g, 0));
    }
    return g->name() + "." + BreakRequired(m->GetReflection()->MutableMessage(m, g));
  }
  // Reached only when the caller passes a message with nothing to clear. The failure is recorded
  // here, and the empty path keeps the return type satisfied.
  ADD_FAILURE() << type->full_name() << " holds no required field to clear";
  return "";
}

// Runs each test once per schema file, with the file name as the parameter.
class SchemaFileMessages : public ::testing::TestWithParam<const char*> {
 protected:
  std::vector<const Descriptor*> Messages() const {
    const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(GetParam());
    std::vector<const Descriptor*> types;
    if (file == nullptr) {
      // ASSERT macros need a void function, so the failure is recorded and an empty list returned.
      // The loops of the test then do nothing, but the test still fails.
      ADD_FAILURE() << GetParam() << " is not in the generated pool";
      return types;
    }
    for (int i = 0; i < file->message_type_count(); ++i) types.push_back(file->message_type(i));
    return types;
  }
  // Built on the generated pool so that dynamic envelopes recognise the command extensions when
  // they parse. Messages made by the factory must be destroyed before it; the tests hold them in
  // locals, which end before the fixture does.
  DynamicMessageFactory dynamic_factory_{DescriptorPool::generated_pool()};
};

TEST_P(SchemaFileMessages, GeneratedClassRoundTrip) {
  for (const Descriptor* type : Messages()) {
    SCOPED_TRACE(type->full_name());
    std::unique_ptr<Message> original = NewGenerated(type);
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(Demangled(typeid(*original)), "cirrola::" + type->name())
        << "the generated factory hands out the generated class";
    FillAll(original.get());
    EXPECT_TRUE(original->IsInitialized()) << original->InitializationErrorString();
    const std::string wire = original->SerializeAsString();
    // A type without fields may serialize to nothing, so only types with declared fields must
    // produce bytes.
    if (type->field_count() > 0) { EXPECT_FALSE(wire.empty()); }

    std::unique_ptr<Message> copy = NewGenerated(type);
    ASSERT_TRUE(copy->ParseFromString(wire));
    EXPECT_TRUE(MessageDifferencer::Equals(*original, *copy))
        << original->DebugString() << "\n---\n" << copy->DebugString();
    EXPECT_EQ(copy->SerializeAsString(), wire);
    // Unknown fields are kept and written out again, so equal bytes alone would not prove that the
    // class recognised every field.
    EXPECT_EQ(copy->GetReflection()->GetUnknownFields(*copy).field_count(), 0);

    // Copy and swap through the class's own operations.
    std::unique_ptr<Message> assigned = NewGenerated(type);
    assigned->CopyFrom(*copy);
    EXPECT_EQ(assigned->SerializeAsString(), wire);
    std::unique_ptr<Message> empty = NewGenerated(type);
    // Swapping with a fresh message must move the whole content: one side now writes the full
    // bytes, the other has size 0.
    empty->GetReflection()->Swap(empty.get(), assigned.get());
    EXPECT_EQ(empty->SerializeAsString(), wire);
    EXPECT_EQ(assigned->ByteSizeLong(), 0u);
  }
}

TEST_P(SchemaFileMessages, DynamicMessageRoundTripMatchesGeneratedClass) {
  for (const Descriptor* type : Messages()) {
    SCOPED_TRACE(type->full_name());
    const Message* dynamic_prototype = dynamic_factory_.GetPrototype(type);
    ASSERT_NE(dynamic_prototype, nullptr);
    std::unique_ptr<Message> dynamic(dynamic_prototype->New());
    // Guards the point of this test: if the factory handed out the generated class, the comparison
    // below would set that class against itself.
    EXPECT_NE(Demangled(typeid(*dynamic)), "cirrola::" + type->name());
    FillAll(dynamic.get());
    std::unique_ptr<Message> generated = NewGenerated(type);
    FillAll(generated.get());

    // Same content, same bytes from either implementation.
    const std::string wire = dynamic->SerializeAsString();
    // Compared as hex text so that a mismatch prints readable bytes.
    EXPECT_EQ(Hex(wire), Hex(generated->SerializeAsString()));

    // Each reads what the other wrote.
    std::unique_ptr<Message> dynamic_read(dynamic_prototype->New());
    ASSERT_TRUE(dynamic_read->ParseFromString(generated->SerializeAsString()));
    EXPECT_TRUE(MessageDifferencer::Equals(*dynamic_read, *dynamic));
    EXPECT_EQ(dynamic_read->GetReflection()->GetUnknownFields(*dynamic_read).field_count(), 0);
    std::unique_ptr<Message> generated_read = NewGenerated(type);
    ASSERT_TRUE(generated_read->ParseFromString(wire));
    EXPECT_TRUE(MessageDifferencer::Equals(*generated_read, *generated));
    // The two classes can be compared directly because both messages use the same descriptor.
    EXPECT_TRUE(MessageDifferencer::Equals(*generated_read, *dynamic));
  }
}

TEST_P(SchemaFileMessages, ClearRestoresEveryDefault) {
  for (const Descriptor* type : Messages()) {
    SCOPED_TRACE(type->full_name());
    std::unique_ptr<Message> generated = NewGenerated(type);
    ExpectAtDefaults(*generated);
    // The shared prototype is checked as well, since a fill that wrote into it would change the
    // defaults of later messages.
    ExpectAtDefaults(*MessageFactory::generated_factory()->GetPrototype(type));
    FillAll(generated.get());
    generated->Clear();
    ExpectAtDefaults(*generated);
    // Cleared objects are reused: filling again gives the same bytes.
    std::unique_ptr<Message> fresh = NewGenerated(type);
    FillAll(fresh.get());
    // The cleared object is filled after a real use, so leftovers such as extra list elements
    // would change its bytes against the fresh one.
    FillAll(generated.get());
    EXPECT_EQ(generated->SerializeAsString(), fresh->SerializeAsString());

    std::unique_ptr<Message> dynamic(dynamic_factory_.GetPrototype(type)->New());
    FillAll(dynamic.get());
    dynamic->Clear();
    ExpectAtDefaults(*dynamic);
  }
}

TEST_P(SchemaFileMessages, RequiredFieldsDecideInitialisation) {
  for (const Descriptor* type : Messages()) {
    SCOPED_TRACE(type->full_name());
    std::unique_ptr<Message> empty = NewGenerated(type);
    const std::vector<std::string> required = RequiredFieldNames(type);
    // Only the type's own required fields count here: in an empty message the nested messages are
    // absent, and absent messages are not checked.
    EXPECT_EQ(empty->IsInitialized(), required.empty());

    for (int i = 0; i < type->field_count(); ++i) {
      const FieldDescriptor* f = type->field(i);
      if (!f->is_required()) continue;
      SCOPED_TRACE(f->name());
      std::unique_ptr<Message> m = NewGenerated(type);
      FillAll(m.get());
      // Everything else stays filled, so the error string must be exactly this one field name.
      m->GetReflection()->ClearField(m.get(), f);
      EXPECT_FALSE(m->IsInitialized());
      EXPECT_EQ(m->InitializationErrorString(), f->name());
      // The partial variants skip the check for required fields. They are needed to write a
      // message that is incomplete on purpose, and to read it back below.
      const std::string partial = m->SerializePartialAsString();
      std::unique_ptr<Message> strict = NewGenerated(type);
      // A strict parse fails although the bytes are well formed, because the required field is
      // missing.
      EXPECT_FALSE(strict->ParseFromString(partial));
      std::unique_ptr<Message> lenient = NewGenerated(type);
      ASSERT_TRUE(lenient->ParsePartialFromString(partial));
      EXPECT_TRUE(MessageDifferencer::Equals(*lenient, *m));
      // Presence counts, not the value: the zero value satisfies the check.
      std::unique_ptr<Message> zero = NewGenerated(type);
      // All required fields are set, not just the one under test, since one missing field would
      // keep the message uninitialised.
      for (const std::string& name : required) {
        const FieldDescriptor* rf = type->FindFieldByName(name);
        const Reflection* r = zero->GetReflection();
        switch (rf->cpp_type()) {
          case FieldDescriptor::CPPTYPE_INT32: r->SetInt32(zero.get(), rf, 0); break;
          case FieldDescriptor::CPPTYPE_INT64: r->SetInt64(zero.get(), rf, 0); break;
          case FieldDescriptor::CPPTYPE_UINT32: r->SetUInt32(zero.get(), rf, 0); break;
          case FieldDescriptor::CPPTYPE_UINT64: r->SetUInt64(zero.get(), rf, 0); break;
          case FieldDescriptor::CPPTYPE_STRING: r->SetString(zero.get(), rf, ""); break;
          // Required fields are expected to be integers, strings or bytes. A schema that adds
          // another kind stops the test here until a case is written for it.
          default: FAIL() << "unexpected required kind " << rf->cpp_type_name();
        }
      }
      EXPECT_TRUE(zero->IsInitialized()) << zero->InitializationErrorString();
    }

    // A holder is uninitialised when something it holds is, at any depth.
    for (int i = 0; i < type->field_count(); ++i) {
      const FieldDescriptor* f = type->field(i);
      if (f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE ||
          !HasRequiredAtAnyDepth(f->message_type())) {
        continue;
      }
      SCOPED_TRACE(f->name());
      std::unique_ptr<Message> m = NewGenerated(type);
      FillAll(m.get());
      ASSERT_TRUE(m->IsInitialized());
      // Takes the second element, which exists because FillAll puts two into each list.
      // BreakRequired uses element 0 further down, so both indexes can appear in one path, as in
      // "outer[1].inner[0].id".
      Message* inner = f->is_repeated()
                           ? m->GetReflection()->MutableRepeatedMessage(m.get(), f, 1)
                           : m->GetReflection()->MutableMessage(m.get(), f);
      // BreakRequired both damages the message and returns the expected path, so it has to run
      // before the checks that follow.
      const std::string path = (f->is_repeated() ? f->name() + "[1]." : f->name() + ".") +
                               BreakRequired(inner);
      EXPECT_FALSE(m->IsInitialized());
      EXPECT_EQ(m->InitializationErrorString(), path);
      std::unique_ptr<Message> strict = NewGenerated(type);
      EXPECT_FALSE(strict->ParseFromString(m->SerializePartialAsString()));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Corekit, SchemaFileMessages,
                         ::testing::ValuesIn(kSchemaFiles),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           // Test name suffixes may hold only letters, digits and underscores, so
                           // the name is cut at the dot: "mdisk_client.proto" becomes
                           // "mdisk_client". The part before the dot must be different for each
                           // file.
                           return name.substr(0, name.find('.'));
                         });

// Command bodies inside the envelopes: an envelope is initialised only while
// every body it carries is.
TEST(EnvelopeInitialisation, FollowsTheBodiesItCarries) {
  for (const char* envelope_name : {"cirrola.ReqMsgBody", "cirrola.RspMsgBody"}) {
    SCOPED_TRACE(envelope_name);
    const Descriptor* envelope_type =
        DescriptorPool::generated_pool()->FindMessageTypeByName(envelope_name);
    ASSERT_NE(envelope_type, nullptr);
    std::vector<const FieldDescriptor*> extensions;
    // The bodies are extensions, which the field loops of the tests above do not visit; the pool
    // lists them for each envelope.
    DescriptorPool::generated_pool()->FindAllExtensions(envelope_type, &extensions);
    int checked = 0;
    for (const FieldDescriptor* ext : extensions) {
      // A body without required fields at any depth cannot make the envelope uninitialised, so
      // there is nothing to break.
      if (!HasRequiredAtAnyDepth(ext->message_type())) continue;
      SCOPED_TRACE(ext->name());
      // A new, completely filled envelope for each body ensures that the one broken here is the
      // only cause of a failure.
      std::unique_ptr<Message> envelope = NewGenerated(envelope_type);
      FillAll(envelope.get());
      ASSERT_TRUE(envelope->IsInitialized());
      const std::string path =
          BreakRequired(envelope->GetReflection()->MutableMessage(envelope.get(), ext));
      EXPECT_FALSE(envelope->IsInitialized());
      // Error paths write an extension as its full name in parentheses, followed by the path
      // inside the body.
      EXPECT_EQ(envelope->InitializationErrorString(), "(" + ext->full_name() + ")." + path);
      std::unique_ptr<Message> strict = NewGenerated(envelope_type);
      EXPECT_FALSE(strict->ParseFromString(envelope->SerializePartialAsString()));
      std::unique_ptr<Message> lenient = NewGenerated(envelope_type);
      EXPECT_TRUE(lenient->ParsePartialFromString(envelope->SerializePartialAsString()));
      // A cleared extension no longer counts.
      envelope->GetReflection()->ClearField(envelope.get(), ext);
      EXPECT_TRUE(envelope->IsInitialized());
      ++checked;
    }
    // Keeps the test from passing with nothing checked: at least 11 bodies per envelope must have
    // gone through the loop.
    EXPECT_GT(checked, 10);
  }
}

}  // namespace
}  // namespace corekit_proto_test
