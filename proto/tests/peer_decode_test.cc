// An independent reader of what we write: protoc decodes our bytes against the
// schema file, and its text must show exactly the values we set.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cirrola_lite_message.pb.h"
#include "temp_folder.h"
#include "wire_bytes.h"

namespace cirrola {
namespace {

using google::protobuf::MessageLite;
using testing::Wire;

// Runs protoc --decode=<type> on the bytes; returns its output, or fails the test.
std::string ProtocDecode(const std::string& type, const std::string& bytes) {
  // Filled in by MakeTempFile along with the descriptor; the command and the final unlink both
  // need it.
  std::string path;
  const int fd = cirrola_testing::MakeTempFile("cirrola_lite_peer_", &path);
  // One write has to take all the bytes. A short count or -1 makes this false, and the cast avoids
  // comparing signed with unsigned.
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  // Checked after close, so the descriptor is released either way. EXPECT is used because an
  // ASSERT cannot return from a function that yields a string.
  EXPECT_TRUE(written);
  // The single quotes keep paths with spaces in one piece, so a path must not contain a single
  // quote itself. Error output is joined to normal output, which puts protoc's complaint into the
  // failure message.
  const std::string command = std::string("'") + CIRROLA_PROTOC + "' --decode=" + type +
                              " '--proto_path=" + CIRROLA_LITE_PROTO_DIR + "' '" +
                              CIRROLA_LITE_PROTO_DIR + "/cirrola_lite_message.proto' < '" + path +
                              "' 2>&1";
  std::string out;
  // popen runs the command through the shell, which the input redirection in it depends on.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    // The pipe has been read to its end before this wait, so protoc cannot block on a full pipe.
    // The result is a wait status, hence the test for a normal exit before the exit code is taken
    // out.
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << out;
  } else {
    ADD_FAILURE() << "cannot run " << command;
  }
  // Only now, with protoc finished, is the input file no longer needed.
  unlink(path.c_str());
  return out;
}

struct PeerCase {
  const char* type;  // full type name
  // Makes a new filled message on each call and passes its ownership to the caller.
  std::function<std::unique_ptr<MessageLite>()> build;
  // Compared as a whole, so indentation, field order and the last newline all count.
  const char* text;  // what protoc prints
};

// Hides the message type so that different messages fit in one table. M has to be named at the
// call, as in Build<MsgHead>, because it cannot be deduced from a lambda.
template <typename M>
std::function<std::unique_ptr<MessageLite>()> Build(std::function<void(M&)> fill) {
  // fill is captured by value because the returned function is called long after Build has ended.
  return [fill]() -> std::unique_ptr<MessageLite> {
    auto m = std::make_unique<M>();
    fill(*m);
    return m;
  };
}

const std::vector<PeerCase>& Cases() {
  // Only the builders are stored here; the messages themselves are made when the test calls them.
  static const std::vector<PeerCase> cases = {
      // Envelope and heads.
      {"cirrola.MsgBody", Build<MsgBody>([](MsgBody& m) {
         auto* req = m.mutable_reqmsg_body();
         auto* head = req->mutable_ext_req_head();
         head->set_device_id("dev-1");
         // Set before token_info but printed after it: the text follows the order on the wire, not
         // the order of the calls.
         head->set_buss_type(-1);
         head->mutable_token_info()->set_token_type(TokenInfo::TK_TOKEN);
         head->mutable_language_ifo()->set_language_type(1033);
         // Creates the sub-message without setting anything in it; an empty one is still present
         // and prints as an empty pair of braces.
         req->mutable_diskuserinfogetmsgreq_body();
         req->mutable_cirrolateamdirfileinfolistmsgreq_body()->set_count(7);
       }),
       "reqmsg_body {\n"
       "  ext_req_head {\n"
       "    device_id: \"dev-1\"\n"
       "    token_info {\n"
       "      token_type: TK_TOKEN\n"
       "    }\n"
       "    buss_type: -1\n"
       "    language_ifo {\n"
       "      language_type: 1033\n"
       "    }\n"
       "  }\n"
       "  diskuserinfogetmsgreq_body {\n"
       "  }\n"
       "  cirrolateamdirfileinfolistmsgreq_body {\n"
       "    count: 7\n"
       "  }\n"
       "}\n"},
      {"cirrola.MsgHead", Build<MsgHead>([](MsgHead& m) {
         m.set_uin(-5);
         m.set_type(MsgHead::RspMsg);
         m.set_cmd(254321);
         // Bytes that are not printable text come out in octal: 0x01 as \001 and 0xff as \377. The
         // explicit length says how many bytes belong to the value.
         m.set_encryptkey(std::string("\x01\xff", 2));
         m.set_retcode(-2);
       }),
       "uin: -5\ntype: RspMsg\ncmd: 254321\nencryptkey: \"\\001\\377\"\nretcode: -2\n"},
      {"cirrola.NoteDeleteMsgRsp", Build<NoteDeleteMsgRsp>([](NoteDeleteMsgRsp& m) {
         auto* r = m.add_ret_msg();
         r->set_note_id("n1");
         // A zero that was set is written and printed, while the second element, which never sets
         // note_id, shows no line for it.
         r->set_retcode(0);
         m.add_ret_msg()->set_retcode(7);
       }),
       "ret_msg {\n  note_id: \"n1\"\n  retcode: 0\n}\nret_msg {\n  retcode: 7\n}\n"},
      // Disk operations.
      {"cirrola.DiskDirFileInfoListMsgRsp", Build<DiskDirFileInfoListMsgRsp>([](DiskDirFileInfoListMsgRsp& m) {
         m.set_finish_flag(true);
         auto* f = m.add_fileitem_items();
         f->set_file_id("f1");
         // Too large for 32 bits, so a narrowed size would show up as another number.
         f->set_file_size(1234567890123);
         f->mutable_ext_info()->set_longitude(1.5);
         f->mutable_ext_info()->set_group_id(3);
         // Equal to the field's default, and still printed because it was set.
         f->set_file_exist_option(6);
         // Octal again: 0xab is \253 and 0xcd is \315.
         m.mutable_cur_dir_item()->set_dir_key(std::string("\xab\xcd", 2));
         m.mutable_cur_dir_item()->mutable_ext_info()->set_expired_time(-1);
       }),
       "finish_flag: true\n"
       "fileitem_items {\n"
       "  file_id: \"f1\"\n"
       "  file_size: 1234567890123\n"
       "  ext_info {\n"
       "    longitude: 1.5\n"
       "    group_id: 3\n"
       "  }\n"
       "  file_exist_option: 6\n"
       "}\n"
       "cur_dir_item {\n"
       "  dir_key: \"\\253\\315\"\n"
       "  ext_info {\n"
       "    expired_time: -1\n"
       "  }\n"
       "}\n"},
      {"cirrola.DiskDirCreateMsgReq", Build<DiskDirCreateMsgReq>([](DiskDirCreateMsgReq& m) {
         // An empty text that was set has to reach the peer as a present field, not vanish.
         m.set_ppdir_key("");
         m.set_pdir_key("p");
         m.set_dir_name("new folder");
         // The largest unsigned 64-bit value, 2^64 - 1; read as signed it would print as -1.
         m.set_dir_attr(18446744073709551615ull);
       }),
       "ppdir_key: \"\"\npdir_key: \"p\"\ndir_name: \"new folder\"\ndir_attr: 18446744073709551615\n"},
      // General records.
      {"cirrola.CloudPlayApplyMsgRsp", Build<CloudPlayApplyMsgRsp>([](CloudPlayApplyMsgRsp& m) {
         m.mutable_origin_video_play_info()->set_retcode(0);
         m.mutable_origin_video_play_info()->set_server_port(8080);
         // As with zero, a false that was set is sent and printed.
         m.set_hd_video_exists(false);
         // protoc prints the name it finds in the schema for the number, so this also compares the
         // numbering on both sides.
         m.mutable_hd_video_play_info()->set_transcode_status(TRANSCODE_STATUS_20);
       }),
       "origin_video_play_info {\n  retcode: 0\n  server_port: 8080\n}\n"
       "hd_video_exists: false\n"
       "hd_video_play_info {\n  transcode_status: TRANSCODE_STATUS_20\n}\n"},
      // Document, face, file and search records.
      {"cirrola.FaceGroupDeleteMsgReq", Build<FaceGroupDeleteMsgReq>([](FaceGroupDeleteMsgReq& m) {
         m.add_group_id_list(1);
         // A repeated number prints one line per element in the order added. 150 needs two varint
         // bytes (96 01), 1 needs one.
         m.add_group_id_list(150);
       }),
       "group_id_list: 1\ngroup_id_list: 150\n"},
      {"cirrola.FriendInfo", Build<FriendInfo>([](FriendInfo& m) {
         m.set_friend_uin(9);
         // A negative element has to keep its sign in a repeated field as well.
         m.add_group_id_list(-3);
       }),
       "friend_uin: 9\ngroup_id_list: -3\n"},
      {"cirrola.DocItem", Build<DocItem>([](DocItem& m) {
         m.set_doc_key("k");
         m.set_size(42);
         m.set_retcode(-7);
       }),
       "doc_key: \"k\"\nsize: 42\nretcode: -7\n"},
      // Notes.
      {"cirrola.NoteAddMsgReq", Build<NoteAddMsgReq>([](NoteAddMsgReq& m) {
         m.set_note_type(NOTE_TYPE_5);
         m.mutable_item_article()->set_note_raw_url("u");
         m.mutable_item_article()->set_note_artcile_url("a");
         m.add_attachment_key_list("x");
         // Repeated texts keep the order in which they were added.
         m.add_attachment_key_list("y");
       }),
       "note_type: NOTE_TYPE_5\n"
       "item_article {\n  note_raw_url: \"u\"\n  note_artcile_url: \"a\"\n}\n"
       "attachment_key_list: \"x\"\nattachment_key_list: \"y\"\n"},
      // Safe box and security.
      {"cirrola.SearchMsgReq", Build<SearchMsgReq>([](SearchMsgReq& m) {
         m.set_query_word("cat");
         m.set_search_type(SEARCH_TYPE_3);
         m.set_sort_type(SORT_TYPE_1);
         // Differs from the default of 50, so the peer must be given the value that was set.
         m.set_num_per_page(20);
       }),
       "query_word: \"cat\"\nsearch_type: SEARCH_TYPE_3\nsort_type: SORT_TYPE_1\nnum_per_page: 20\n"},
      {"cirrola.SafeBoxPasswordSetMsgReq", Build<SafeBoxPasswordSetMsgReq>([](SafeBoxPasswordSetMsgReq& m) {
         m.set_safe_key("s");
         m.set_reset_password(true);
       }),
       "safe_key: \"s\"\nreset_password: true\n"},
      // Shared directories.
      {"cirrola.ShareDirFileUploadMsgRsp", Build<ShareDirFileUploadMsgRsp>([](ShareDirFileUploadMsgRsp& m) {
         m.set_file_id("f");
         // Replaces the stated default, and the peer must see this text and not the default.
         m.set_inside_upload_ip("192.168.1.2");
         m.set_retcode(0);
       }),
       "file_id: \"f\"\ninside_upload_ip: \"192.168.1.2\"\nretcode: 0\n"},
      {"cirrola.ShareDirDir", Build<ShareDirDir>([](ShareDirDir& m) {
         m.mutable_dir_item()->set_dir_name("d");
         m.set_top_flag(true);
       }),
       "dir_item {\n  dir_name: \"d\"\n}\ntop_flag: true\n"},
      // Space, subtitle, team, inbox.
      {"cirrola.SubtitleSearchMsgReq", Build<SubtitleSearchMsgReq>([](SubtitleSearchMsgReq& m) {
         m.set_file_id("v");
         m.set_limit(10);
       }),
       "file_id: \"v\"\nlimit: 10\n"},
      {"cirrola.CirrolaInboxAddMsgReq", Build<CirrolaInboxAddMsgReq>([](CirrolaInboxAddMsgReq& m) {
         m.mutable_dir_item()->set_dir_key("k");
         // A set -1 must reach the peer as -1 and not as a large positive number.
         m.set_expired_time(-1);
       }),
       "dir_item {\n  dir_key: \"k\"\n}\nexpired_time: -1\n"},
      {"cirrola.TeamMemberGroupInfo", Build<TeamMemberGroupInfo>([](TeamMemberGroupInfo& m) {
         m.set_member_group_name("g");
         // 60 is also the default of this field; it appears in the text only because it was set.
         m.set_auth_level(60);
       }),
       "member_group_name: \"g\"\nauth_level: 60\n"},
      // Link shares and teams.
      {"cirrola.CirrolaShareAddV2MsgReq", Build<CirrolaShareAddV2MsgReq>([](CirrolaShareAddV2MsgReq& m) {
         m.set_share_name("s");
         m.set_is_editable(true);
         m.add_note_list("n");
         // The returned pointer refers to the element inside the message, so filling it afterwards
         // changes what is written.
         auto* d = m.add_dir_list();
         d->set_dir_key("k");
         d->set_owner_uin(77);
       }),
       "share_name: \"s\"\nis_editable: true\nnote_list: \"n\"\n"
       "dir_list {\n  dir_key: \"k\"\n  owner_uin: 77\n}\n"},
      {"cirrola.CirrolaTeamInfo", Build<CirrolaTeamInfo>([](CirrolaTeamInfo& m) {
         m.set_team_uin(5);
         m.set_team_name("t");
       }),
       "team_uin: 5\nteam_name: \"t\"\n"},
  };
  return cases;
}

TEST(PeerDecode, ProtocReadsWhatWeWrite) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.type);
    auto m = c.build();
    // Guards the table itself: bytes decoded under the wrong type name could still give believable
    // text.
    EXPECT_EQ(m->GetTypeName(), c.type);
    // Starts one protoc process per case, and the bytes pass through a temporary file each time.
    EXPECT_EQ(ProtocDecode(c.type, Wire(*m)), c.text);
  }
}

TEST(PeerDecode, UnknownFieldsReachThePeerUnchanged) {
  // A field this reader does not know, kept by us and handed on.
  RetMsg m;
  // 18 07 is field 3 with the varint 7, placed ahead of note_id on purpose.
  ASSERT_TRUE(m.ParseFromString(testing::Hex("18 07 0A 01 61")));
  // The peer does not know field 3 either and prints its bare number. It comes last because
  // unknown fields are written after the known ones.
  EXPECT_EQ(ProtocDecode("cirrola.RetMsg", Wire(m)), "note_id: \"a\"\n3: 7\n");
}

}  // namespace
}  // namespace cirrola
