// Byte-level behaviour of the envelope, the heads and the item result.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cirrola_lite_message.pb.h"
#include "wire_bytes.h"

namespace cirrola {
namespace {

using google::protobuf::MessageLite;
using testing::Hex;
using testing::ToHex;
using testing::Wire;

// Messages built through their accessors and the bytes they must write.
struct WriteCase {
  // Shown by SCOPED_TRACE, so a failure inside the shared loop names its case.
  const char* what;
  // A factory instead of a message, so that cases of different message types fit in one table and
  // each run starts from a new object.
  std::function<std::unique_ptr<MessageLite>()> build;
  const char* bytes;
};

// Hides the message type behind MessageLite. M has to be written out at the call, because a lambda
// does not let the compiler deduce it through std::function.
template <typename M>
std::function<std::unique_ptr<MessageLite>()> Build(std::function<void(M&)> fill) {
  return [fill]() -> std::unique_ptr<MessageLite> {
    auto m = std::make_unique<M>();
    fill(*m);
    return m;
  };
}

TEST(Wire, MessagesWriteTheExpectedBytes) {
  // Each case is hex of key, then value or length and payload. Presence decides what is written,
  // not content: an empty string or sub-message still gives a key and a zero length. Negative
  // numbers such as retcode -1 are sign-extended to 64 bits and take ten bytes, while the largest
  // service_ip, being unsigned, takes five.
  const std::vector<WriteCase> cases = {
      {"new MsgBody", Build<MsgBody>([](MsgBody&) {}), ""},
      {"MsgBody with an empty request container",
       Build<MsgBody>([](MsgBody& m) { m.mutable_reqmsg_body(); }), "0A 00"},
      {"MsgBody with both containers",
       Build<MsgBody>([](MsgBody& m) { m.mutable_rspmsg_body(); m.mutable_reqmsg_body(); }),
       "0A 00 12 00"},
      {"ReqMsgBody with an empty 2201 body",
       Build<ReqMsgBody>([](ReqMsgBody& m) { m.mutable_diskuserinfogetmsgreq_body(); }), "CA 89 01 00"},
      {"ReqMsgBody with an empty 254321 body",
       Build<ReqMsgBody>([](ReqMsgBody& m) { m.mutable_cirrolainboxaccesspolicydeletemsgreq_body(); }),
       "8A 97 7C 00"},
      {"ReqMsgBody bodies set 2206 then 2201",
       Build<ReqMsgBody>([](ReqMsgBody& m) {
         // Set in the order 2206, 2201 but written by field number: CA 89 01 is the key of 2201
         // and F2 89 01 that of 2206.
         m.mutable_diskfilebatchquerymsgreq_body();
         m.mutable_diskuserinfogetmsgreq_body();
       }),
       "CA 89 01 00 F2 89 01 00"},
      {"ReqMsgBody with the head after a body",
       Build<ReqMsgBody>([](ReqMsgBody& m) {
         // The head is field 1, so it comes first although it is set last. Its payload 12 01 64 is
         // field 2, length 1, "d", which makes the outer length 3.
         m.mutable_diskuserinfogetmsgreq_body();
         m.mutable_ext_req_head()->set_device_id("d");
       }),
       "0A 03 12 01 64 CA 89 01 00"},
      {"ExtReqHead group_info made present",
       Build<ExtReqHead>([](ExtReqHead& m) { m.mutable_group_info(); }), "F2 01 00"},
      {"ExtReqHead buss_type -1",
       Build<ExtReqHead>([](ExtReqHead& m) { m.set_buss_type(-1); }),
       "C0 02 FF FF FF FF FF FF FF FF FF 01"},
      {"ExtReqHead channel_id max",
       Build<ExtReqHead>([](ExtReqHead& m) { m.set_channel_id(18446744073709551615ull); }),
       "38 FF FF FF FF FF FF FF FF FF 01"},
      {"ExtReqHead service_ip max",
       Build<ExtReqHead>([](ExtReqHead& m) { m.set_service_ip(4294967295u); }), "30 FF FF FF FF 0F"},
      {"ExtReqHead empty device_mac", Build<ExtReqHead>([](ExtReqHead& m) { m.set_device_mac(""); }),
       "0A 00"},
      {"ExtReqHead login_key with zero bytes",
       Build<ExtReqHead>([](ExtReqHead& m) { m.set_login_key(std::string("\0a\0", 3)); }),
       "62 03 00 61 00"},
      {"ExtReqHead language and team",
       Build<ExtReqHead>([](ExtReqHead& m) {
         // The language is field 70 and the team field 60, so the empty team E2 03 00 is written
         // first. 1033 is encoded as 89 08, which with its key 08 makes a payload of three bytes.
         m.mutable_language_ifo()->set_language_type(1033);
         m.mutable_cirrola_team_info();
       }),
       "E2 03 00 B2 04 03 08 89 08"},
      {"RetMsg abc and 0",
       Build<RetMsg>([](RetMsg& m) { m.set_note_id("abc"); m.set_retcode(0); }), "0A 03 61 62 63 10 00"},
      {"RetMsg retcode -1", Build<RetMsg>([](RetMsg& m) { m.set_retcode(-1); }),
       "10 FF FF FF FF FF FF FF FF FF 01"},
      {"RetMsg empty note_id", Build<RetMsg>([](RetMsg& m) { m.set_note_id(""); }), "0A 00"},
      {"MsgHead uin -1 and type",
       Build<MsgHead>([](MsgHead& m) { m.set_type(MsgHead::RspMsg); m.set_uin(-1); }),
       "08 FF FF FF FF FF FF FF FF FF 01 18 02"},
      {"MsgHead answer fields",
       Build<MsgHead>([](MsgHead& m) { m.set_redirect_url("r"); m.set_retcode(-2); m.set_cmd(2201); }),
       "20 99 11 A8 06 FE FF FF FF FF FF FF FF FF 01 BA 06 01 72"},
      {"FriendInfo sint32 list written unpacked",
       Build<FriendInfo>([](FriendInfo& m) {
         m.set_friend_uin(1);
         // Zigzag maps -1 to 1 and 1 to 2, so each element takes a single byte, and each has its
         // own key 10.
         m.add_group_id_list(-1);
         m.add_group_id_list(1);
       }),
       "08 01 10 01 10 02"},
      {"NoteDeleteMsgRsp with two results",
       Build<NoteDeleteMsgRsp>([](NoteDeleteMsgRsp& m) {
         // Every item is written with its own key and length, in the order added: 0A 02 10 01 for
         // the first, 0A 03 0A 01 78 for the second.
         m.add_ret_msg()->set_retcode(1);
         m.add_ret_msg()->set_note_id("x");
       }),
       "0A 02 10 01 0A 03 0A 01 78"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = c.build();
    // The expected text goes through Hex and ToHex as well, so its spacing and letter case do not
    // matter and a failure prints two comparable hex strings.
    EXPECT_EQ(ToHex(Wire(*m)), ToHex(Hex(c.bytes)));
    // The computed size has to match the bytes exactly, because an enclosing message uses it as
    // the length prefix.
    EXPECT_EQ(m->ByteSizeLong(), Hex(c.bytes).size());
    // What we write reads back to the same bytes.
    std::unique_ptr<MessageLite> again(m->New());
    // New() gives an empty message of the same concrete type. Parsing is partial so that a case
    // may leave required fields unset.
    ASSERT_TRUE(again->ParsePartialFromString(Wire(*m)));
    EXPECT_EQ(ToHex(Wire(*again)), ToHex(Hex(c.bytes)));
  }
}

// Input that parses, and what the message writes afterwards.
struct ReadCase {
  const char* what;
  const char* input;
  bool ok;
  // Also runs after a failed parse, where it sees whatever state the parser left behind.
  std::function<void(MessageLite&)> check;
  const char* rewritten;  // nullptr: not checked (failed parses)
};

// Adapts a typed check to MessageLite. The cast is not verified at run time, so M must be the type
// RunReads is instantiated with.
template <typename M>
std::function<void(MessageLite&)> Check(std::function<void(M&)> check) {
  return [check](MessageLite& m) { check(static_cast<M&>(m)); };
}

template <typename M>
void RunReads(const std::vector<ReadCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    M m;
    // With a partial parse, false means malformed input and not a missing required field. The
    // expectation is non-fatal, so the check still runs after a mismatch.
    EXPECT_EQ(m.ParsePartialFromString(Hex(c.input)), c.ok);
    c.check(m);
    if (c.rewritten) { EXPECT_EQ(ToHex(Wire(m)), ToHex(Hex(c.rewritten))); }
  }
}

// In the failing cases a lone tag already makes the container present, so presence after a failed
// parse does not mean its content arrived. The length FF FF FF FF 0F is 4294967295, more than a
// signed 32-bit size can hold, and 0C closes a group that was never opened.
TEST(Wire, EnvelopeReads) {
  RunReads<MsgBody>({
      {"empty request container", "0A 00", true,
       Check<MsgBody>([](MsgBody& m) {
         // Present and empty are separate facts: the zero length sets presence while the body has
         // no bytes.
         EXPECT_TRUE(m.has_reqmsg_body());
         EXPECT_FALSE(m.has_rspmsg_body());
         EXPECT_EQ(m.reqmsg_body().ByteSizeLong(), 0u);
       }),
       "0A 00"},
      {"field 1 as a varint is unknown", "08 01", true,
       Check<MsgBody>([](MsgBody& m) {
         // 08 is field 1 with wire type 0, but the schema expects a length-delimited field there.
         // The mismatch is no error; key and value are kept as unknown bytes and written back.
         EXPECT_FALSE(m.has_reqmsg_body());
         EXPECT_EQ(ToHex(m.unknown_fields()), "08 01");
       }),
       "08 01"},
      {"unknown fields go after known ones", "18 07 12 00 0A 00", true,
       Check<MsgBody>([](MsgBody& m) { EXPECT_TRUE(m.has_rspmsg_body()); }), "0A 00 12 00 18 07"},
      {"a body met twice is merged", "0A 02 0A 00 0A 04 CA 89 01 00", true,
       Check<MsgBody>([](MsgBody& m) {
         // The first occurrence carries the head in 2 bytes, the second the 2201 body in 4.
         // Merged, they are written as one container of length 6.
         EXPECT_TRUE(m.reqmsg_body().has_ext_req_head());
         EXPECT_TRUE(m.reqmsg_body().has_diskuserinfogetmsgreq_body());
       }),
       "0A 06 0A 00 CA 89 01 00"},
      {"input ends after the tag", "0A", false,
       Check<MsgBody>([](MsgBody& m) { EXPECT_TRUE(m.has_reqmsg_body()); }), nullptr},
      {"length beyond the input", "0A 05 0A 00", false, Check<MsgBody>([](MsgBody&) {}), nullptr},
      {"negative length", "0A FF FF FF FF 0F", false, Check<MsgBody>([](MsgBody&) {}), nullptr},
      {"end-group inside a body", "0A 02 0C 00", false, Check<MsgBody>([](MsgBody&) {}), nullptr},
  });
}

// Unknown fields keep their arrival order, so 10 (key 50) stays ahead of 9 (key 48), and both
// follow the known device_id. A repeated scalar or string field number replaces the earlier value,
// while a sub-message is merged.
TEST(Wire, ExtendedHeadReads) {
  RunReads<ExtReqHead>({
      {"fields 9 and 10 are unknown and kept in order", "50 02 48 01 12 01 64", true,
       Check<ExtReqHead>([](ExtReqHead& m) { EXPECT_EQ(m.device_id(), "d"); }), "12 01 64 50 02 48 01"},
      {"business_appid as length-delimited is unknown", "2A 01 00", true,
       Check<ExtReqHead>([](ExtReqHead& m) { EXPECT_FALSE(m.has_business_appid()); }), "2A 01 00"},
      {"second device_id wins", "12 01 61 12 01 62", true,
       Check<ExtReqHead>([](ExtReqHead& m) { EXPECT_EQ(m.device_id(), "b"); }), "12 01 62"},
      {"two token_info are merged", "A2 01 02 50 01 A2 01 04 A2 01 01 61", true,
       Check<ExtReqHead>([](ExtReqHead& m) {
         // token_type comes from the first occurrence and openid from the second; payloads of 2
         // and 4 bytes are rewritten as one of length 6.
         EXPECT_EQ(m.token_info().token_type(), TokenInfo::TK_TOKEN);
         EXPECT_EQ(m.token_info().openid(), "a");
       }),
       "A2 01 06 50 01 A2 01 01 61"},
      {"group_info length beyond the input", "F2 01 05 08", false,
       Check<ExtReqHead>([](ExtReqHead& m) { EXPECT_TRUE(m.has_group_info()); }), nullptr},
  });
}

// The rejected inputs each break a different rule: a text length of 5 with one byte left, a varint
// that ends while its continuation bit is set, a varint longer than the ten bytes allowed, and key
// 0E, whose wire type 6 is undefined.
TEST(Wire, ItemResultReads) {
  RunReads<RetMsg>({
      {"fields in reverse order", "10 05 0A 01 78", true,
       Check<RetMsg>([](RetMsg& m) {
         EXPECT_EQ(m.retcode(), 5);
         EXPECT_EQ(m.note_id(), "x");
       }),
       "0A 01 78 10 05"},
      {"last value wins", "10 01 10 02", true,
       Check<RetMsg>([](RetMsg& m) { EXPECT_EQ(m.retcode(), 2); }), "10 02"},
      {"field 1 as varint is unknown", "08 01", true,
       Check<RetMsg>([](RetMsg& m) { EXPECT_FALSE(m.has_note_id()); }), "08 01"},
      {"field 3 is unknown", "18 07", true,
       Check<RetMsg>([](RetMsg& m) { EXPECT_TRUE(m.IsInitialized()); }), "18 07"},
      {"text beyond the input", "0A 05 61", false,
       Check<RetMsg>([](RetMsg& m) { EXPECT_TRUE(m.has_note_id()); }), nullptr},
      {"varint cut short", "10 FF", false, Check<RetMsg>([](RetMsg&) {}), nullptr},
      {"varint of eleven bytes", "10 FF FF FF FF FF FF FF FF FF FF 01", false,
       Check<RetMsg>([](RetMsg&) {}), nullptr},
      {"wire type 6", "0E", false, Check<RetMsg>([](RetMsg&) {}), nullptr},
  });
}

TEST(Wire, PackedRepeatedNumbersAreReadAndWrittenUnpacked) {
  FaceGroupDeleteMsgReq unpacked, packed;
  ASSERT_TRUE(unpacked.ParseFromString(Hex("08 01 08 96 01")));
  // One key, length 3, then the values back to back: 01 is 1 and 96 01 is 150. The parser accepts
  // either form, while the writer follows the schema, which does not ask for packing.
  ASSERT_TRUE(packed.ParseFromString(Hex("0A 03 01 96 01")));
  ASSERT_EQ(packed.group_id_list_size(), 2);
  EXPECT_EQ(packed.group_id_list(0), 1u);
  EXPECT_EQ(packed.group_id_list(1), 150u);
  EXPECT_EQ(Wire(packed), Wire(unpacked));
  EXPECT_EQ(ToHex(Wire(packed)), "08 01 08 96 01");
  // Both forms append in arrival order.
  FaceGroupDeleteMsgReq mixed;
  ASSERT_TRUE(mixed.ParseFromString(Hex("08 05 0A 02 01 02 08 03")));
  EXPECT_EQ(ToHex(Wire(mixed)), "08 05 08 01 08 02 08 03");
}

TEST(Wire, MessageWithoutFieldsKeepsEverything) {
  // Unknown data of every wire type: a varint, two bytes of text, a 4-byte and an 8-byte fixed
  // value, and a group opened by 0B and closed by 0C. Having no fields, the message must return
  // all of it unchanged.
  const std::string input = Hex("08 01 12 02 61 62 1D 01 02 03 04 21 01 02 03 04 05 06 07 08 0B 08 01 0C");
  BatchDelRecentFeedItemMsgRsp m;
  ASSERT_TRUE(m.ParseFromString(input));
  EXPECT_EQ(m.ByteSizeLong(), input.size());
  EXPECT_EQ(ToHex(Wire(m)), ToHex(input));
}

TEST(Wire, ClearKeepsSubMessagesAndStrings) {
  ReqMsgBody req;
  auto* body = req.mutable_diskdircreatemsgreq_body();
  body->set_dir_name("x");
  EXPECT_FALSE(req.IsInitialized());
  // Clear drops presence but keeps the allocated body for reuse, hence the same pointer below with
  // an empty dir_name. An absent body is not asked for its required fields, so the envelope counts
  // as initialized again.
  req.Clear();
  EXPECT_FALSE(req.has_diskdircreatemsgreq_body());
  EXPECT_TRUE(req.IsInitialized());
  EXPECT_EQ(Wire(req), "");
  EXPECT_EQ(req.mutable_diskdircreatemsgreq_body(), body);
  EXPECT_EQ(body->dir_name(), "");

  RetMsg r;
  std::string* text = r.mutable_note_id();
  *text = "abc";
  r.set_retcode(4);
  r.Clear();
  EXPECT_FALSE(r.has_note_id());
  EXPECT_FALSE(r.has_retcode());
  EXPECT_EQ(r.mutable_note_id(), text);
  EXPECT_EQ(*text, "");
}

TEST(Wire, MergeCopyAndSwap) {
  RetMsg a, b;
  a.set_note_id("n");
  b.set_retcode(3);
  // Only fields present in b are taken over, so the note_id of a survives and retcode is added.
  a.MergeFrom(b);
  EXPECT_EQ(ToHex(Wire(a)), "0A 01 6E 10 03");

  a.CopyFrom(a);  // copying onto itself changes nothing
  EXPECT_EQ(ToHex(Wire(a)), "0A 01 6E 10 03");
  a.Swap(&a);
  EXPECT_EQ(ToHex(Wire(a)), "0A 01 6E 10 03");

  ExtReqHead src, dst;
  src.mutable_cirrola_team_info();
  dst.MergeFrom(src);
  EXPECT_TRUE(dst.has_cirrola_team_info());
  // The sub-message is copied into an object dst owns; sharing the address would tie the two
  // messages together.
  EXPECT_NE(&dst.cirrola_team_info(), &src.cirrola_team_info());

  // Repeated fields append copies; unknown bytes are appended too.
  NoteDeleteMsgRsp x, y;
  x.add_ret_msg()->set_retcode(1);
  ASSERT_TRUE(y.ParseFromString(Hex("0A 02 10 02 18 09")));
  x.MergeFrom(y);
  EXPECT_EQ(ToHex(Wire(x)), "0A 02 10 01 0A 02 10 02 18 09");

  MsgBody one, two;
  one.mutable_reqmsg_body()->mutable_diskuserinfogetmsgreq_body();
  two.mutable_rspmsg_body();
  // Swap exchanges presence and content together, so each envelope ends up with the other's
  // container only.
  one.Swap(&two);
  EXPECT_EQ(ToHex(Wire(one)), "12 00");
  EXPECT_EQ(ToHex(Wire(two)), "0A 04 CA 89 01 00");
}

TEST(Wire, RequiredFieldsBelowAPresentBodyDecideTheEnvelope) {
  MsgBody outer;
  auto* create = outer.mutable_reqmsg_body()->mutable_diskdircreatemsgreq_body();
  EXPECT_FALSE(outer.IsInitialized());
  // Required means present, not filled: three empty strings are enough to complete the body.
  create->set_ppdir_key("");
  create->set_pdir_key("");
  create->set_dir_name("");
  EXPECT_TRUE(outer.IsInitialized());
  // A nested required field: a batch copy item without its file id.
  auto* copy = outer.mutable_reqmsg_body()->mutable_diskfilebatchcopymsgreq_body();
  EXPECT_TRUE(outer.IsInitialized());  // no item, nothing missing
  // An added item is present even when empty, so its required field now counts against the
  // envelope three levels up.
  copy->add_file_list();
  EXPECT_FALSE(outer.IsInitialized());
  MsgBody back;
  // The bytes are well formed, but ParseFromString also demands required fields and so returns
  // false. Wire can produce such bytes because it serializes partially.
  EXPECT_FALSE(back.ParseFromString(Wire(outer)));
  // An absent but allocated body is not consulted.
  outer.mutable_reqmsg_body()->clear_diskfilebatchcopymsgreq_body();
  EXPECT_TRUE(outer.IsInitialized());
}

}  // namespace
}  // namespace cirrola
