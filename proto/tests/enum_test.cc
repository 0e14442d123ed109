// Enumeration validity and the handling of values outside an enumeration.
#include <climits>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cirrola_lite_message.pb.h"
#include "wire_bytes.h"

namespace cirrola {
namespace {

using testing::Hex;
using testing::ToHex;
using testing::Wire;

// Pins which numbers each enumeration accepts and what the parser does with the others. A table
// pairs generated validity functions with the full sets of accepted values, and one test compares
// the two over a span of integers. A second table feeds raw bytes to messages and checks both the
// fields read and the bytes written back, each row carrying its own check because the message
// types differ. The last test joins this with required fields, where a value that is not accepted
// leaves the field missing.
std::set<int> Range(int from, int to, std::set<int> more = {}) {
  // Both ends are included, and more is a by-value copy that collects the result: Range(0, 4,
  // {99}) gives 0, 1, 2, 3, 4 and 99.
  for (int v = from; v <= to; ++v) more.insert(v);
  return more;
}

struct EnumCase {
  const char* name;
  // The generated validity function, which takes a plain int so that numbers outside the
  // enumeration can be asked about.
  bool (*is_valid)(int);
  // Must be complete: a value that is accepted but not listed fails the test just as a listed one
  // that is refused.
  std::set<int> valid;
};

const std::vector<EnumCase>& Enums() {
  // Sets with several runs are nested, each inner Range being the starting set of the outer one,
  // so Range(10, 16, Range(20, 23)) holds 10 to 16 and 20 to 23.
  static const std::vector<EnumCase> all = {
      // The ten enumerations that fields use.
      {"GroupInfo_OP_USER_TYPE", GroupInfo_OP_USER_TYPE_IsValid, {0, 1}},
      {"MsgHead_Type", MsgHead_Type_IsValid, {1, 2}},
      {"NoteType", NoteType_IsValid, Range(0, 7)},
      {"ProjectStatus", ProjectStatus_IsValid, {0, 1, 10}},
      {"SearchType", SearchType_IsValid, Range(0, 5)},
      {"SortField", SortField_IsValid, {0, 1}},
      {"SortType", SortType_IsValid, {0, 1}},
      {"TokenInfo_TOKEN_TYPE", TokenInfo_TOKEN_TYPE_IsValid, {0, 1}},
      {"TranscodeStatus", TranscodeStatus_IsValid, {0, 1, 10, 11, 19, 20, 21, 29, 30, 39}},
      {"VerifyWay", VerifyWay_IsValid, {1, 2}},
      // The declared ones no field uses.
      {"SpareEnum01", SpareEnum01_IsValid, Range(1, 3)},
      {"SpareEnum02", SpareEnum02_IsValid, Range(0, 4, {99})},
      {"SpareEnum03", SpareEnum03_IsValid, Range(1, 3)},
      {"SpareEnum04", SpareEnum04_IsValid, {8, 9, 10, 20, 30, 40, 60, 70, 1000, 1010}},
      {"SpareEnum05", SpareEnum05_IsValid, {1, 2}},
      {"SpareEnum06", SpareEnum06_IsValid, Range(1, 6)},
      {"SpareEnum07", SpareEnum07_IsValid, Range(1, 5, {24})},
      {"SpareEnum08", SpareEnum08_IsValid, {1, 2}},
      {"SpareEnum09", SpareEnum09_IsValid, Range(1, 3)},
      {"SpareEnum10", SpareEnum10_IsValid, {10, 20, 30}},
      {"SpareEnum11", SpareEnum11_IsValid, Range(1, 5)},
      {"SpareEnum12", SpareEnum12_IsValid, Range(1, 4)},
      {"SpareEnum13", SpareEnum13_IsValid, {1}},
      {"SpareEnum14", SpareEnum14_IsValid, Range(0, 4)},
      {"SpareEnum15", SpareEnum15_IsValid, {10, 20, 30, 40, 50}},
      {"SpareEnum16", SpareEnum16_IsValid, Range(1, 3)},
      {"SpareEnum17", SpareEnum17_IsValid, Range(1, 3)},
      {"SpareEnum18", SpareEnum18_IsValid,
       Range(10, 16, Range(20, 23, Range(30, 32, Range(40, 44, Range(49, 53, Range(60, 64, {999})))))) },
      {"SpareEnum19", SpareEnum19_IsValid, Range(1, 3)},
      {"SpareEnum20", SpareEnum20_IsValid, {0, 1}},
      {"SpareEnum21", SpareEnum21_IsValid, Range(1, 3)},
      {"SpareEnum22", SpareEnum22_IsValid, {1, 3}},
      {"LanguageId", LanguageId_IsValid, {1033, 2052}},
  };
  return all;
}

TEST(Enumerations, ThirtyThreeEachAcceptingExactlyItsValues) {
  // Catches an entry dropped from the table, which the loop alone would not notice.
  ASSERT_EQ(Enums().size(), 33u);
  for (const auto& e : Enums()) {
    SCOPED_TRACE(e.name);
    // Compares in both directions, so gaps inside a set are tested as well as its ends. The span
    // must reach past the largest listed value, now 2052; a larger one needs a wider span.
    for (int v = -1100; v <= 2100; ++v) EXPECT_EQ(e.is_valid(v), e.valid.count(v) == 1) << v;
    EXPECT_FALSE(e.is_valid(INT_MIN));
    EXPECT_FALSE(e.is_valid(INT_MAX));
  }
}

TEST(Enumerations, NamedValues) {
  EXPECT_EQ(MsgHead::ReqMsg, 1);
  EXPECT_EQ(MsgHead::RspMsg, 2);
  // Zero is GROUP, while an absent op_user_type reads as USER, so the default is not the zero
  // value here.
  EXPECT_EQ(GroupInfo::GROUP, 0);
  EXPECT_EQ(GroupInfo::USER, 1);
  EXPECT_EQ(TokenInfo::MIMO_TOKEN, 0);
  EXPECT_EQ(TokenInfo::TK_TOKEN, 1);
}

// A value outside its enumeration leaves the field as it was and travels on as
// an unknown field, written after the known fields.
TEST(Enumerations, ValuesOutsideTheSetAreDivertedToUnknownFields) {
  struct Row {
    const char* what;
    const char* input;
    // The expected bytes after reading input and writing it again; they differ from input when a
    // known field came after the diverted one.
    const char* rewritten;
    // Receives input and rewritten already turned into raw bytes. It returns void, which the
    // ASSERT macros inside need; a failed one ends that row only.
    std::function<void(const std::string&, const std::string&)> check;
  };
  // The first byte of a pair is the key, field number * 8 + wire type: 18 is field 3 as a varint,
  // 50 is field 10, and A0 01 is 160, field 20.
  const std::vector<Row> rows = {
      {"MsgHead.type 3", "18 03", "18 03",
       [](const std::string& in, const std::string& out) {
         MsgHead m;
         ASSERT_TRUE(m.ParseFromString(in));
         EXPECT_FALSE(m.has_type());
         // The getter falls back to the default, so the refused 3 can be seen only in the bytes
         // written back.
         EXPECT_EQ(m.type(), MsgHead::ReqMsg);
         EXPECT_EQ(ToHex(Wire(m)), ToHex(out));
       }},
      {"MsgHead.type 0 after uin", "18 00 08 05", "08 05 18 00",
       [](const std::string& in, const std::string& out) {
         MsgHead m;
         ASSERT_TRUE(m.ParseFromString(in));
         EXPECT_FALSE(m.has_type());
         // Parsing goes on after the refused value, and uin, though second in the input, is
         // written first.
         EXPECT_EQ(m.uin(), 5);
         EXPECT_EQ(ToHex(Wire(m)), ToHex(out));
       }},
      {"MsgHead.type stays at an earlier valid value", "18 02 18 05", "18 02 18 05",
       [](const std::string& in, const std::string& out) {
         MsgHead m;
         ASSERT_TRUE(m.ParseFromString(in));
         EXPECT_TRUE(m.has_type());
         // The usual rule that the last value wins does not hold for a refused one: 2 stays in the
         // field and 5 is kept beside it.
         EXPECT_EQ(m.type(), MsgHead::RspMsg);
         EXPECT_EQ(ToHex(Wire(m)), ToHex(out));
       }},
      {"CheckVerifyCodeMsgReq.verify_way 3", "08 01 50 03 A2 01 01 61", "08 01 A2 01 01 61 50 03",
       [](const std::string& in, const std::string& out) {
         CheckVerifyCodeMsgReq m;
         ASSERT_TRUE(m.ParseFromString(in));
         EXPECT_EQ(m.business_id(), 1u);
         // verify_id is field 20 and still comes before the diverted field 10 in the output, as
         // unknown fields are not sorted in among the known ones.
         EXPECT_EQ(m.verify_id(), "a");
         EXPECT_FALSE(m.has_verify_way());
         EXPECT_EQ(m.verify_way(), VERIFY_WAY_1);
         EXPECT_EQ(ToHex(Wire(m)), ToHex(out));
       }},
      {"GetVerifyCodeMsgReq.verify_way 3 and 2", "50 03", "50 03",
       [](const std::string& in, const std::string& out) {
         GetVerifyCodeMsgReq m;
         ASSERT_TRUE(m.ParseFromString(in));
         EXPECT_FALSE(m.has_verify_way());
         EXPECT_EQ(m.verify_way(), VERIFY_WAY_1);
         EXPECT_EQ(ToHex(Wire(m)), ToHex(out));
         // The contrast to the refused 3: the same key with a listed value fills the field.
         GetVerifyCodeMsgReq two;
         ASSERT_TRUE(two.ParseFromString(Hex("50 02")));
         EXPECT_EQ(two.verify_way(), VERIFY_WAY_2);
       }},
      {"SearchMsgReq.sort_type 2", "20 02 0A 01 71", "0A 01 71 20 02",
       [](const std::string& in, const std::string& out) {
         SearchMsgReq m;
         ASSERT_TRUE(m.ParseFromString(in));
         EXPECT_EQ(m.query_word(), "q");
         EXPECT_FALSE(m.has_sort_type());
         EXPECT_EQ(m.sort_type(), 0);
         EXPECT_EQ(ToHex(Wire(m)), ToHex(out));
       }},
      {"StowVideoPlayInfo.transcode_status 2", "10 02 08 01", "08 01 10 02",
       [](const std::string& in, const std::string& out) {
         StowVideoPlayInfo m;
         ASSERT_TRUE(m.ParseFromString(in));
         EXPECT_EQ(m.retcode(), 1);
         // The accepted set has gaps, so 2 is refused although it lies between the accepted 1 and
         // 10.
         EXPECT_FALSE(m.has_transcode_status());
         EXPECT_EQ(ToHex(Wire(m)), ToHex(out));
       }},
      {"ProjectInfo.project_status 5", "A0 01 05", "A0 01 05",
       [](const std::string& in, const std::string& out) {
         ProjectInfo m;
         ASSERT_TRUE(m.ParseFromString(in));
         EXPECT_FALSE(m.has_project_status());
         EXPECT_EQ(ToHex(Wire(m)), ToHex(out));
       }},
      {"GroupInfo.op_user_type 2", "A0 01 02", "A0 01 02",
       [](const std::string& in, const std::string& out) {
         GroupInfo m;
         ASSERT_TRUE(m.ParseFromString(in));
         EXPECT_FALSE(m.has_op_user_type());
         // Reads the stated default USER, which is 1, and not the zero value GROUP.
         EXPECT_EQ(m.op_user_type(), GroupInfo::USER);
         EXPECT_EQ(ToHex(Wire(m)), ToHex(out));
       }},
      // A negative value arrives as a ten-byte varint; it is kept byte for byte.
      {"MsgHead.type -1", "18 FF FF FF FF FF FF FF FF FF 01", "18 FF FF FF FF FF FF FF FF FF 01",
       [](const std::string& in, const std::string& out) {
         MsgHead m;
         ASSERT_TRUE(m.ParseFromString(in));
         EXPECT_FALSE(m.has_type());
         // The sign is extended to 64 bits on the wire, which takes ten bytes; shortening them
         // would change what the next reader gets.
         EXPECT_EQ(ToHex(Wire(m)), ToHex(out));
       }},
      // Only the low 32 bits of an enumeration varint count, as for any int32.
      {"MsgHead.type 2^32+2", "18 82 80 80 80 10", "18 02",
       [](const std::string& in, const std::string& out) {
         MsgHead m;
         ASSERT_TRUE(m.ParseFromString(in));
         EXPECT_TRUE(m.has_type());
         // 82 80 80 80 10 holds 2 in its first byte and 16 * 2^28 = 2^32 in its last. Cut to 32
         // bits this is 2, a valid value, so it is stored and rewritten in the short form.
         EXPECT_EQ(m.type(), MsgHead::RspMsg);
         EXPECT_EQ(ToHex(Wire(m)), ToHex(out));
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    row.check(Hex(row.input), Hex(row.rewritten));
  }
}

TEST(Enumerations, RequiredEnumerationWithAForeignValueCountsAsMissing) {
  ItemBasicInfo info;
  info.set_note_id("n");
  info.set_note_src_appid(1);
  info.set_note_type(NOTE_TYPE_2);
  info.set_note_title("t");
  info.set_note_summary("s");
  info.set_note_ctime(1);
  info.set_note_mtime(2);
  // Shows that the message is complete before it is altered, so the later refusal can only come
  // from note_type.
  ASSERT_TRUE(info.IsInitialized());
  std::string wire = Wire(info);
  // note_type is field 3: replace its value 2 by 8.
  const std::string good = Hex("18 02");
  // Takes the first match, so the values set above must not produce the bytes 18 02 ahead of
  // note_type.
  const auto at = wire.find(good);
  ASSERT_NE(at, std::string::npos);
  // The replacement has the same length, so the rest of the message stays aligned.
  wire.replace(at, good.size(), Hex("18 08"));

  ItemBasicInfo checked;
  // Diverting the 8 leaves the required field absent, and the checking parse then fails although
  // the bytes are well formed.
  EXPECT_FALSE(checked.ParseFromString(wire));
  ItemBasicInfo partial;
  ASSERT_TRUE(partial.ParsePartialFromString(wire));
  EXPECT_FALSE(partial.has_note_type());
  EXPECT_FALSE(partial.IsInitialized());
  EXPECT_EQ(partial.note_title(), "t");
  // The lite runtime keeps unknown fields as a string of raw bytes, key included, so it can be
  // compared directly.
  EXPECT_EQ(ToHex(partial.unknown_fields()), "18 08");

  NoteAddMsgReq add;
  // Here note_type is field 1; 8 is just past the last accepted value and 7 is that last value.
  EXPECT_FALSE(add.ParseFromString(Hex("08 08")));
  EXPECT_TRUE(add.ParseFromString(Hex("08 07")));
  EXPECT_EQ(add.note_type(), NOTE_TYPE_7);
}

}  // namespace
}  // namespace cirrola
