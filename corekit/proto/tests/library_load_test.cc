// Registration at load: this program does not link libcorekit and names none
// of its symbols. It loads the library with dlopen and finds, through the
// runtime alone, every schema file in the generated pool, every message's
// generated class in the generated factory and every command number bound on
// both envelopes, also in the registry that the generated parsers consult.
#include <cxxabi.h>
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

#include "command_table.h"
#include "message_filler.h"

namespace corekit_proto_test {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::MessageFactory;

std::string Demangled(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 ? name.get() : type.name();
}

const DescriptorPool* Pool() { return DescriptorPool::generated_pool(); }

class LoadedLibrary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* file : kSchemaFiles) {
      known_before_ += Pool()->FindFileByName(file) != nullptr;
    }
    // Kept open for the life of the process: its registrations stay in the pool.
    handle_ = dlopen(COREKIT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) load_error_ = dlerror();
  }
  void SetUp() override { ASSERT_NE(handle_, nullptr) << load_error_; }

  static inline void* handle_ = nullptr;
  static inline std::string load_error_;
  static inline int known_before_ = 0;
};

TEST_F(LoadedLibrary, RegistersTheThreeSchemaFiles) {
  EXPECT_EQ(known_before_, 0) << "this program must not carry the schema itself";
  const int messages[] = {28, 99, 17};
  const int extensions[] = {0, 68, 12};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(kSchemaFiles[i]);
    const auto* file = Pool()->FindFileByName(kSchemaFiles[i]);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->message_type_count(), messages[i]);
    EXPECT_EQ(file->extension_count(), extensions[i]);
  }
}

TEST_F(LoadedLibrary, EveryMessageHasItsGeneratedClass) {
  const auto all = AllMessages();
  ASSERT_EQ(all.size(), 144u);
  for (const Descriptor* type : all) {
    const Message* prototype = MessageFactory::generated_factory()->GetPrototype(type);
    ASSERT_NE(prototype, nullptr) << type->full_name();
    EXPECT_EQ(Demangled(typeid(*prototype)), "cirrola::" + type->name());
    EXPECT_EQ(prototype->GetDescriptor(), type);
  }
}

TEST_F(LoadedLibrary, EveryCommandNumberIsBoundOnBothEnvelopes) {
  const Descriptor* envelopes[] = {Pool()->FindMessageTypeByName("cirrola.ReqMsgBody"),
                                   Pool()->FindMessageTypeByName("cirrola.RspMsgBody")};
  ASSERT_NE(envelopes[0], nullptr);
  ASSERT_NE(envelopes[1], nullptr);
  for (const CommandRow& row : kCommands) {
    for (int side = 0; side < 2; ++side) {
      const std::string body = side == 0 ? row.request : row.response;
      SCOPED_TRACE(std::to_string(row.number) + " " + body);
      const FieldDescriptor* ext = Pool()->FindExtensionByNumber(envelopes[side], row.number);
      ASSERT_NE(ext, nullptr);
      EXPECT_EQ(ext->name(), body + "_body");
      EXPECT_EQ(ext->message_type()->full_name(), "cirrola." + body);

      // The generated envelope's parser finds the body through the registry
      // that the library filled while it loaded.
      std::string wire;
      {
        google::protobuf::io::StringOutputStream raw(&wire);
        google::protobuf::io::CodedOutputStream out(&raw);
        out.WriteTag(static_cast<uint32_t>(row.number) << 3 | 2);
        out.WriteVarint32(0);
      }
      std::unique_ptr<Message> envelope(
          MessageFactory::generated_factory()->GetPrototype(envelopes[side])->New());
      ASSERT_TRUE(envelope->ParsePartialFromString(wire));  // empty body
      EXPECT_EQ(envelope->GetReflection()->GetUnknownFields(*envelope).field_count(), 0);
      ASSERT_TRUE(envelope->GetReflection()->HasField(*envelope, ext));
      EXPECT_EQ(Demangled(typeid(envelope->GetReflection()->GetMessage(*envelope, ext))),
                "cirrola::" + body);
    }
  }
}

}  // namespace
}  // namespace corekit_proto_test
