// protoc as an independent reader and writer: it parses the schema files
// itself and decodes what the generated classes wrote (and encodes text that
// the generated classes then read). Every message of the three files is
// checked, most of them inside one envelope that carries every command body.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cirrola_common_message.pb.h"
#include "message_filler.h"
#include "mdisk_client.pb.h"
#include "quill_proxy_client.pb.h"
#include "temp_folder.h"

// POSIX leaves environ for the program to declare. Run hands it to posix_spawn so that protoc
// starts with the environment of this test process.
extern char** environ;

namespace corekit_proto_test {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::MessageFactory;

// A file that cannot be opened gives an empty string, so a missing protoc output shows up as a
// text mismatch in the caller. Binary mode matters because the same function reads encoded
// messages.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test a folder of its own. Every call of Run reuses the same three file names in it,
// so calls within a test must follow one another, and a result has to be returned as a string
// before the next call overwrites it.
class ProtocPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = cirrola_testing::MakeTempFolder("corekit_protoc_");
  }
  void TearDown() override {
    // The files go first because rmdir removes only an empty folder. Unlinking one that was not
    // created merely fails, which is ignored. A new file name used in Run has to be added here
    // too.
    for (const char* f : {"/in", "/out", "/err"}) unlink((dir_ + f).c_str());
    rmdir(dir_.c_str());
  }

  // Runs protoc with `mode` (--decode=T or --encode=T) over the three schema
  // files, `input` on its standard input; returns its standard output.
  std::string Run(const std::string& mode, const std::string& input) {
    const std::string in = dir_ + "/in", out = dir_ + "/out", err = dir_ + "/err";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // protoc opens the file for reading.
    std::ofstream(in, std::ios::binary) << input;
    std::vector<std::string> args = {COREKIT_PROTOC, "-I", COREKIT_PROTO_DIR, mode};
    for (const char* file : kSchemaFiles) args.emplace_back(file);
    // argv only borrows the character buffers of args, so args must stay alive and unchanged until
    // the spawn. The closing null pointer marks the end of the list for posix_spawn.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child's standard streams are redirected to files, so this process can simply wait for it
    // to end, with no pipe to drain meanwhile.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, with 0 for success, and takes argv[0] as a path
    // without searching PATH.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << "cannot start " << argv[0];
    // Leaving here keeps waitpid from being called with pid still -1, which would mean any child.
    // The checks are EXPECT because ASSERT macros need a function that returns void.
    if (spawned != 0) return "";
    int status = 0;
    waitpid(pid, &status, 0);
    // The exit code has a meaning only after a normal exit, hence the order of the two tests. A
    // protoc killed by a signal fails as well, and its error output goes into the message.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "protoc " << mode << " failed: " << ReadFile(err);
    return ReadFile(out);
  }

  // The descriptor's full name picks the type, for example --decode=cirrola.MsgBody. The message
  // needs its required fields set, since SerializeAsString checks for them.
  std::string Decode(const Message& m) {
    return Run("--decode=" + m.GetDescriptor()->full_name(), m.SerializeAsString());
  }

  std::string dir_;
};

std::string Text(const Message& m) {
  std::string text;
  google::protobuf::TextFormat::PrintToString(m, &text);
  return text;
}

// The message types a filled cirrola.MsgBody reaches, command bodies included.
void Reach(const Descriptor* type, std::set<const Descriptor*>* seen) {
  // Inserting before descending ends the recursion on types that contain themselves, and counts a
  // type once however many fields lead to it.
  if (!seen->insert(type).second) return;
  for (int i = 0; i < type->field_count(); ++i) {
    if (type->field(i)->message_type()) Reach(type->field(i)->message_type(), seen);
  }
  std::vector<const FieldDescriptor*> extensions;
  // Extensions are not among the fields of a type, so the pool is asked for them. Their
  // message_type is followed without a null test, which requires message-typed extensions such as
  // the command bodies.
  DescriptorPool::generated_pool()->FindAllExtensions(type, &extensions);
  for (const FieldDescriptor* ext : extensions) Reach(ext->message_type(), seen);
}

TEST_F(ProtocPeer, ReadsEveryMessageAsTheGeneratedClassesWroteIt) {
  cirrola::MsgBody body;
  FillAll(&body);
  ASSERT_TRUE(body.IsInitialized());
  const std::string decoded = Decode(body);
  EXPECT_EQ(decoded, Text(body));
  // Text format prints an extension as its full name in brackets. Finding one body from each
  // command file shows that the equality above was not reached with the bodies left out.
  EXPECT_NE(decoded.find("[cirrola.DiskUserInfoGetMsgReq_body]"), std::string::npos);
  EXPECT_NE(decoded.find("[cirrola.QuillProxyClientRsp_body]"), std::string::npos);

  std::set<const Descriptor*> reached;
  Reach(body.GetDescriptor(), &reached);
  int alone = 0;
  // Types the envelope does not reach are filled and decoded one by one, each with its own protoc
  // run.
  for (const Descriptor* type : AllMessages()) {
    if (reached.count(type)) continue;
    SCOPED_TRACE(type->full_name());
    std::unique_ptr<Message> m(MessageFactory::generated_factory()->GetPrototype(type)->New());
    FillAll(m.get());
    EXPECT_EQ(Decode(*m), Text(*m));
    ++alone;
  }
  // 144 is 28 + 99 + 17, the messages of the three files, so each one was covered either inside
  // the envelope or alone.
  EXPECT_EQ(reached.size() + alone, 144u);
}

TEST_F(ProtocPeer, ReadsAHandBuiltRequest) {
  cirrola::ReqMsgBody request;
  request.mutable_ext_req_head()->set_device_id("d");
  request.mutable_ext_req_head()->mutable_group_info()->set_op_user_type(cirrola::GroupInfo::GROUP);
  request.MutableExtension(cirrola::DiskUserInfoGetMsgReq_body)->set_auto_create_user(false);
  // Text output follows field numbers, not the order of the calls: file_list is set last here but
  // is printed before dst_ppdir_key.
  auto* move = request.MutableExtension(cirrola::DiskDirFileBatchMoveMsgReq_body);
  move->set_src_ppdir_key("a");
  move->set_src_pdir_key("b");
  move->set_dst_ppdir_key("c");
  // An explicitly set empty string still counts as present in proto2 and is printed, like the
  // false and the zero-valued GROUP above.
  move->set_dst_pdir_key("");
  move->add_file_list()->set_file_id("f1");
  move->add_file_list()->set_file_id("f2");
  request.MutableExtension(cirrola::QuillProxyClientReq_body)
      ->mutable_table40()->add_items()->set_uin(-7);
  EXPECT_EQ(Decode(request),
            "ext_req_head {\n"
            "  device_id: \"d\"\n"
            "  group_info {\n"
            "    op_user_type: GROUP\n"
            "  }\n"
            "}\n"
            "[cirrola.DiskUserInfoGetMsgReq_body] {\n"
            "  auto_create_user: false\n"
            "}\n"
            "[cirrola.DiskDirFileBatchMoveMsgReq_body] {\n"
            "  src_ppdir_key: \"a\"\n"
            "  src_pdir_key: \"b\"\n"
            "  file_list {\n"
            "    file_id: \"f1\"\n"
            "  }\n"
            "  file_list {\n"
            "    file_id: \"f2\"\n"
            "  }\n"
            "  dst_ppdir_key: \"c\"\n"
            "  dst_pdir_key: \"\"\n"
            "}\n"
            "[cirrola.QuillProxyClientReq_body] {\n"
            "  table40 {\n"
            "    items {\n"
            "      uin: -7\n"
            "    }\n"
            "  }\n"
            "}\n");
}

TEST_F(ProtocPeer, WritesWhatTheGeneratedClassesRead) {
  const std::string wire = Run("--encode=cirrola.RspMsgBody",
                               "[cirrola.DiskUserInfoGetMsgRsp_body] {\n"
                               "  uin: -2\n"
                               "  max_pic_high_of_note: 961\n"
                               "  terminal_info { max_linker_number: 4 }\n"
                               "}\n"
                               "[cirrola.DiskRecycleDirFileClearMsgRsp_body] {\n"
                               "  dir_list { dir_key: \"k\" retcode: -1 }\n"
                               "  file_list { file_id: \"f\" retcode: 0 retmsg: \"ok\" }\n"
                               "}\n"
                               "[cirrola.NxInfoRsp_body] {}\n");
  cirrola::RspMsgBody response;
  ASSERT_TRUE(response.ParseFromString(wire));
  // Zero unknown fields means that the parser recognised all three bodies as registered
  // extensions.
  EXPECT_EQ(response.unknown_fields().field_count(), 0);
  const auto& info = response.GetExtension(cirrola::DiskUserInfoGetMsgRsp_body);
  EXPECT_EQ(info.uin(), -2);
  EXPECT_EQ(info.max_pic_high_of_note(), 961);
  // The text above does not set this field, so 1024 is its declared default; the same holds for
  // max_task_number and its 2.
  EXPECT_EQ(info.max_pic_width_of_note(), 1024);
  EXPECT_EQ(info.terminal_info().max_linker_number(), 4u);
  EXPECT_EQ(info.terminal_info().max_task_number(), 2u);
  EXPECT_FALSE(info.has_vip_terminal_info());
  const auto& clear = response.GetExtension(cirrola::DiskRecycleDirFileClearMsgRsp_body);
  ASSERT_EQ(clear.dir_list_size(), 1);
  EXPECT_EQ(clear.dir_list(0).retcode(), -1);
  ASSERT_EQ(clear.file_list_size(), 1);
  EXPECT_EQ(clear.file_list(0).retmsg(), "ok");
  EXPECT_TRUE(response.HasExtension(cirrola::NxInfoRsp_body));
  EXPECT_TRUE(response.IsInitialized());

  const std::string head_wire =
      Run("--encode=cirrola.MsgHead", "type: RspMsg cmd: 2201 tplink_key: -1 can_accel: true\n");
  cirrola::MsgHead head;
  ASSERT_TRUE(head.ParseFromString(head_wire));
  EXPECT_EQ(head.type(), cirrola::MsgHead::RspMsg);
  EXPECT_EQ(head.cmd(), 2201u);
  EXPECT_EQ(head.tplink_key(), -1);
  EXPECT_TRUE(head.can_accel());
  // Both writers emit the fields in ascending number, so the bytes match exactly.
  EXPECT_EQ(head.SerializeAsString(), head_wire);
}

}  // namespace
}  // namespace corekit_proto_test
