// Default instances and field defaults of the lite schema.
#include <arpa/inet.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cirrola_lite_message.pb.h"
#include "lite_schema_settings.h"
#include "wire_bytes.h"

namespace cirrola {
namespace {

using google::protobuf::MessageLite;
using testing::Hex;
using testing::ToHex;
using testing::Wire;

// Checks what a message reads and writes before anything is set. One table, expanded from the
// shared message list, gives the default instance of each listed message, and the first test walks
// it through the MessageLite interface alone. A second table erases the message type behind
// function objects, so one loop can take numeric fields through absent, set and cleared. The
// remaining tests pin the text default of inside_upload_ip and show that presence, not value,
// decides both what is written and whether a required field counts.
struct SchemaMessage {
  const char* name;
  int field_count;
  // The loop only asks whether this is above zero; the exact count is not compared.
  int required_count;
  // Points at the static instance that the generated class owns, so it is never deleted here.
  const MessageLite* default_instance;
};

// Turns a list entry into one initialiser with its trailing comma: CIRROLA_MESSAGE(MsgHead, f, r)
// becomes SchemaMessage{"MsgHead", f, r, &MsgHead::default_instance()}. It must be defined before
// the list is included inside the braces below.
#define CIRROLA_MESSAGE(Name, fields, required) \
  SchemaMessage{#Name, fields, required, &Name::default_instance()},

const std::vector<SchemaMessage>& AllMessages() {
  // Built on the first call, so the default instances are requested while a test runs and not
  // during static initialisation.
  static const std::vector<SchemaMessage> all = {
#include "message_order.inc"
  };
  return all;
}
#undef CIRROLA_MESSAGE

TEST(DefaultInstances, EveryMessageHasAnEmptyDefaultInstanceOfItsOwnName) {
  // Without this count a shortened list would pass unnoticed, since the loop checks only what it
  // finds. Adding or removing a message means changing the number too.
  ASSERT_EQ(AllMessages().size(), 704u);
  for (const auto& m : AllMessages()) {
    SCOPED_TRACE(m.name);
    // The list holds bare class names, so the package prefix is put back before comparing.
    EXPECT_EQ(m.default_instance->GetTypeName(), std::string("cirrola.") + m.name);
    EXPECT_EQ(m.default_instance->ByteSizeLong(), 0u);
    EXPECT_EQ(Wire(*m.default_instance), "");
    // New() makes an object of the same concrete type through the base pointer and hands over
    // ownership, which is why the loop needs no type names.
    std::unique_ptr<MessageLite> fresh(m.default_instance->New());
    EXPECT_EQ(fresh->GetTypeName(), m.default_instance->GetTypeName());
    EXPECT_EQ(Wire(*fresh), "");
    // A message with a required field of its own is not initialised while it is missing.
    if (m.required_count > 0) { EXPECT_FALSE(fresh->IsInitialized()); }
    // Whatever it is given, a message keeps it and writes it back: here an unknown
    // field number no message of the schema declares.
    const std::string unknown = Hex("F8 FF FF FF 0F 2A");  // field 536870911, varint 42
    // The partial parse is needed because messages with required fields would fail ParseFromString
    // on these bytes.
    ASSERT_TRUE(fresh->ParsePartialFromString(unknown));
    EXPECT_EQ(ToHex(Wire(*fresh)), ToHex(unknown));
  }
}

TEST(DefaultInstances, AbsentSubMessageReadsAsTheTypesDefaultInstance) {
  ExtReqHead head;
  // Addresses are compared, not contents: the getter must return the shared instance itself, not
  // an equal copy.
  EXPECT_EQ(&head.token_info(), &TokenInfo::default_instance());
  EXPECT_EQ(&head.group_info(), &GroupInfo::default_instance());
  EXPECT_EQ(&head.cirrola_team_info(), &CirrolaTeamInfo::default_instance());
  EXPECT_EQ(&head.language_ifo(), &CirrolaLanguageInfo::default_instance());
  // The reads above must not have created the sub-message; a mutable_ call would have.
  EXPECT_FALSE(head.has_token_info());
  EXPECT_EQ(head.ByteSizeLong(), 0u);
  EXPECT_EQ(&ExtReqHead::default_instance().group_info(), &GroupInfo::default_instance());
  EXPECT_EQ(&MsgBody::default_instance().reqmsg_body(), &ReqMsgBody::default_instance());
  EXPECT_EQ(&ReqMsgBody::default_instance().ext_req_head(), &ExtReqHead::default_instance());
  EXPECT_EQ(&DirItem::default_instance().ext_info(), &DirExtInfo::default_instance());
}

// Stated non-zero defaults: a new message reads them, reports the field absent,
// writes nothing, and reads them again after the field was set and cleared.
struct NumberDefault {
  const char* field;
  // Held as int64_t so that bool, enumeration and integer defaults share one column; true is
  // listed as 1.
  int64_t expected;
  std::function<int64_t(const MessageLite&)> get;
  std::function<bool(const MessageLite&)> has;
  // Sets the field to a value other than its default, so that the reading after Clear() proves
  // something.
  std::function<void(MessageLite&)> set_other;
  // Returns a new object that the caller must take ownership of.
  std::function<MessageLite*()> make;
};

// Wraps functions typed on M in ones that take MessageLite. The static_casts check nothing at run
// time, so a row's functions may only be given an object that came from the same row's make.
template <typename M>
NumberDefault Row(const char* field, int64_t expected, int64_t (*get)(const M&),
                  bool (*has)(const M&), void (*set_other)(M&)) {
  return NumberDefault{
      field, expected,
      [get](const MessageLite& m) { return get(static_cast<const M&>(m)); },
      [has](const MessageLite& m) { return has(static_cast<const M&>(m)); },
      [set_other](MessageLite& m) { set_other(static_cast<M&>(m)); },
      []() -> MessageLite* { return new M; }};
}

// Builds a row from a field name by pasting it into the accessors: for SearchMsgReq and
// num_per_page it calls num_per_page(), has_num_per_page() and set_num_per_page(0). Row<Type> is
// spelled out because M cannot be deduced from a lambda; with M known, the captureless lambdas
// convert to function pointers.
#define NUMBER_DEFAULT(Type, field, expected, other)                                         \
  Row<Type>(#Type "." #field, expected,                                                      \
            [](const Type& m) -> int64_t { return static_cast<int64_t>(m.field()); },        \
            [](const Type& m) { return m.has_##field(); },                                   \
            [](Type& m) { m.set_##field(other); })

TEST(FieldDefaults, StatedDefaultsAreReadWhileTheFieldIsAbsent) {
  const std::vector<NumberDefault> rows = {
      NUMBER_DEFAULT(MsgHead, type, 1, MsgHead::RspMsg),
      NUMBER_DEFAULT(GroupInfo, op_user_type, 1, GroupInfo::GROUP),
      NUMBER_DEFAULT(TokenInfo, token_type, 0, TokenInfo::TK_TOKEN),
      NUMBER_DEFAULT(CirrolaLanguageInfo, language_type, 2052, 1033),
      NUMBER_DEFAULT(FileItem, file_exist_option, 6, 0),
      NUMBER_DEFAULT(FileExtInfo, group_id, 1, 0),
      NUMBER_DEFAULT(DirExtInfo, expired_time, -1, 0),
      NUMBER_DEFAULT(DirExtData, expired_time, -1, 0),
      NUMBER_DEFAULT(GetVerifyCodeMsgReq, verify_way, 1, VERIFY_WAY_2),
      NUMBER_DEFAULT(CheckVerifyCodeMsgReq, verify_way, 1, VERIFY_WAY_2),
      NUMBER_DEFAULT(SearchMsgReq, num_per_page, 50, 0),
      NUMBER_DEFAULT(DiskDirFileInfoListMsgReq, count, 500, 0),
      NUMBER_DEFAULT(DiskRecycleListMsgReq, sort_field, 2, 0),
      NUMBER_DEFAULT(UploaderParameter, max_retry_count, 6, 0),
      NUMBER_DEFAULT(UploaderParameter, clear_retries_size, 131072, 0),
      NUMBER_DEFAULT(UploaderParameter, read_timeout_on_mobile, 30000, 0),
      NUMBER_DEFAULT(DocumentProcessor, max_file_size, 52428800, 0),
      NUMBER_DEFAULT(InviteAttributeInfo, invite_type, -1, 0),
      NUMBER_DEFAULT(InviteAttributeInfo, expired_time, 86400, 0),
      NUMBER_DEFAULT(CirrolaTeamUserModifyMsgReq, auth_level, -1, 0),
      NUMBER_DEFAULT(TeamMemberGroupInfo, auth_level, 60, 0),
      NUMBER_DEFAULT(SecurityDelAppealListMsgReq, del_type, 2, 0),
      NUMBER_DEFAULT(DiskFileCopyMsgReq, additional_space, 1, false),
      NUMBER_DEFAULT(SharePath, mimo_flag, 1, false),
      NUMBER_DEFAULT(SharePath, talko_flag, 0, true),
      NUMBER_DEFAULT(PwdTkSetMsgReq, open_pwd, 1, false),
      NUMBER_DEFAULT(SafeBoxGetSafeQuestionMsgReq, get_all_question, 1, false),
      NUMBER_DEFAULT(CirrolaProcessNoticeItemMsgReq, read_flag, 3, 0),
      NUMBER_DEFAULT(StowVideoPlayInfo, transcode_status, 0, TRANSCODE_STATUS_39),
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.field);
    std::unique_ptr<MessageLite> m(row.make());
    EXPECT_EQ(row.get(*m), row.expected);
    EXPECT_FALSE(row.has(*m));
    // The getter has just returned the default, yet nothing is written, because writing follows
    // presence.
    EXPECT_EQ(Wire(*m), "");
    row.set_other(*m);
    EXPECT_TRUE(row.has(*m));
    EXPECT_NE(Wire(*m), "");  // set, even to a zero value, it is written
    // Clear() must bring back the stated default and not plain zero: num_per_page goes from 50 to
    // 0 and back to 50.
    m->Clear();
    EXPECT_EQ(row.get(*m), row.expected);
    EXPECT_FALSE(row.has(*m));
    EXPECT_EQ(Wire(*m), "");
  }
}

TEST(FieldDefaults, DefaultWrittenOnlyWhenSet) {
  CheckVerifyCodeMsgReq req;
  // This equals the default, and it is still written because it was set. Key 50 is field 10 as a
  // varint: 10 * 8 + 0 = 80 = 0x50.
  req.set_verify_way(VERIFY_WAY_1);
  EXPECT_EQ(ToHex(Wire(req)), "50 01");
  GetVerifyCodeMsgReq get;
  get.set_verify_way(VERIFY_WAY_2);
  EXPECT_EQ(ToHex(Wire(get)), "50 02");
}

bool IsPrivateIpv4(const std::string& text) {
  in_addr addr{};
  // Anything but a complete dotted IPv4 address, the empty text included, counts as not private.
  if (inet_pton(AF_INET, text.c_str(), &addr) != 1) return false;
  // Host byte order puts the first octet in the top bits, which the shifts below rely on.
  const uint32_t a = ntohl(addr.s_addr);
  return (a >> 24) == 10 || (a >> 20) == ((172u << 4) | 1u) || (a >> 16) == ((192u << 8) | 168u);
}

TEST(InsideUploadIp, DefaultIsOurPrivateNetworkSettingAndNeverSent) {
  const std::string expected = kInsideUploadIpDefault;
  EXPECT_TRUE(IsPrivateIpv4(expected)) << expected;

  const auto& def = ShareDirFileUploadMsgRsp::default_instance();
  EXPECT_FALSE(def.has_inside_upload_ip());
  EXPECT_EQ(def.inside_upload_ip(), expected);

  ShareDirFileUploadMsgRsp rsp;
  EXPECT_FALSE(rsp.has_inside_upload_ip());
  EXPECT_EQ(rsp.inside_upload_ip(), expected);
  EXPECT_EQ(Wire(rsp), "");  // the default is never sent

  // Setting the empty text is different from not setting it: the field becomes present and is sent
  // as key 5A (field 11, length-delimited) with length 0.
  rsp.set_inside_upload_ip("");
  EXPECT_TRUE(rsp.has_inside_upload_ip());
  EXPECT_EQ(ToHex(Wire(rsp)), "5A 00");

  rsp.set_inside_upload_ip(expected);
  // One char is enough for the length because lengths below 128 take a single varint byte, and a
  // dotted IPv4 text has at most 15 characters.
  EXPECT_EQ(Wire(rsp), testing::Key(11, 2) + char(expected.size()) + expected);

  rsp.Clear();
  EXPECT_FALSE(rsp.has_inside_upload_ip());
  EXPECT_EQ(rsp.inside_upload_ip(), expected);

  // An answer without the field leaves it absent: the reader must look at
  // has_inside_upload_ip() before using the text as an address.
  ShareDirFileUploadMsgRsp parsed;
  // The key of retcode takes two bytes: B0 01 is 0x30 + 128 = 176, which is field 22 as a varint.
  ASSERT_TRUE(parsed.ParseFromString(Hex("0A 01 66 B0 01 05")));  // file_id "f", retcode 5
  EXPECT_FALSE(parsed.has_inside_upload_ip());
  EXPECT_EQ(parsed.retcode(), 5);

  // Merging takes the source's text only when the source has it.
  ShareDirFileUploadMsgRsp target;
  target.set_inside_upload_ip("192.168.7.7");
  // The getter of parsed returns the non-empty default here, so a merge that went by value would
  // overwrite the target.
  target.MergeFrom(parsed);
  EXPECT_EQ(target.inside_upload_ip(), "192.168.7.7");

  // The upload answers of the disk and backup commands have no such default.
  EXPECT_EQ(DiskFileUploadMsgRsp().inside_upload_ip(), "");
  EXPECT_EQ(DiskPicBackupRsp().inside_upload_ip(), "");
}

TEST(DefaultInstances, RequiredFieldsCountByPresenceNotByValue) {
  DiskFileDownloadRspItem item;
  EXPECT_FALSE(item.IsInitialized());
  // Zero is also what an unset number reads as, so only presence can make the difference here.
  item.set_retcode(0);
  EXPECT_TRUE(item.IsInitialized());
  item.Clear();
  EXPECT_FALSE(item.IsInitialized());

  CloudPlayApplyMsgRsp rsp;
  EXPECT_TRUE(rsp.IsInitialized());
  // Called for its side effect: it creates the sub-message, whose own missing required fields now
  // count against the parent. While it was absent they did not.
  rsp.mutable_origin_video_play_info();
  EXPECT_FALSE(rsp.IsInitialized());
  // The checking parse refuses what the partial one accepts.
  std::string out;
  // SerializeToString expects an initialised message, so the partial form is used to get these
  // bytes.
  EXPECT_TRUE(rsp.SerializePartialToString(&out));
  CloudPlayApplyMsgRsp back;
  EXPECT_FALSE(back.ParseFromString(out));
  // Parsing clears the object first, so nothing from the refused attempt is left in back.
  EXPECT_TRUE(back.ParsePartialFromString(out));
  EXPECT_TRUE(back.has_origin_video_play_info());
}

}  // namespace
}  // namespace cirrola
