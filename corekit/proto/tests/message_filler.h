// Reflection helpers the schema tests share: the list of every message of the
// three schema files, and a filler that sets every field of a message (and, in
// the two envelopes, every registered command body) to values that differ
// from the field's default.
#ifndef COREKIT_PROTO_TESTS_MESSAGE_FILLER_H_
#define COREKIT_PROTO_TESTS_MESSAGE_FILLER_H_

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <string>
#include <vector>

namespace corekit_proto_test {

// The schema files of libcorekit, in the order they reach the pool.
inline constexpr const char* kSchemaFiles[] = {
    "cirrola_common_message.proto",
    "mdisk_client.proto",
    "quill_proxy_client.proto",
};

// Every message of the three files from the generated pool, file by file in
// declaration order.
std::vector<const google::protobuf::Descriptor*> AllMessages();

// Sets every declared field; repeated fields get two elements, message fields
// are filled recursively. In cirrola.ReqMsgBody and cirrola.RspMsgBody every
// extension that the pool knows is filled as well. `variant` changes the
// values, so that two elements of one list differ.
void FillAll(google::protobuf::Message* message, int variant = 0);

// True when the type, or any type it holds, has a required field.
bool HasRequiredAtAnyDepth(const google::protobuf::Descriptor* type);

// Names of the required fields of `type`, in declaration order.
std::vector<std::string> RequiredFieldNames(const google::protobuf::Descriptor* type);

// Bytes as lower-case hexadecimal pairs separated by spaces ("0a 00").
std::string Hex(const std::string& bytes);

// Test-name-safe form of a message name.
std::string TestName(const google::protobuf::Descriptor* type);

}  // namespace corekit_proto_test

#endif  // COREKIT_PROTO_TESTS_MESSAGE_FILLER_H_
