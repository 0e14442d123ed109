// The schema's layout as protoc reads it: declaration order of the 704 messages,
// the envelopes' command fields, the enumerations and the defaults. Reads the
// descriptor set protoc writes for the schema file (full runtime, no lite classes).
#include <arpa/inet.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include "lite_schema_settings.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::FileDescriptorSet;
using google::protobuf::FileOptions;

// One row of the command table. id is the field number the command has in both envelopes, while
// req_pos and rsp_pos are places in declaration order counted from 1. The two flags say whether a
// required field can be reached from the request or the response body.
struct Command {
  int id, req_pos, rsp_pos;
  const char *req_field, *rsp_field, *req_type, *rsp_type;
  bool req_checked, rsp_checked;
};
// Stringizing the names lets the table be expanded here without the generated message classes. The
// trailing comma makes each row one element of the initializer list the table is included into,
// and the #undef afterwards frees the name for another expansion.
#define CIRROLA_COMMAND(id, rq, rs, rqf, rsf, RqT, RsT, rqc, rsc) \
  Command{id, rq, rs, #rqf, #rsf, #RqT, #RsT, rqc, rsc},
const std::vector<Command> kCommands = {
#include "command_table.inc"
};
#undef CIRROLA_COMMAND

// A row's index is part of the expectation: row i is compared with the i-th declared message, so
// rows may not be sorted or regrouped.
struct Message {
  const char* name;
  int fields, required;
};
#define CIRROLA_MESSAGE(Name, fields, required) Message{#Name, fields, required},
const std::vector<Message> kMessages = {
#include "message_order.inc"
};
#undef CIRROLA_MESSAGE

class SchemaLayout : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the descriptor set is read and built a single
  // time and every test works on the same descriptors. Binary mode keeps the serialized bytes free
  // of newline translation.
  static void SetUpTestSuite() {
    std::ifstream in(CIRROLA_LITE_DESC, std::ios::binary);
    ASSERT_TRUE(in) << CIRROLA_LITE_DESC;
    std::stringstream data;
    data << in.rdbuf();
    FileDescriptorSet set;
    ASSERT_TRUE(set.ParseFromString(data.str()));
    ASSERT_EQ(set.file_size(), 1);
    pool_ = new DescriptorPool;
    // BuildFile returns null when the definition has errors or an import the pool does not hold.
    // The descriptors belong to pool_, so file_ and everything reached from it stay valid only as
    // long as the pool does.
    file_ = pool_->BuildFile(set.file(0));
    ASSERT_NE(file_, nullptr);
  }
  // The pool looks up full names without a leading dot, so "MsgBody" is searched as
  // "cirrola.MsgBody". An unknown name gives null.
  static const Descriptor* Msg(const std::string& name) {
    return pool_->FindMessageTypeByName("cirrola." + name);
  }
  // Static because gtest makes a new fixture object for each test; these pointers are what the
  // tests share.
  static inline DescriptorPool* pool_ = nullptr;
  static inline const FileDescriptor* file_ = nullptr;
};

TEST_F(SchemaLayout, FileIsProto2LitePackageCirrola) {
  EXPECT_EQ(file_->name(), "cirrola_lite_message.proto");
  EXPECT_EQ(file_->package(), "cirrola");
  EXPECT_EQ(file_->syntax(), FileDescriptor::SYNTAX_PROTO2);
  // The lite option is plain data in the descriptor set. Lite classes carry no descriptors of
  // their own, which is why the layout is checked through a pool built with the full runtime.
  EXPECT_EQ(file_->options().optimize_for(), FileOptions::LITE_RUNTIME);
  EXPECT_EQ(file_->dependency_count(), 0);
}

TEST_F(SchemaLayout, SevenHundredFourMessagesInDeclarationOrder) {
  // Both sizes are asserted before the loop, since it indexes the table and the file with the same
  // i up to 703.
  ASSERT_EQ(kMessages.size(), 704u);
  ASSERT_EQ(file_->message_type_count(), 704);
  for (int i = 0; i < 704; ++i) {
    const Descriptor* d = file_->message_type(i);
    EXPECT_EQ(d->name(), kMessages[i].name) << i;
    EXPECT_EQ(d->field_count(), kMessages[i].fields) << d->name();
    int required = 0;
    for (int f = 0; f < d->field_count(); ++f) required += d->field(f)->is_required();
    EXPECT_EQ(required, kMessages[i].required) << d->name();
    EXPECT_EQ(d->nested_type_count(), 0) << d->name();
    EXPECT_EQ(d->extension_range_count(), 0) << d->name();
    EXPECT_EQ(d->oneof_decl_count(), 0) << d->name();
  }
}

TEST_F(SchemaLayout, FieldKindsAndNumbers) {
  int sint32 = 0;
  for (int i = 0; i < file_->message_type_count(); ++i) {
    const Descriptor* d = file_->message_type(i);
    // In the envelopes a field number is a command id, such as 254321, so the upper limit of 1001
    // applies to the other messages only.
    const bool envelope = d->name() == "ReqMsgBody" || d->name() == "RspMsgBody";
    for (int f = 0; f < d->field_count(); ++f) {
      const FieldDescriptor* field = d->field(f);
      SCOPED_TRACE(d->name() + "." + field->name());
      if (!envelope) { EXPECT_LE(field->number(), 1001); }
      // A proto2 repeated number is unpacked unless the schema asks for packing. Turning it on
      // would change the bytes written, from one key per element to one key and a length for the
      // whole list.
      EXPECT_FALSE(field->is_packed());
      EXPECT_NE(field->type(), FieldDescriptor::TYPE_GROUP);
      EXPECT_NE(field->type(), FieldDescriptor::TYPE_FIXED32);
      EXPECT_NE(field->type(), FieldDescriptor::TYPE_FIXED64);
      EXPECT_NE(field->type(), FieldDescriptor::TYPE_SFIXED32);
      EXPECT_NE(field->type(), FieldDescriptor::TYPE_SFIXED64);
      EXPECT_NE(field->type(), FieldDescriptor::TYPE_SINT64);
      // sint32 uses zigzag encoding, so exchanging it with int32 changes the bytes of the same
      // value. The count pins the schema to a single such field.
      sint32 += field->type() == FieldDescriptor::TYPE_SINT32;
    }
  }
  EXPECT_EQ(sint32, 1);
}

TEST_F(SchemaLayout, DefaultInstanceLinks) {
  // Singular message fields: 794 in 184 messages, 261 and 260 in the envelopes.
  int links = 0, classes = 0;
  // The totals include the envelopes: 794 less 261 and 260 leaves 273 singular message fields,
  // spread over the other 182 of the 184 messages. Repeated message fields are left out of the
  // count.
  for (int i = 0; i < file_->message_type_count(); ++i) {
    const Descriptor* d = file_->message_type(i);
    int here = 0;
    for (int f = 0; f < d->field_count(); ++f)
      here += !d->field(f)->is_repeated() && d->field(f)->type() == FieldDescriptor::TYPE_MESSAGE;
    links += here;
    classes += here > 0;
  }
  EXPECT_EQ(links, 794);
  EXPECT_EQ(classes, 184);
}

TEST_F(SchemaLayout, EnvelopesDeclareEveryCommandAtItsPosition) {
  const Descriptor* req = Msg("ReqMsgBody");
  const Descriptor* rsp = Msg("RspMsgBody");
  // The request envelope has one field more than there are commands, because ext_req_head takes
  // position 1. Its command positions therefore start at 2, while those of the response start at
  // 1.
  ASSERT_EQ(req->field_count(), 261);
  ASSERT_EQ(rsp->field_count(), 260);
  EXPECT_EQ(req->field(0)->name(), "ext_req_head");
  EXPECT_EQ(req->field(0)->number(), 1);
  EXPECT_EQ(req->field(0)->message_type()->name(), "ExtReqHead");
  ASSERT_EQ(kCommands.size(), 260u);
  for (const auto& c : kCommands) {
    SCOPED_TRACE(c.id);
    // Table positions count from 1 and descriptor indexes from 0. Command 2632, for example, is
    // ninth in the request and eighteenth in the response, so it is read from field(8) and
    // field(17).
    const FieldDescriptor* q = req->field(c.req_pos - 1);
    EXPECT_EQ(q->number(), c.id);
    EXPECT_EQ(q->name(), c.req_field);
    EXPECT_TRUE(q->is_optional());
    // Fatal, because message_type() is null for a field that is not a message and the next line
    // dereferences it.
    ASSERT_EQ(q->type(), FieldDescriptor::TYPE_MESSAGE);
    EXPECT_EQ(q->message_type()->name(), c.req_type);
    const FieldDescriptor* s = rsp->field(c.rsp_pos - 1);
    EXPECT_EQ(s->number(), c.id);
    EXPECT_EQ(s->name(), c.rsp_field);
    EXPECT_TRUE(s->is_optional());
    ASSERT_EQ(s->type(), FieldDescriptor::TYPE_MESSAGE);
    EXPECT_EQ(s->message_type()->name(), c.rsp_type);
  }
  const Descriptor* body = Msg("MsgBody");
  ASSERT_EQ(body->field_count(), 2);
  EXPECT_EQ(body->field(0)->name(), "reqmsg_body");
  EXPECT_EQ(body->field(1)->name(), "rspmsg_body");
}

// Checks by literal numbers, apart from the command table, that the two envelopes are not declared
// in the same order. One order cannot be derived from the other, which is why each table row
// carries two positions.
TEST_F(SchemaLayout, WhereTheTwoEnvelopeOrdersPart) {
  // Gives the declaration position counted from 1, or 0 when no field has the number.
  auto position = [](const Descriptor* d, int id) {
    for (int i = 0; i < d->field_count(); ++i)
      if (d->field(i)->number() == id) return i + 1;
    return 0;
  };
  const Descriptor* req = Msg("ReqMsgBody");
  const Descriptor* rsp = Msg("RspMsgBody");
  EXPECT_EQ(position(req, 2632), 9);
  EXPECT_EQ(position(req, 2611), 8);
  EXPECT_EQ(position(rsp, 2632), 18);
  EXPECT_EQ(position(rsp, 2624), 17);
  EXPECT_LT(position(req, 26113), position(req, 26102));
  EXPECT_LT(position(rsp, 26102), position(rsp, 26113));
  // Numbers are collected in declaration order, so comparing the vectors checks membership and
  // order together: 17005 comes last in the request but third in the response.
  std::vector<int> req_acts, rsp_acts;
  for (int i = 0; i < req->field_count(); ++i)
    if (req->field(i)->number() >= 17001 && req->field(i)->number() <= 17011)
      req_acts.push_back(req->field(i)->number());
  for (int i = 0; i < rsp->field_count(); ++i)
    if (rsp->field(i)->number() >= 17001 && rsp->field(i)->number() <= 17011)
      rsp_acts.push_back(rsp->field(i)->number());
  EXPECT_EQ(req_acts, (std::vector<int>{17001, 17010, 17011, 17003, 17005}));
  EXPECT_EQ(rsp_acts, (std::vector<int>{17001, 17010, 17005, 17011, 17003}));
  EXPECT_LT(position(req, 253001), position(req, 252223));
  EXPECT_LT(position(rsp, 252223), position(rsp, 253001));
}

// Whether a type has a required field anywhere beneath it.
bool HasRequiredBelow(const Descriptor* d, std::set<const Descriptor*>& seen) {
  // A type met before ends the search on this path, which stops recursion in types that contain
  // themselves. Returning false loses nothing: the type was either searched without a find or is
  // still being searched by an outer call, which will report its own result.
  if (!seen.insert(d).second) return false;
  for (int f = 0; f < d->field_count(); ++f) {
    const FieldDescriptor* field = d->field(f);
    if (field->is_required()) return true;
    // Repeated message fields are followed too, since a required field missing from one item makes
    // the whole message incomplete.
    if (field->type() == FieldDescriptor::TYPE_MESSAGE && HasRequiredBelow(field->message_type(), seen))
      return true;
  }
  return false;
}

TEST_F(SchemaLayout, EnvelopesConsultExactlyTheBodiesWithRequiredFieldsBelow) {
  for (const auto& c : kCommands) {
    SCOPED_TRACE(c.id);
    // Each search needs its own empty set. With a shared one, a type visited for an earlier
    // command would return false at once, even if it has required fields.
    std::set<const Descriptor*> a, b;
    EXPECT_EQ(HasRequiredBelow(Msg(c.req_type), a), c.req_checked);
    EXPECT_EQ(HasRequiredBelow(Msg(c.rsp_type), b), c.rsp_checked);
  }
  std::set<const Descriptor*> head;
  EXPECT_FALSE(HasRequiredBelow(Msg("ExtReqHead"), head));
}

// Maps each enumeration to its set of numbers. Top-level ones keep their name and nested ones
// become Message_Enum, as in MsgHead_Type, so equal names in different messages stay apart. One
// level is enough because the messages declare no nested messages.
std::map<std::string, std::set<int>> EnumValues(const FileDescriptor* file) {
  std::map<std::string, std::set<int>> out;
  auto add = [&out](const EnumDescriptor* e, const std::string& name) {
    for (int v = 0; v < e->value_count(); ++v) out[name].insert(e->value(v)->number());
  };
  for (int i = 0; i < file->enum_type_count(); ++i) add(file->enum_type(i), file->enum_type(i)->name());
  for (int i = 0; i < file->message_type_count(); ++i) {
    const Descriptor* d = file->message_type(i);
    for (int e = 0; e < d->enum_type_count(); ++e)
      add(d->enum_type(e), d->name() + "_" + d->enum_type(e)->name());
  }
  return out;
}

TEST_F(SchemaLayout, ThirtyThreeEnumerationsNoneNegative) {
  const auto values = EnumValues(file_);
  EXPECT_EQ(values.size(), 33u);
  EXPECT_EQ(values.at("MsgHead_Type"), (std::set<int>{1, 2}));
  EXPECT_EQ(values.at("GroupInfo_OP_USER_TYPE"), (std::set<int>{0, 1}));
  EXPECT_EQ(values.at("TokenInfo_TOKEN_TYPE"), (std::set<int>{0, 1}));
  EXPECT_EQ(values.at("TranscodeStatus"), (std::set<int>{0, 1, 10, 11, 19, 20, 21, 29, 30, 39}));
  // A set is ordered, so its first element is the smallest number. It cannot be empty, because
  // EnumValues creates an entry only while inserting a value.
  for (const auto& [name, set] : values) EXPECT_GE(*set.begin(), 0) << name;
}

TEST_F(SchemaLayout, FourteenEnumerationFieldsWithTheirDefaults) {
  struct Row {
    const char* message;
    const char* field;
    const char* type;
    int number;
    bool required;
    // The number protobuf reports for an unset field: the explicit default, or else the first
    // value declared in the enumeration. MsgHead.type could not report 0, since its enumeration
    // holds only 1 and 2.
    int default_value;
  };
  const std::vector<Row> rows = {
      {"GroupInfo", "op_user_type", "OP_USER_TYPE", 20, false, 1},
      {"MsgHead", "type", "Type", 3, false, 1},
      {"ItemBasicInfo", "note_type", "NoteType", 3, true, 0},
      {"NoteAddMsgReq", "note_type", "NoteType", 1, true, 0},
      {"NoteAddMsgRsp", "note_type", "NoteType", 7, false, 0},
      {"NoteModifyMsgReq", "note_type", "NoteType", 2, true, 0},
      {"ProjectInfo", "project_status", "ProjectStatus", 20, false, 0},
      {"SearchMsgReq", "search_type", "SearchType", 2, false, 0},
      {"SearchMsgReq", "sort_field", "SortField", 3, false, 0},
      {"SearchMsgReq", "sort_type", "SortType", 4, false, 0},
      {"TokenInfo", "token_type", "TOKEN_TYPE", 10, false, 0},
      {"StowVideoPlayInfo", "transcode_status", "TranscodeStatus", 2, false, 0},
      {"CheckVerifyCodeMsgReq", "verify_way", "VerifyWay", 10, false, 1},
      {"GetVerifyCodeMsgReq", "verify_way", "VerifyWay", 10, false, 1},
  };
  // Counting the enum fields of the whole schema makes the table complete as well as correct: a
  // fifteenth field without a row fails here, although the loop below would not notice it.
  int enum_fields = 0;
  for (int i = 0; i < file_->message_type_count(); ++i)
    for (int f = 0; f < file_->message_type(i)->field_count(); ++f)
      enum_fields += file_->message_type(i)->field(f)->type() == FieldDescriptor::TYPE_ENUM;
  EXPECT_EQ(enum_fields, static_cast<int>(rows.size()));
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.message) + "." + r.field);
    const FieldDescriptor* f = Msg(r.message)->FindFieldByName(r.field);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->type(), FieldDescriptor::TYPE_ENUM);
    EXPECT_EQ(f->enum_type()->name(), r.type);
    EXPECT_EQ(f->number(), r.number);
    EXPECT_EQ(f->is_required(), r.required);
    EXPECT_EQ(f->default_value_enum()->number(), r.default_value);
  }
}

TEST_F(SchemaLayout, OneTextDefaultAPrivateAddressOfOurs) {
  std::vector<std::string> with_default;
  for (int i = 0; i < file_->message_type_count(); ++i) {
    const Descriptor* d = file_->message_type(i);
    for (int f = 0; f < d->field_count(); ++f) {
      const FieldDescriptor* field = d->field(f);
      // has_default_value() is true only for a default written in the schema, not for the implicit
      // empty string. CPPTYPE_STRING covers both string and bytes fields.
      if (field->cpp_type() == FieldDescriptor::CPPTYPE_STRING && field->has_default_value())
        with_default.push_back(d->name() + "." + field->name());
    }
  }
  EXPECT_EQ(with_default, (std::vector<std::string>{"ShareDirFileUploadMsgRsp.inside_upload_ip"}));
  const FieldDescriptor* ip = Msg("ShareDirFileUploadMsgRsp")->FindFieldByName("inside_upload_ip");
  ASSERT_NE(ip, nullptr);
  EXPECT_EQ(ip->number(), 11);
  EXPECT_EQ(ip->default_value_string(), cirrola::kInsideUploadIpDefault);
  in_addr addr{};
  ASSERT_EQ(inet_pton(AF_INET, ip->default_value_string().c_str(), &addr), 1);
  // inet_pton stores the address in network order. After ntohl the first octet is the highest byte
  // on any host, so the shifts below compare leading octets.
  const uint32_t a = ntohl(addr.s_addr);
  // The three private IPv4 ranges. Shifting by 20 keeps twelve bits: 172 is 0xAC and a second
  // octet from 16 to 31 has 1 as its upper half, which gives 0xAC1. 0xC0A8 is 192 followed by 168.
  EXPECT_TRUE((a >> 24) == 10 || (a >> 20) == 0xAC1 || (a >> 16) == 0xC0A8) << ip->default_value_string();
}

// The binary format carries numbers, not names, so a corrected spelling would leave the bytes
// alone but rename the generated accessors, such as mutable_language_ifo.
TEST_F(SchemaLayout, FieldNamesKeepTheirSpelling) {
  const std::vector<std::pair<const char*, const char*>> names = {
      {"ExtReqHead", "language_ifo"},     {"DirExtInfo", "ower_info"},
      {"FileExtInfo", "ower_info"},        {"ArticleMsg", "note_artcile_url"},
      {"ShareDirFileUploadMsgRsp", "inside_upload_ip"},
  };
  for (const auto& [message, field] : names)
    EXPECT_NE(Msg(message)->FindFieldByName(field), nullptr) << message << "." << field;
}

}  // namespace
