// Every command id places its body at the right field of both envelopes.
#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "cirrola_lite_message.pb.h"
#include "wire_bytes.h"

namespace cirrola {
namespace {

using google::protobuf::MessageLite;
using testing::Key;
using testing::ToHex;
using testing::Wire;

// One row of the table. The function pointers let a single loop drive fields of many different
// types through MessageLite; they are filled from lambdas without captures, which convert to plain
// pointers.
struct Command {
  // Field number of the body, the same in the request and the response envelope.
  int id;
  // Places in the order of declaration, counted from 1, not field numbers. Requests use 2 to 261
  // and responses 1 to 260.
  int req_pos;
  int rsp_pos;
  const char* req_field;
  const char* rsp_field;
  const char* req_type;
  const char* rsp_type;
  bool req_checked;  // ReqMsgBody consults the body's IsInitialized
  bool rsp_checked;  // RspMsgBody consults the body's IsInitialized
  MessageLite* (*mutable_req)(ReqMsgBody&);
  bool (*has_req)(const ReqMsgBody&);
  const MessageLite* (*get_req)(const ReqMsgBody&);
  // The shared default instance, compared by address to show that reading an absent body creates
  // no object.
  const MessageLite* (*req_default)();
  MessageLite* (*mutable_rsp)(RspMsgBody&);
  bool (*has_rsp)(const RspMsgBody&);
  const MessageLite* (*get_rsp)(const RspMsgBody&);
  const MessageLite* (*rsp_default)();
};

// The accessors are named after the fields and return the body types; a wrong
// name or type fails to compile.
#define CIRROLA_COMMAND(id, rq, rs, rqf, rsf, RqT, RsT, rqc, rsc)                        \
  Command{id, rq, rs, #rqf, #rsf, #RqT, #RsT, rqc, rsc,                                  \
          [](ReqMsgBody& m) -> MessageLite* {                                            \
            static_assert(std::is_same_v<decltype(m.mutable_##rqf()), RqT*>);           \
            return m.mutable_##rqf();                                                    \
          },                                                                             \
          [](const ReqMsgBody& m) { return m.has_##rqf(); },                             \
          [](const ReqMsgBody& m) -> const MessageLite* { return &m.rqf(); },            \
          []() -> const MessageLite* { return &RqT::default_instance(); },               \
          [](RspMsgBody& m) -> MessageLite* {                                            \
            static_assert(std::is_same_v<decltype(m.mutable_##rsf()), RsT*>);           \
            return m.mutable_##rsf();                                                    \
          },                                                                             \
          [](const RspMsgBody& m) { return m.has_##rsf(); },                             \
          [](const RspMsgBody& m) -> const MessageLite* { return &m.rsf(); },            \
          []() -> const MessageLite* { return &RsT::default_instance(); }},

// Built on the first call and kept for the rest of the run. The included rows expand through
// CIRROLA_COMMAND inside the braces, so the macro must stay defined until after this function.
const std::vector<Command>& Commands() {
  static const std::vector<Command> table = {
#include "command_table.inc"
  };
  return table;
}
#undef CIRROLA_COMMAND

std::string Lower(std::string s) {
  // The cast matters because std::tolower is undefined for negative char values other than EOF.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(CommandTable, HasTwoHundredSixtyDistinctIdsFrom2201To254321) {
  const auto& table = Commands();
  ASSERT_EQ(table.size(), 260u);
  // The set drops duplicates and sorts, so a repeated id shows as a size below 260 and the two
  // ends are the lowest and highest id.
  std::set<int> ids;
  for (const auto& c : table) ids.insert(c.id);
  EXPECT_EQ(ids.size(), 260u);
  EXPECT_EQ(*ids.begin(), 2201);
  EXPECT_EQ(*ids.rbegin(), 254321);
}

TEST(CommandTable, DeclarationPositionsCoverBothEnvelopes) {
  std::vector<int> req, rsp;
  int shifted = 0;
  for (const auto& c : Commands()) {
    req.push_back(c.req_pos);
    rsp.push_back(c.rsp_pos);
    // True where both envelopes list the command at the same place, for example request 2 and
    // response 1, as the request has one field more in front.
    if (c.rsp_pos == c.req_pos - 1) ++shifted;
  }
  // After sorting, each list must be an unbroken run, so a gap or a duplicate shows at the index
  // where it starts. The loop bound relies on the table having 260 rows and must change with it.
  std::sort(req.begin(), req.end());
  std::sort(rsp.begin(), rsp.end());
  for (int i = 0; i < 260; ++i) {
    EXPECT_EQ(req[i], i + 2);  // position 1 is ext_req_head
    EXPECT_EQ(rsp[i], i + 1);
  }
  // All but the commands at the four places where the orders part.
  EXPECT_EQ(shifted, 245);
}

TEST(CommandTable, FieldNamesFollowTheTypeNamesExceptFifteen) {
  int exceptions = 0;
  for (const auto& c : Commands()) {
    // For example, CloudPlayApplyMsgRsp becomes cloudplayapplymsgrsp_body. A row is plain only if
    // both its names follow this pattern; the field cirrolateamcloudplayapplymsgrsp_body has the
    // same type and so does not.
    const bool plain = Lower(c.req_type) + "_body" == c.req_field &&
                       Lower(c.rsp_type) + "_body" == c.rsp_field;
    if (!plain) {
      ++exceptions;
      // Team-space ids carry the disk types under their own names; 26127 keeps an
      // older name. On each row the response name is the request name with rsp.
      std::string expected_rsp = c.req_field;
      // Searches from the end, so an earlier "req" in the name is left alone. A request name
      // without "req_body" would make replace throw.
      expected_rsp.replace(expected_rsp.rfind("req_body"), 8, "rsp_body");
      EXPECT_EQ(expected_rsp, c.rsp_field) << c.id;
      EXPECT_TRUE(c.id == 26127 || c.id == 253001 || (c.id >= 252222 && c.id <= 252710)) << c.id;
      // rfind with position 0 can match only at the start, so this is a prefix test.
      if (c.id != 26127) { EXPECT_EQ(std::string(c.req_field).rfind("cirrolateam", 0), 0u) << c.id; }
    }
  }
  EXPECT_EQ(exceptions, 15);
}

TEST(CommandTable, RequiredCheckListsHaveFiftyAndFortySevenBodies) {
  int req = 0, rsp = 0;
  for (const auto& c : Commands()) {
    // The flags add as 0 or 1, which counts the rows that have them set.
    req += c.req_checked;
    rsp += c.rsp_checked;
  }
  EXPECT_EQ(req, 50);
  EXPECT_EQ(rsp, 47);
}

// Takes each body through absent, created empty, cleared and parsed, each time with a new
// envelope, so no row sees what another left behind.
TEST(CommandTable, EachRequestBodySitsUnderItsId) {
  for (const auto& c : Commands()) {
    SCOPED_TRACE(c.req_field);
    ReqMsgBody envelope;
    EXPECT_FALSE(c.has_req(envelope));
    // Reading an absent body gives the default instance of its type and creates nothing.
    EXPECT_EQ(c.get_req(envelope), c.req_default());
    // Still nothing to write after the read above, so the getter did not mark the field present.
    EXPECT_EQ(envelope.ByteSizeLong(), 0u);

    MessageLite* body = c.mutable_req(envelope);
    EXPECT_TRUE(c.has_req(envelope));
    EXPECT_EQ(body->GetTypeName(), std::string("cirrola.") + c.req_type);
    const std::string key = Key(c.id, 2);
    // The key is id * 8 + 2 as a varint. The lowest id, 2201, gives 17610 and the highest, 254321,
    // gives 2034570; both lie between 2^14 and 2^21, so three bytes hold every key.
    ASSERT_EQ(key.size(), 3u);
    // Key and a zero length: an empty body that is present still takes four bytes.
    EXPECT_EQ(ToHex(Wire(envelope)), ToHex(key + std::string(1, '\0')));
    // An empty body is complete unless its type has required fields of its own;
    // a body that is never consulted must always be complete.
    EXPECT_EQ(envelope.IsInitialized(), body->IsInitialized());
    // Ties the table's flag to the type: a row marked as unchecked must not hide required fields
    // that the envelope would miss.
    if (!c.req_checked) { EXPECT_TRUE(body->IsInitialized()); }
    // One level further out, a missing required field in the body must still show.
    MsgBody outer;
    outer.mutable_reqmsg_body()->CopyFrom(envelope);
    EXPECT_EQ(outer.IsInitialized(), body->IsInitialized());

    // Cleared, the body is kept but no longer present or consulted.
    envelope.Clear();
    EXPECT_FALSE(c.has_req(envelope));
    EXPECT_TRUE(envelope.IsInitialized());
    EXPECT_EQ(Wire(envelope), "");
    // The same address means that the object is reused, not allocated again.
    EXPECT_EQ(c.mutable_req(envelope), body);

    // The peer's bytes land in the same field.
    ReqMsgBody parsed;
    // Parsed as partial because an empty body may lack required fields, which would make the
    // ordinary parse fail.
    ASSERT_TRUE(parsed.ParsePartialFromString(key + std::string(1, '\0')));
    EXPECT_TRUE(c.has_req(parsed));
    // Had the id been unknown to the envelope, the bytes would have been kept here instead.
    EXPECT_TRUE(parsed.unknown_fields().empty());
  }
}

// The request steps on the other envelope. Both directions use the same key for an id, so only the
// envelope around a body tells a request from a response.
TEST(CommandTable, EachResponseBodySitsUnderItsId) {
  for (const auto& c : Commands()) {
    SCOPED_TRACE(c.rsp_field);
    RspMsgBody envelope;
    EXPECT_FALSE(c.has_rsp(envelope));
    EXPECT_EQ(c.get_rsp(envelope), c.rsp_default());

    MessageLite* body = c.mutable_rsp(envelope);
    EXPECT_TRUE(c.has_rsp(envelope));
    EXPECT_EQ(body->GetTypeName(), std::string("cirrola.") + c.rsp_type);
    const std::string key = Key(c.id, 2);
    EXPECT_EQ(ToHex(Wire(envelope)), ToHex(key + std::string(1, '\0')));
    EXPECT_EQ(envelope.IsInitialized(), body->IsInitialized());
    // The response flags are a list of their own, so they are tied to the types separately.
    if (!c.rsp_checked) { EXPECT_TRUE(body->IsInitialized()); }
    MsgBody outer;
    outer.mutable_rspmsg_body()->CopyFrom(envelope);
    EXPECT_EQ(outer.IsInitialized(), body->IsInitialized());

    envelope.Clear();
    EXPECT_FALSE(c.has_rsp(envelope));
    EXPECT_TRUE(envelope.IsInitialized());
    EXPECT_EQ(c.mutable_rsp(envelope), body);

    RspMsgBody parsed;
    ASSERT_TRUE(parsed.ParsePartialFromString(key + std::string(1, '\0')));
    EXPECT_TRUE(c.has_rsp(parsed));
    EXPECT_TRUE(parsed.unknown_fields().empty());
  }
}

TEST(CommandTable, EveryBodyPresentIsWrittenInAscendingIdOrder) {
  ReqMsgBody req;
  RspMsgBody rsp;
  // Field 1 exists only in the request, so only the expected request bytes start with its key and
  // a zero length.
  req.mutable_ext_req_head();
  for (const auto& c : Commands()) {
    c.mutable_req(req);
    c.mutable_rsp(rsp);
  }
  std::vector<int> ids;
  for (const auto& c : Commands()) ids.push_back(c.id);
  // The expected bytes follow field numbers, whatever the order of the table's rows.
  std::sort(ids.begin(), ids.end());
  std::string expected_req = Key(1, 2) + std::string(1, '\0');
  std::string expected_rsp;
  for (int id : ids) {
    expected_req += Key(id, 2) + std::string(1, '\0');
    expected_rsp += Key(id, 2) + std::string(1, '\0');
  }
  EXPECT_EQ(ToHex(Wire(req)), ToHex(expected_req));
  EXPECT_EQ(ToHex(Wire(rsp)), ToHex(expected_rsp));
  // Two bytes for the empty head and four for each empty body, 1042 in all.
  EXPECT_EQ(req.ByteSizeLong(), 2u + 260u * 4u);
}

TEST(CommandTable, IdsOutsideTheTableStayUnknownInBothEnvelopes) {
  // Field 1 is only the request's: a response keeps it as unknown bytes and
  // writes it after all command bodies.
  const std::string input = Key(1, 2) + std::string(1, '\0') + Key(2201, 2) + std::string(1, '\0') +
                            Key(2202, 2) + std::string(1, '\0');
  RspMsgBody rsp;
  ASSERT_TRUE(rsp.ParsePartialFromString(input));
  EXPECT_TRUE(rsp.has_diskuserinfogetmsgrsp_body());
  // The input order 1, 2201, 2202 comes out as 2201, 1, 2202: the known field first, then the
  // unknown ones in the order they arrived.
  EXPECT_EQ(ToHex(Wire(rsp)), ToHex(Key(2201, 2) + std::string(1, '\0') + Key(1, 2) +
                                    std::string(1, '\0') + Key(2202, 2) + std::string(1, '\0')));
  ReqMsgBody req;
  ASSERT_TRUE(req.ParsePartialFromString(input));
  EXPECT_TRUE(req.has_ext_req_head());
  // The request knows fields 1 and 2201, so only 2202 is left over.
  EXPECT_EQ(ToHex(req.unknown_fields()), ToHex(Key(2202, 2) + std::string(1, '\0')));
}

TEST(CommandTable, SharedBodyTypesAreToldApartOnlyByTheId) {
  ReqMsgBody req;
  // Both fields get the same content, so their encodings may differ only in the key.
  req.mutable_diskdirfileinfolistmsgreq_body()->set_count(7);
  req.mutable_cirrolateamdirfileinfolistmsgreq_body()->set_count(7);
  const std::string wire = Wire(req);
  // The key of id 2222: 2222 * 8 + 2 is 17778, written as a three-byte varint.
  EXPECT_EQ(wire.substr(0, 3), testing::Hex("F2 8A 01"));
  // The two fields are equally long, so the second starts at half the size. This takes the rest of
  // the first half, after its key.
  const std::string payload_len_and_body = wire.substr(3, wire.size() / 2 - 3);
  // The key of id 252222, whose value is 2017778. The lower id is written first although both hold
  // the same type.
  EXPECT_EQ(wire.substr(wire.size() / 2, 3), testing::Hex("F2 93 7B"));
  EXPECT_EQ(wire.substr(wire.size() / 2 + 3), payload_len_and_body);

  RspMsgBody rsp;
  rsp.mutable_cloudplayapplymsgrsp_body()->set_hd_video_exists(true);
  // The team-space field of the same type is a field of its own.
  EXPECT_FALSE(rsp.has_cirrolateamcloudplayapplymsgrsp_body());
  // The same address as the default instance shows that the value set above did not reach this
  // field.
  EXPECT_EQ(&rsp.cirrolateamcloudplayapplymsgrsp_body(), &CloudPlayApplyMsgRsp::default_instance());
}

}  // namespace
}  // namespace cirrola
