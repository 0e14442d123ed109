// Typed checks through the generated accessors: declared defaults (also after
// Clear), presence independent of value, the byte forms of chosen fields,
// unknown fields kept, and sub-message ownership.
#include <gtest/gtest.h>

#include <string>

#include "cirrola_common_message.pb.h"
#include "message_filler.h"
#include "mdisk_client.pb.h"
#include "quill_proxy_client.pb.h"

namespace corekit_proto_test {
namespace {

// Takes ints so that values such as 0xff need no cast at the call site; the narrowing to char
// happens here. push_back also keeps zero bytes, which a C string literal without a length would
// cut off.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// Partial: several examples hold messages whose required fields are unset,
// which the checking serialisers refuse.
template <typename M>
std::string HexOf(const M& m) {
  // The result is lower-case byte pairs separated by spaces, the form that the expected strings
  // below must follow exactly. An empty message gives an empty string.
  return Hex(m.SerializePartialAsString());
}

// ---- Declared defaults

TEST(DeclaredDefaults, CommonMessages) {
  cirrola::MsgHead head;
  EXPECT_EQ(head.type(), cirrola::MsgHead::ReqMsg);
  EXPECT_FALSE(head.has_type());
  EXPECT_FALSE(head.can_accel());
  EXPECT_EQ(head.tplink_key(), 0);
  // Getters answer with defaults while nothing is stored, so the size stays zero: a default is
  // supplied by the reader and never sent.
  EXPECT_EQ(head.ByteSizeLong(), 0u);

  cirrola::PermitFlag permit;
  // These flags default to true, so they are first set to false. Clear must then bring back the
  // declared default, not the zero value of the type.
  permit.set_can_rename(false);
  permit.set_can_moveout(false);
  permit.Clear();
  for (bool flag : {permit.can_rename(), permit.can_delete(), permit.can_share(),
                    permit.can_hide(), permit.can_movein(), permit.can_moveout()}) {
    EXPECT_TRUE(flag);
  }
  EXPECT_FALSE(permit.has_can_rename());

  cirrola::GroupInfo group;
  EXPECT_EQ(group.op_user_type(), cirrola::GroupInfo::USER);
  EXPECT_EQ(cirrola::TokenInfo().token_type(), cirrola::TokenInfo::MIMO_TOKEN);

  cirrola::FileExtInfo ext;
  ext.set_group_id(9);
  ext.add_comment_user_logo("a");
  ext.Clear();
  EXPECT_EQ(ext.group_id(), 1);
  EXPECT_EQ(ext.from_source(), 0);
  EXPECT_FALSE(ext.backup_flag());
  EXPECT_EQ(ext.comment_user_logo_size(), 0);

  // The item reads an unset extension record as the shared default.
  cirrola::FileItem item;
  // Comparing addresses, not contents, shows that the const getter allocates nothing: an unset
  // sub-message is read from the one shared, immutable default instance.
  EXPECT_EQ(&item.ext_info(), &cirrola::FileExtInfo::default_instance());
  EXPECT_EQ(item.ext_info().group_id(), 1);
  EXPECT_FALSE(item.has_ext_info());
  EXPECT_EQ(item.ByteSizeLong(), 0u);
  cirrola::DirItem dir;
  EXPECT_EQ(&dir.cover_file(), &cirrola::FileItem::default_instance());
  EXPECT_TRUE(dir.dir_permit().can_share());
  // The ReqMsgBody here is a temporary, but the address stays valid because the default instance
  // belongs to the library and not to the temporary.
  EXPECT_EQ(&cirrola::ReqMsgBody().ext_req_head(), &cirrola::ExtReqHead::default_instance());
  EXPECT_EQ(&cirrola::ReqMsgBody().ext_req_head().token_info(),
            &cirrola::TokenInfo::default_instance());
}

TEST(DeclaredDefaults, DiskMessages) {
  cirrola::DiskUserInfoGetMsgReq info_req;
  EXPECT_TRUE(info_req.auto_create_user());
  EXPECT_FALSE(info_req.has_auto_create_user());

  cirrola::DiskUserInfoGetMsgRsp info;
  // Each value differs from its default, so the checks after Clear would fail if Clear left a
  // field alone or merely zeroed it.
  info.set_flash_show_duration(1);
  info.set_enabled_upload_video_file(5);
  info.mutable_terminal_info()->set_max_task_number(9);
  info.Clear();
  EXPECT_EQ(info.flash_show_duration(), 2000);
  EXPECT_EQ(info.max_pic_num_of_note(), 10);
  EXPECT_EQ(info.max_pic_width_of_note(), 1024);
  EXPECT_EQ(info.max_pic_high_of_note(), 960);
  EXPECT_EQ(info.enabled_upload_video_file(), -1);
  EXPECT_EQ(info.owa_max_file_size(), 52428800);
  EXPECT_FALSE(info.has_enabled_upload_video_file());
  EXPECT_FALSE(info.has_terminal_info());
  // The two records reach their defaults by different routes. terminal_info was allocated above
  // and then emptied by Clear, while vip_terminal_info was never written and reads the shared
  // instance. Both must give the same declared numbers.
  for (const cirrola::TerminalInfo* t : {&info.terminal_info(), &info.vip_terminal_info()}) {
    EXPECT_EQ(t->max_task_number(), 2u);
    EXPECT_EQ(t->max_linker_number(), 1u);
    EXPECT_EQ(t->max_download_speed(), 2097152u);
    EXPECT_EQ(t->recycle_valid_period(), 0u);
    EXPECT_EQ(t->max_upload_task_number(), 1u);
  }

  for (uint32_t count : {cirrola::DiskDirFileListMsgReq().count(),
                         cirrola::DiskDirFileIncListMsgReq().count(),
                         cirrola::DiskDirFileInfoListMsgReq().count(),
                         cirrola::DiskRecycleListMsgReq().count()}) {
    EXPECT_EQ(count, 500u);
  }
  EXPECT_EQ(cirrola::DiskRecycleListMsgReq().sort_field(), 2u);
  EXPECT_TRUE(cirrola::DiskFileUploadMsgReq().record_flow());
  EXPECT_TRUE(cirrola::DiskRecycleDirFileBatchRestoreMsgReq().check_user_space());
  EXPECT_TRUE(cirrola::DiskRecycleDirFileBatchRestoreMsgReq().do_bypass());
  EXPECT_TRUE(cirrola::DiskPicGroupIDMoveMsgReq().to_modify_mtime());
  EXPECT_TRUE(cirrola::DiskFileStarSetMsgReq().to_modify_mtime());

  // Explicit defaults equal to zero are still declared defaults; others are not.
  const auto* doc = cirrola::DiskFileDocDownloadAbsMsgReq::descriptor()->FindFieldByName("file_owner");
  // The getter cannot tell a declared default of zero from the implicit one, so the descriptor is
  // asked instead. The same field name differs between the two messages.
  const auto* batch = cirrola::DiskFileBatchDownloadMsgReq::descriptor()->FindFieldByName("file_owner");
  EXPECT_FALSE(doc->has_default_value());
  EXPECT_TRUE(batch->has_default_value());
  EXPECT_FALSE(cirrola::DiskUserConfigGetMsgReq::descriptor()
                   ->FindFieldByName("get_offline_coupon")->has_default_value());
  EXPECT_TRUE(cirrola::DiskUserConfigGetMsgReq::descriptor()
                  ->FindFieldByName("get_coupon")->has_default_value());
}

TEST(DeclaredDefaults, ResetByClearAfterParse) {
  cirrola::DiskDirFileListMsgReq req;
  req.set_count(20);
  cirrola::DiskDirFileListMsgReq parsed;
  // The count travels through real bytes, so the parsed message holds 20 as a received value.
  // Clear must drop that as well and fall back to 500.
  ASSERT_TRUE(parsed.ParseFromString(req.SerializeAsString()));
  EXPECT_EQ(parsed.count(), 20u);
  parsed.Clear();
  EXPECT_EQ(parsed.count(), 500u);
  EXPECT_FALSE(parsed.has_count());
  cirrola::DiskDirFileInfoListMsgReq info;
  // load_type falls back to plain zero, and a negative start value shows that the sign does not
  // linger.
  info.set_load_type(-4);
  info.Clear();
  EXPECT_EQ(info.load_type(), 0);
}

// ---- Byte forms

TEST(WireForm, PresenceNotValueDecidesWhatIsWritten) {
  cirrola::DiskDirFileListMsgReq list;
  EXPECT_EQ(HexOf(list), "");
  list.set_count(500);
  // 0x20 is field 4 with wire type 0 (4 << 3). 500 is 3 * 128 + 116, so the low seven bits go
  // first with the continuation bit, 0x74 | 0x80 = 0xf4, followed by 03. The value equals the
  // default and is still written because it was set.
  EXPECT_EQ(HexOf(list), "20 f4 03");
  cirrola::DiskDirFileInfoListMsgReq info;
  info.set_count(500);
  // Same value, different message: count is field 5 here (0x28), so the two requests are not
  // interchangeable on the wire.
  EXPECT_EQ(HexOf(info), "28 f4 03");
  cirrola::DiskUserInfoGetMsgReq info_req;
  info_req.set_auto_create_user(false);
  EXPECT_EQ(HexOf(info_req), "08 00");
  cirrola::DiskUserInfoGetMsgRsp rsp;
  rsp.set_enabled_upload_video_file(-1);
  // Tag f8 0b is 0x78 + (0x0b << 7) = 1528, which is field 191 with wire type 0. A negative int32
  // is sign-extended to 64 bits before encoding, hence ten value bytes for -1.
  EXPECT_EQ(HexOf(rsp), "f8 0b ff ff ff ff ff ff ff ff ff 01");
  cirrola::DiskUserConfigGetMsgReq config;
  config.set_get_coupon(false);
  config.set_get_sync_disk(true);
  config.set_get_offline_coupon(true);
  // Field numbers from 16 upwards need a tag of two bytes: a0 01 is 160, field 20, and e0 03 is
  // 480, field 60. The false in field 10 is written as 00 because it was set explicitly.
  EXPECT_EQ(HexOf(config), "50 00 a0 01 01 e0 03 01");
  cirrola::DiskFileUploadMsgReq upload;
  upload.set_record_flow(true);
  upload.set_use_mutil_channel(true);
  upload.set_edit(true);
  EXPECT_EQ(HexOf(upload), "f8 01 01 c0 02 01 90 03 01");
}

TEST(WireForm, FieldsGoOutInNumberOrderWhateverTheDeclarationOrder) {
  cirrola::DiskSimpleFileItem item;
  // The setters run out of number order on purpose. batch_id is set first but has the highest
  // number, 21 (tag aa 01), so it must come out last.
  item.set_batch_id("x");
  item.set_cancel_upload(false);
  item.set_expire_time(1);
  item.set_valid_time(1);
  item.set_app_data("a");
  item.set_ppdir_key("p");
  item.set_group_delete_flag(false);
  item.set_get_file_md5(true);
  item.set_pdir_key("k");
  item.set_filename("n");
  item.set_file_id("i");
  EXPECT_EQ(HexOf(item),
            "0a 01 69 12 01 6e 1a 01 6b 20 01 2a 01 61 30 00 3a 01 70 40 01 48 01 50 00 aa 01 01 78");
  // Read in declaration order (6, 7 before 5): the same message.
  const std::string declared_order = Bytes({0x0a, 0x01, 0x69, 0x30, 0x00, 0x3a, 0x01, 0x70,
                                            0x2a, 0x01, 0x61});
  cirrola::DiskSimpleFileItem parsed;
  // Parsers accept fields in any order. The input carries file_id (0a 01 69), without which this
  // non-partial parse would fail on the missing required field.
  ASSERT_TRUE(parsed.ParseFromString(declared_order));
  EXPECT_EQ(HexOf(parsed), "0a 01 69 2a 01 61 30 00 3a 01 70");
  cirrola::DiskSimpleFileItem empty_id;
  // An empty string still counts as set. It satisfies the required field and is written as a tag
  // with length zero.
  empty_id.set_file_id("");
  EXPECT_TRUE(empty_id.IsInitialized());
  EXPECT_EQ(HexOf(empty_id), "0a 00");
}

TEST(WireForm, TagsAndNegativeNumbers) {
  cirrola::MsgHead head;
  head.set_tplink_key(-1);
  EXPECT_EQ(HexOf(head), "e0 0c ff ff ff ff ff ff ff ff ff 01");
  cirrola::FileItem item;
  item.mutable_ext_info()->mutable_ower_info();
  // Writing through the nested mutable getters marks both levels as present. The outer record is
  // field 21 with three bytes of content: the two-byte tag 8a 32 (field 801) and the length 0 of
  // the empty inner record.
  EXPECT_EQ(HexOf(item), "aa 01 03 8a 32 00");
  cirrola::DirFileDupItem dup;
  dup.set_file_mtime(1);
  dup.set_dup_dir_key("");
  // dup_dir_key is field 21 and file_mtime field 22, so the key goes out first although it was set
  // second.
  EXPECT_EQ(HexOf(dup), "aa 01 00 b0 01 01");
  cirrola::DiskDeleteDirItemResult result;
  result.set_retcode(-1);
  EXPECT_EQ(HexOf(result), "18 ff ff ff ff ff ff ff ff ff 01");
  result.mutable_dup_item();
  EXPECT_EQ(HexOf(result), "18 ff ff ff ff ff ff ff ff ff 01 22 00");
  cirrola::DiskRecycleOverdueDirFileNumGetMsgRsp overdue;
  overdue.set_next_time(4294967296ull);
  // 2^32 does not fit 32 bits. Four groups of seven zero bits use up 28 bits, and the remaining 1
  // << 4 gives the last byte 0x10.
  EXPECT_EQ(HexOf(overdue), "18 80 80 80 80 10");
  cirrola::TerminalInfo terminal;
  terminal.set_max_download_speed(2097152);
  // 2097152 is 2^21: three zero groups of seven bits, then 01. It is also the declared default,
  // and is written all the same.
  EXPECT_EQ(HexOf(terminal), "18 80 80 80 01");
  cirrola::DiskUserInfoGetMsgRsp rsp;
  rsp.mutable_terminal_info();
  EXPECT_EQ(HexOf(rsp), "f2 10 00");
}

TEST(WireForm, CommandBodiesInTheEnvelope) {
  cirrola::ReqMsgBody request;
  request.MutableExtension(cirrola::DiskAlbumRecentInfoGetReq_body);
  // An extension is encoded like an ordinary field under its own number. aa af 01 decodes to 42 +
  // 47 * 128 + 16384 = 22442, which is field 2805 with wire type 2, and the empty body adds length
  // 0.
  EXPECT_EQ(HexOf(request), "aa af 01 00");
  request.Clear();
  request.MutableExtension(cirrola::DiskUserInfoGetMsgReq_body);
  request.mutable_ext_req_head()->set_device_id("d");
  // Regular fields and extensions share one number order: the header, field 1, precedes the body,
  // extension 2201, although the body was created first.
  EXPECT_EQ(HexOf(request), "0a 03 12 01 64 ca 89 01 00");

  cirrola::MsgBody body;
  body.mutable_rspmsg_body();
  body.mutable_reqmsg_body();
  EXPECT_EQ(HexOf(body), "0a 00 12 00");

  cirrola::ReqMsgBody stats;
  auto* client = stats.MutableExtension(cirrola::QuillProxyClientReq_body);
  client->mutable_table40()->add_items()->set_uin(1);
  // Lengths nest from the outside in: 6 bytes for the extension body, 4 for table40, 2 for the one
  // item, whose content is 08 01, the uin.
  EXPECT_EQ(HexOf(stats), "a2 aa 07 06 12 04 12 02 08 01");
}

TEST(WireForm, UnknownFieldsAndEnumerationValuesAreKept) {
  // MsgHead type 3 is no value of MsgHead.Type: unset, kept, written back last.
  cirrola::MsgHead head;
  ASSERT_TRUE(head.ParseFromString(Bytes({0x18, 0x03, 0x08, 0x05})));
  EXPECT_FALSE(head.has_type());
  EXPECT_EQ(head.type(), cirrola::MsgHead::ReqMsg);
  EXPECT_EQ(head.uin(), 5);
  // The unknown value arrived first but is written after the known field, so a parse followed by a
  // write may reorder bytes without losing any.
  EXPECT_EQ(HexOf(head), "08 05 18 03");

  // A gap in the numbering, and a known number with the wrong wire type.
  cirrola::DirItem dir;
  ASSERT_TRUE(dir.ParseFromString(Bytes({0x28, 0x07, 0x0a, 0x01, 0x6b})));
  EXPECT_EQ(dir.dir_key(), "k");
  EXPECT_EQ(HexOf(dir), "0a 01 6b 28 07");
  cirrola::DiskSimpleFileItem item;
  // Field 1 arrives as a varint (0x08) where a string needs 0x0a, so it is stored as unknown and
  // file_id stays unset. The partial parse is needed because the required file_id is then missing.
  ASSERT_TRUE(item.ParsePartialFromString(Bytes({0x08, 0x01})));
  EXPECT_FALSE(item.has_file_id());
  EXPECT_FALSE(item.IsInitialized());
  EXPECT_EQ(HexOf(item), "08 01");

  // A message without fields keeps everything and drops it on Clear.
  cirrola::DiskRecycleClearMsgReq clear;
  ASSERT_TRUE(clear.ParseFromString(Bytes({0x08, 0x01})));
  // Unknown bytes count towards the size, even in a message that declares no fields.
  EXPECT_EQ(clear.ByteSizeLong(), 2u);
  EXPECT_EQ(HexOf(clear), "08 01");
  clear.Clear();
  EXPECT_EQ(HexOf(clear), "");
}

TEST(WireForm, MalformedInputFailsTheParse) {
  // Pairs a label for the failure output with input that must be rejected. The nested case wraps
  // the truncated varint 08 80 in field 21, so the error has to travel up from the inner parse.
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"truncated varint", Bytes({0x08, 0x80})},
      {"length past the end", Bytes({0x0a, 0x05, 0x61})},
      {"end-group key at the top", Bytes({0x0a, 0x01, 0x61, 0x0c})},
      {"wire type 6", Bytes({0x0e, 0x00})},
      {"wire type 7", Bytes({0x0f, 0x00})},
      {"malformed nested message", Bytes({0xaa, 0x01, 0x02, 0x08, 0x80})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cirrola::FileItem item;
    // The partial parse ignores missing required fields, so a false result can only come from the
    // bytes themselves.
    EXPECT_FALSE(item.ParsePartialFromString(c.bytes));
  }
  // A malformed element fails the whole answer.
  cirrola::DiskDirFileListMsgRsp list;
  // The element in field 3 holds two bytes, 0a 05, which announce five bytes of content where none
  // follow.
  EXPECT_FALSE(list.ParsePartialFromString(Bytes({0x1a, 0x02, 0x0a, 0x05})));
}

TEST(SubMessages, CreatedOnFirstWriteRetainedByClear) {
  cirrola::DiskPicBackupRsp rsp;
  EXPECT_FALSE(rsp.has_dup_item());
  EXPECT_EQ(&rsp.dup_item(), &cirrola::DirFileDupItem::default_instance());
  cirrola::DirFileDupItem* dup = rsp.mutable_dup_item();
  // Repeated calls return the same object, so a pointer obtained earlier stays usable while the
  // parent owns the record.
  EXPECT_EQ(rsp.mutable_dup_item(), dup);
  EXPECT_TRUE(rsp.has_dup_item());
  dup->set_file_id("f");
  rsp.Clear();
  // Presence is tracked apart from the allocation. After Clear the record is absent for
  // has_dup_item, yet the object remains for reuse, so code must not judge presence by comparing
  // the address with the default instance.
  EXPECT_FALSE(rsp.has_dup_item());
  EXPECT_EQ(&rsp.dup_item(), dup);  // kept, emptied
  EXPECT_FALSE(rsp.dup_item().has_file_id());
  EXPECT_EQ(rsp.mutable_dup_item(), dup);

  // Two occurrences of one message field merge into one record.
  cirrola::DiskUserInfoGetMsgRsp info;
  // f2 10 is field 270, sent twice: the first occurrence carries field 1 = 5, the second field 2 =
  // 3. The second does not replace the first.
  ASSERT_TRUE(info.ParseFromString(
      Bytes({0xf2, 0x10, 0x02, 0x08, 0x05, 0xf2, 0x10, 0x02, 0x10, 0x03})));
  EXPECT_EQ(info.terminal_info().max_task_number(), 5u);
  EXPECT_EQ(info.terminal_info().max_linker_number(), 3u);
  EXPECT_EQ(info.terminal_info().max_download_speed(), 2097152u);

  // Lists keep order and duplicates.
  cirrola::FileExtInfo ext;
  ext.add_comment_user_logo("a");
  ext.add_comment_user_logo("a");
  *ext.add_comment_user_logo() = "b";
  EXPECT_EQ(HexOf(ext), "e2 0d 01 61 e2 0d 01 61 e2 0d 01 62");
}

TEST(SubMessages, MergeAndCopy) {
  cirrola::DiskUserInfoGetMsgRsp source, target;
  source.mutable_vip_terminal_info()->set_max_task_number(5);
  target.mutable_vip_terminal_info()->set_max_linker_number(3);
  // Sub-messages merge field by field: the 5 comes from the source and the target keeps its own 3.
  // terminal_info is unset on both sides and must not be created.
  target.MergeFrom(source);
  EXPECT_EQ(target.vip_terminal_info().max_task_number(), 5u);
  EXPECT_EQ(target.vip_terminal_info().max_linker_number(), 3u);
  EXPECT_FALSE(target.has_terminal_info());
  const std::string before = target.SerializeAsString();
  // Copying clears the target before merging, so without a check for self-assignment this call
  // would empty the message.
  target.CopyFrom(target);
  EXPECT_EQ(target.SerializeAsString(), before);

  cirrola::DiskPicGroupIDMoveMsgReq move_source, move_target;
  move_target.set_to_modify_mtime(false);
  // The source reads as true by default but has not set the field, so the explicit false in the
  // target survives. Only a field that is present in the source overwrites.
  move_target.MergeFrom(move_source);
  EXPECT_FALSE(move_target.to_modify_mtime());
  move_source.set_to_modify_mtime(true);
  move_target.MergeFrom(move_source);
  EXPECT_TRUE(move_target.to_modify_mtime());
  EXPECT_TRUE(move_target.has_to_modify_mtime());
}

TEST(Strings, AnyBytesTravelUnchanged) {
  // The explicit length is needed because the literal contains a zero byte; without it the string
  // would end after the first byte. 0xff and 0xfe never occur in valid UTF-8, so an enforced text
  // check would show up here.
  const std::string raw("\xff\x00\xfe", 3);
  cirrola::BatchOpFileRename rename;
  rename.set_pdir_key(raw);
  cirrola::BatchOpFileRename back;
  ASSERT_TRUE(back.ParseFromString(rename.SerializeAsString()));
  EXPECT_EQ(back.pdir_key(), raw);
  cirrola::DiskRecycleFileRestoreReqItem item;
  item.set_recycle_file_id(raw);
  cirrola::DiskRecycleFileRestoreReqItem item_back;
  ASSERT_TRUE(item_back.ParseFromString(item.SerializeAsString()));
  EXPECT_EQ(item_back.recycle_file_id(), raw);
}

}  // namespace
}  // namespace corekit_proto_test
