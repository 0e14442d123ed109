// What libcorekit registers when it loads: the three schema files in the
// generated pool with their messages, enumerations and extensions, and every
// command number bound on both envelopes, through the pool, through the
// extension registry that the generated parsers use, and through the
// generated extension identifiers.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "cirrola_common_message.pb.h"
#include "command_table.h"
#include "message_filler.h"
#include "mdisk_client.pb.h"
#include "quill_proxy_client.pb.h"

namespace corekit_proto_test {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;

// The generated pool holds one descriptor per declared element for the life of the program, which
// is why the tests below may keep raw pointers and compare them by identity.
const DescriptorPool* Pool() { return DescriptorPool::generated_pool(); }

// __cxa_demangle returns a buffer from malloc, so it is released with std::free and not with
// delete. If demangling fails, status is not 0 and the mangled name is returned as it is.
std::string Demangled(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 ? name.get() : type.name();
}

// Declaration order of the messages of each file.
const std::map<std::string, std::vector<std::string>>& DeclaredMessages() {
  // Built on first use and deliberately left allocated, so no destructor runs at exit. The order
  // inside each vector matters, because it is compared with the descriptors index by index.
  static const auto* names = new std::map<std::string, std::vector<std::string>>{
      {"cirrola_common_message.proto",
       {"MsgHead", "MsgBody", "TokenInfo", "GroupInfo", "ExtReqHead", "ReqMsgBody",
        "RspMsgBody", "PermitFlag", "UserExtInfo", "DirExtInfo", "DirItem",
        "DirFileOwnerInfo", "FileExtInfo", "FileItem", "VirtualDirItem", "AudioItem",
        "TextItem", "TextAudioItem", "ArticleItem", "OfflineFileItem", "BatchOpFileRename",
        "BatchOpDirRename", "BatchOpResult", "DirFileDupItem", "KeyValType",
        "UintIntPairType", "DiskSimpleFileItemResult", "DiskSimpleDirItemResult"}},
      {"mdisk_client.proto",
       {"DiskSimpleFileItem", "DiskDeleteDirItem", "DiskDeleteFileItem", "DiskSimpleDirItem",
        "DiskDeleteDirItemResult", "DiskDeleteFileItemResult", "DiskUserInfoGetMsgReq",
        "MdiskKevraInfo", "MdiskFlowInfo", "MdiskTagFlagInfo", "CirrolaVipInfo",
        "BackupControlInfo", "TerminalInfo", "DiskUserInfoGetMsgRsp", "DiskDirFileListMsgReq",
        "DiskDirFileListMsgRsp", "DiskDirFileIncListMsgReq", "DiskDirFileIncListMsgRsp",
        "DiskDirFileInfoListMsgReq", "DiskDirFileInfoListMsgRsp",
        "DiskDirChangedTimeStampGetMsgReq", "DiskDirTimeStamp",
        "DiskDirChangedTimeStampGetMsgRsp", "DiskFileDecompressQueryMsgReq",
        "DiskFileDecompressQueryMsgRsp", "DiskUserConfigGetMsgReq", "CouponInfoMsg",
        "SyncDiskInfoMsg", "DiskUserConfigGetMsgRsp", "DiskFileUploadMsgReq",
        "DiskFileUploadMsgRsp", "DiskFileContinueUploadMsgReq", "DiskFileContinueUploadMsgRsp",
        "DiskFileDownloadRspItem", "DiskFileBatchDownloadMsgReq", "DiskFileBatchDownloadMsgRsp",
        "DiskFileDocDownloadAbsMsgReq", "DiskFileDocDownloadAbsMsgRsp", "DiskFileRenameMsgReq",
        "DiskFileRenameMsgRsp", "DiskFileBatchRenameMsgReq", "DiskFileBatchRenameMsgRsp",
        "DiskDirCreateMsgReq", "DiskDirCreateMsgRsp", "DiskDirCreateByParentsMsgReq",
        "DiskDirCreateByParentsMsgRsp", "DiskModFileInfo", "DiskModFileInfoRsp",
        "DiskPicGroupIDMoveMsgReq", "DiskPicGroupIDMoveMsgRsp", "DiskFileStarSetMsgReq",
        "DiskFileStarSetMsgRsp", "DiskFileDecompressMsgReq", "DiskFileDecompressMsgRsp",
        "DiskDirAttrModifyMsgReq", "DiskDirAttrModifyMsgRsp", "DiskDirFileBatchMoveMsgReq",
        "DiskDirFileBatchMoveMsgRsp", "DiskDirFileBatchDeleteMsgReq",
        "DiskDirFileBatchDeleteMsgRsp", "DiskItemBatchDeleteMsgReq",
        "DiskItemBatchDeleteMsgRsp", "DiskTempFileItem", "DiskTempFileBatchDeleteMsgReq",
        "DiskTempFileBatchDeleteMsgRsp", "DiskDirFileBatchDeleteExMsgReq",
        "DiskDirFileBatchDeleteExMsgRsp", "DiskRecycleListMsgReq", "DiskRecycleListDirRspItem",
        "DiskRecycleListFileRspItem", "DiskRecycleListMsgRsp", "DiskRecycleClearMsgReq",
        "DiskRecycleClearMsgRsp", "DiskRecycleDirRestoreReqItem",
        "DiskRecycleDirRestoreRspItem", "DiskRecycleFileRestoreReqItem",
        "DiskRecycleFileRestoreRspItem", "DiskRecycleDirFileBatchRestoreMsgReq",
        "DiskRecycleDirFileBatchRestoreMsgRsp", "DiskRecycleOverdueDirFileNumGetMsgReq",
        "DiskRecycleOverdueDirFileNumGetMsgRsp", "DiskRecycleDirItem",
        "DiskRecycleDirItemResult", "DiskRecycleFileItem", "DiskRecycleFileItemResult",
        "DiskRecycleDirFileClearMsgReq", "DiskRecycleDirFileClearMsgRsp", "DiskPicUploadReq",
        "DiskPicUploadRsp", "DiskPicGroupDeleteReq", "DiskPicGroupDeleteRsp",
        "DiskPicBackupReq", "DiskPicBackupRsp", "DiskAlbumStatusReportReq",
        "DiskAlbumStatusReportRsp", "AlbumRecentItem", "AlbumRecentInfo",
        "DiskAlbumRecentInfoGetReq", "DiskAlbumRecentInfoGetRsp"}},
      {"quill_proxy_client.proto",
       {"QuillProxyTable171Item", "QuillProxyTable171Req", "QuillProxyTable171Rsp",
        "QuillProxyTable39Item", "QuillProxyTable39Req", "QuillProxyTable39Rsp",
        "QuillProxyTable40Item", "QuillProxyTable40Req", "QuillProxyTable40Rsp",
        "QuillProxyTable41Item", "NxInfoItem", "QuillProxyTable41Req", "QuillProxyTable41Rsp",
        "NxInfoReq", "NxInfoRsp", "QuillProxyClientReq", "QuillProxyClientRsp"}},
  };
  return *names;
}

TEST(SchemaFiles, AreInThePoolWithTheirImports) {
  const FileDescriptor* common = Pool()->FindFileByName("cirrola_common_message.proto");
  const FileDescriptor* mdisk = Pool()->FindFileByName("mdisk_client.proto");
  const FileDescriptor* quill = Pool()->FindFileByName("quill_proxy_client.proto");
  // These are ASSERT and not EXPECT because the loop below dereferences all three pointers.
  ASSERT_NE(common, nullptr);
  ASSERT_NE(mdisk, nullptr);
  ASSERT_NE(quill, nullptr);
  for (const FileDescriptor* file : {common, mdisk, quill}) {
    SCOPED_TRACE(file->name());
    EXPECT_EQ(file->package(), "cirrola");
    EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO2);
    // Options are themselves a message, and one with nothing set serializes to zero bytes, so a
    // size of 0 rules out every file option at once.
    EXPECT_EQ(file->options().ByteSizeLong(), 0u) << "no file options";
    EXPECT_EQ(file->service_count(), 0);
  }
  // The common file stands alone and the other two import nothing but it. Comparing pointers is
  // enough, because the pool keeps a single descriptor for each file.
  EXPECT_EQ(common->dependency_count(), 0);
  ASSERT_EQ(mdisk->dependency_count(), 1);
  EXPECT_EQ(mdisk->dependency(0), common);
  ASSERT_EQ(quill->dependency_count(), 1);
  EXPECT_EQ(quill->dependency(0), common);
}

TEST(SchemaFiles, DeclareTheirMessagesInOrder) {
  for (const auto& [file_name, names] : DeclaredMessages()) {
    SCOPED_TRACE(file_name);
    const FileDescriptor* file = Pool()->FindFileByName(file_name);
    ASSERT_NE(file, nullptr);
    // The sizes must agree before the loop starts, otherwise names[i] could run past the end of
    // the vector. A failed ASSERT leaves the whole test, so the files after this one are then not
    // looked at.
    ASSERT_EQ(file->message_type_count(), static_cast<int>(names.size()));
    for (int i = 0; i < file->message_type_count(); ++i) {
      EXPECT_EQ(file->message_type(i)->name(), names[i]) << "message #" << i;
      // With no nested types, the file-level count is the full number of messages. This also
      // excludes map fields and groups, since both declare a nested type.
      EXPECT_EQ(file->message_type(i)->nested_type_count(), 0);
    }
  }
  // These sizes pin the table itself, so that shortening it together with a schema does not go
  // unnoticed. Together they make 144, the total that the protoc test expects.
  EXPECT_EQ(DeclaredMessages().at("cirrola_common_message.proto").size(), 28u);
  EXPECT_EQ(DeclaredMessages().at("mdisk_client.proto").size(), 99u);
  EXPECT_EQ(DeclaredMessages().at("quill_proxy_client.proto").size(), 17u);
}

TEST(SchemaFiles, FieldCountsOfTheMessages) {
  // field_count leaves extensions out. That is why RspMsgBody is listed with 0 fields although it
  // carries the response bodies, and ReqMsgBody with only 1.
  const std::map<std::string, int> counts = {
      {"MsgHead", 37}, {"MsgBody", 2}, {"TokenInfo", 5}, {"GroupInfo", 4},
      {"ExtReqHead", 12}, {"ReqMsgBody", 1}, {"RspMsgBody", 0}, {"PermitFlag", 6},
      {"UserExtInfo", 1}, {"FileItem", 33}, {"FileExtInfo", 55},
      {"DiskSimpleFileItem", 11}, {"DiskUserInfoGetMsgRsp", 84},
      {"DiskDirFileBatchMoveMsgReq", 7}, {"QuillProxyTable171Item", 25},
      {"QuillProxyTable171Req", 2}, {"QuillProxyTable171Rsp", 0}, {"QuillProxyTable39Item", 15},
      {"QuillProxyTable39Req", 2}, {"QuillProxyTable39Rsp", 0}, {"QuillProxyTable40Item", 18},
      {"QuillProxyTable40Req", 2}, {"QuillProxyTable40Rsp", 0}, {"QuillProxyTable41Item", 50},
      {"NxInfoItem", 14}, {"QuillProxyTable41Req", 2}, {"QuillProxyTable41Rsp", 0},
      {"NxInfoReq", 1}, {"NxInfoRsp", 0}, {"QuillProxyClientReq", 4},
      {"QuillProxyClientRsp", 0}};
  for (const auto& [name, count] : counts) {
    // The pool looks names up with their package, so the short names of the table get the prefix
    // here.
    const Descriptor* type = Pool()->FindMessageTypeByName("cirrola." + name);
    ASSERT_NE(type, nullptr) << name;
    EXPECT_EQ(type->field_count(), count) << name;
  }

  // The disk file: 570 fields in 93 messages, 42 of them repeated (all
  // message-typed); six messages without fields.
  const FileDescriptor* mdisk = Pool()->FindFileByName("mdisk_client.proto");
  ASSERT_NE(mdisk, nullptr);
  // The sums run over the whole disk file, so a field added to or dropped from a message that the
  // table above does not list is still noticed.
  int fields = 0, with_fields = 0, repeated = 0;
  std::set<std::string> empty;
  for (int i = 0; i < mdisk->message_type_count(); ++i) {
    const Descriptor* type = mdisk->message_type(i);
    fields += type->field_count();
    // Each message is either counted or named: 93 with fields and the 6 names in the set below
    // make the 99 of the file.
    if (type->field_count() > 0) ++with_fields; else empty.insert(type->name());
    for (int j = 0; j < type->field_count(); ++j) {
      if (type->field(j)->is_repeated()) {
        ++repeated;
        // Only repeated scalar fields can be packed, so this check and the one for packing agree:
        // the repeated fields of this file are messages.
        EXPECT_EQ(type->field(j)->cpp_type(), FieldDescriptor::CPPTYPE_MESSAGE);
      }
      EXPECT_FALSE(type->field(j)->is_packed());
    }
  }
  EXPECT_EQ(fields, 570);
  EXPECT_EQ(with_fields, 93);
  EXPECT_EQ(repeated, 42);
  // Both sides are sorted sets, so the order in which the names are written here has no effect on
  // the comparison.
  EXPECT_EQ(empty, (std::set<std::string>{
                       "DiskFileDecompressMsgRsp", "DiskRecycleClearMsgReq",
                       "DiskRecycleClearMsgRsp", "DiskRecycleOverdueDirFileNumGetMsgReq",
                       "DiskPicGroupDeleteRsp", "DiskAlbumRecentInfoGetReq"}));

  // Over the three files: 48 singular message fields and 48 repeated fields.
  int singular_messages = 0, all_repeated = 0;
  // Counted over the three files together. As the disk file accounts for 42 of the 48 repeated
  // fields, the other two share the remaining 6.
  for (const Descriptor* type : AllMessages()) {
    for (int j = 0; j < type->field_count(); ++j) {
      const FieldDescriptor* f = type->field(j);
      // A repeated message field is counted as repeated only, so no field enters both sums.
      if (f->is_repeated()) ++all_repeated;
      else if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) ++singular_messages;
    }
  }
  EXPECT_EQ(singular_messages, 48);
  EXPECT_EQ(all_repeated, 48);
}

TEST(SchemaFiles, DeclarationOrderDiffersFromNumberOrderOnlyWhereDeclared) {
  // This is the one message whose declaration order departs from its numbers: field 5 is declared
  // after 7. The descriptor's index follows the declaration, so the list reads 6, 7, 5.
  const Descriptor* item = cirrola::DiskSimpleFileItem::descriptor();
  std::vector<int> numbers;
  for (int i = 0; i < item->field_count(); ++i) numbers.push_back(item->field(i)->number());
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 6, 7, 5, 8, 9, 10, 21}));

  for (const Descriptor* type : AllMessages()) {
    // The exception was compared in full above. Comparing descriptor pointers is enough to
    // recognise it.
    if (type == item) continue;
    // Starting at 1 gives each field a predecessor, and messages with no field or a single one
    // pass without a comparison. The strict less-than also excludes equal numbers.
    for (int i = 1; i < type->field_count(); ++i) {
      EXPECT_LT(type->field(i - 1)->number(), type->field(i)->number()) << type->full_name();
    }
  }
}

TEST(SchemaFiles, RequiredFieldsAreExactlyTheDeclaredOnes) {
  // Keys are message names without their package. The names in each vector have to stand in the
  // order in which RequiredFieldNames returns them, because vectors are compared element by
  // element.
  const std::map<std::string, std::vector<std::string>> required = {
      {"KeyValType", {"key"}},
      {"UintIntPairType", {"key"}},
      {"DiskSimpleFileItemResult", {"file_id", "retcode"}},
      {"DiskSimpleDirItemResult", {"dir_key", "retcode"}},
      {"DiskSimpleFileItem", {"file_id"}},
      {"DiskDeleteDirItem", {"dir_key"}},
      {"DiskDeleteFileItem", {"file_id"}},
      {"DiskSimpleDirItem", {"dir_key"}},
      {"DiskDeleteDirItemResult", {"dir_key", "pdir_mtime", "retcode"}},
      {"DiskDeleteFileItemResult", {"file_id", "pdir_mtime", "retcode"}},
      {"DiskDirTimeStamp", {"dir_key", "dir_mtime"}},
      {"DiskFileUploadMsgReq", {"ppdir_key", "pdir_key", "filename"}},
      {"DiskFileContinueUploadMsgReq", {"ppdir_key", "pdir_key", "file_id", "file_sha"}},
      {"DiskFileContinueUploadMsgRsp", {"server_name", "server_port", "check_key", "pdir_mtime"}},
      {"DiskFileDownloadRspItem", {"retcode"}},
      {"DiskFileDocDownloadAbsMsgReq", {"pdir_key", "file_id"}},
      {"DiskFileRenameMsgReq", {"ppdir_key", "pdir_key", "file_id"}},
      {"DiskFileBatchRenameMsgReq", {"ppdir_key", "pdir_key"}},
      {"DiskDirCreateMsgReq", {"ppdir_key", "pdir_key", "dir_name"}},
      {"DiskDirCreateByParentsMsgReq", {"dir_name"}},
      {"DiskDirAttrModifyMsgReq", {"ppdir_key", "pdir_key", "dir_key"}},
      {"DiskDirFileBatchMoveMsgReq", {"src_ppdir_key", "src_pdir_key", "dst_ppdir_key", "dst_pdir_key"}},
      {"DiskDirFileBatchMoveMsgRsp", {"src_pdir_mtime", "dst_pdir_mtime"}},
      {"DiskDirFileBatchDeleteMsgReq", {"ppdir_key", "pdir_key"}},
      {"DiskDirFileBatchDeleteMsgRsp", {"freed_space", "freed_index_cnt", "pdir_mtime"}},
      {"DiskTempFileItem", {"ppdir_key", "pdir_key", "file_id"}},
      {"DiskDirFileBatchDeleteExMsgRsp", {"freed_space", "freed_index_cnt"}},
      {"DiskRecycleListDirRspItem", {"dir_key", "dir_name", "dir_dtime", "dir_ttl"}},
      {"DiskRecycleListFileRspItem", {"file_id", "filename", "file_dtime", "file_ttl", "file_size"}},
      {"DiskRecycleDirRestoreReqItem", {"recycle_dir_key"}},
      {"DiskRecycleDirRestoreRspItem", {"retcode"}},
      {"DiskRecycleFileRestoreReqItem", {"recycle_file_id"}},
      {"DiskRecycleFileRestoreRspItem", {"retcode"}},
      {"DiskRecycleDirItem", {"dir_key"}},
      {"DiskRecycleDirItemResult", {"dir_key", "retcode"}},
      {"DiskRecycleFileItem", {"file_id"}},
      {"DiskRecycleFileItemResult", {"file_id", "retcode"}},
  };
  // The loop runs over all messages and not over the table, so a required field in a message that
  // the table does not mention is reported too.
  for (const Descriptor* type : AllMessages()) {
    auto it = required.find(type->name());
    // A type without an entry is expected to have no required field, which an empty vector
    // expresses.
    const std::vector<std::string> expected =
        it == required.end() ? std::vector<std::string>{} : it->second;
    EXPECT_EQ(RequiredFieldNames(type), expected) << type->full_name();
  }
}

TEST(SchemaFiles, EnumerationsOfTheCommonFile) {
  // The file is reached through a generated class this time, so the descriptor that the class
  // carries is exercised along with the pool.
  const FileDescriptor* common = cirrola::MsgHead::descriptor()->file();
  ASSERT_EQ(common->enum_type_count(), 3);
  EXPECT_EQ(common->enum_type(0)->name(), "KeyType");
  EXPECT_EQ(common->enum_type(1)->name(), "UserFlag");
  EXPECT_EQ(common->enum_type(2)->name(), "RLY_BID");
  // Enumerations declared inside a message do not appear in the file's own count and have to be
  // summed per message.
  int nested = 0;
  for (int i = 0; i < common->message_type_count(); ++i) {
    nested += common->message_type(i)->enum_type_count();
  }
  EXPECT_EQ(nested, 4);

  using Values = std::vector<std::pair<std::string, int>>;
  // The 3 file-level and 4 nested enumerations make the seven entries here. Nested ones are named
  // through their message, and the values stand in declaration order.
  const std::map<std::string, Values> values = {
      {"cirrola.MsgHead.Type", {{"ReqMsg", 1}, {"RspMsg", 2}}},
      {"cirrola.TokenInfo.TOKEN_TYPE", {{"MIMO_TOKEN", 0}, {"TK_TOKEN", 1}}},
      {"cirrola.GroupInfo.OP_USER_TYPE", {{"GROUP", 0}, {"USER", 1}}},
      {"cirrola.DirFileDupItem.file_dup_type", {{"dup_file", 1}, {"dup_dir", 2}}},
      {"cirrola.KeyType",
       {{"Skey", 1}, {"St", 3}, {"LSkey", 7}, {"A2", 8}, {"ShortLSkey", 11}, {"PcKlsKey", 16},
        {"MiniA2", 17}, {"PSkey", 27}, {"TkAccessToken", 192}, {"VasKey", 1000},
        {"PushSig", 1001}, {"CusSig", 1002}, {"TkAppRefreshToken", 1500},
        {"TkOaRefreshToken", 1501}}},
      {"cirrola.UserFlag",
       {{"UserFlagMimo", 0}, {"UserFlagTalko", 1}, {"UserFlagTkNotBindMimo", 2}}},
      {"cirrola.RLY_BID",
       {{"RLY_BID_MAIL", 2}, {"RLY_BID_MIMO_OFFLINE", 3}, {"RLY_BID_CIRROLA", 25},
        {"RLY_BID_TRANSFOR", 38}, {"RLY_BID_INDIVIDUAL", 51}, {"RLY_BID_DEPARTMENT", 52},
        {"RLY_BID_MIMO_GROUP", 102}, {"RLY_BID_MIMO_GROUP_TMP", 104},
        {"RLY_BID_MIMO_TEAM", 106}, {"RLY_BID_CIRROLA_STORE_COLLECTOR", 236}}},
  };
  // Names and numbers are collected by index and compared as one list, so a missing, extra,
  // renumbered or moved value each makes the comparison fail.
  for (const auto& [name, expected] : values) {
    const auto* e = Pool()->FindEnumTypeByName(name);
    ASSERT_NE(e, nullptr) << name;
    Values actual;
    for (int i = 0; i < e->value_count(); ++i) {
      actual.emplace_back(e->value(i)->name(), e->value(i)->number());
    }
    EXPECT_EQ(actual, expected) << name;
  }
  EXPECT_EQ(Pool()->FindFileByName("mdisk_client.proto")->enum_type_count(), 0);
  EXPECT_EQ(Pool()->FindFileByName("quill_proxy_client.proto")->enum_type_count(), 0);

  // Generated validity tests answer for the declared numbers only.
  for (int n : {1000, 1001, 1002, 1500, 1501, 1, 3, 192}) EXPECT_TRUE(cirrola::KeyType_IsValid(n)) << n;
  // The samples sit at the edges of the declared runs: 999 and 1003 enclose 1000 to 1002, 1499 and
  // 1502 enclose 1500 and 1501, and 2 falls in the gap between 1 and 3.
  for (int n : {0, 2, 999, 1003, 1499, 1502, -1, -1000}) EXPECT_FALSE(cirrola::KeyType_IsValid(n)) << n;
  // The range reaches past both ends, so of -3 to 5 only 0, 1 and 2 may be valid.
  for (int n = -3; n <= 5; ++n) EXPECT_EQ(cirrola::UserFlag_IsValid(n), n >= 0 && n <= 2) << n;
  // Here 1, 26 and 237 are direct neighbours of the declared 2, 25 and 236 that the next check
  // accepts.
  for (int n : {1, 26, 237, 0, -2}) EXPECT_FALSE(cirrola::RLY_BID_IsValid(n)) << n;
  for (int n : {2, 25, 236}) EXPECT_TRUE(cirrola::RLY_BID_IsValid(n)) << n;
  for (int n = -1; n <= 4; ++n) {
    EXPECT_EQ(cirrola::DirFileDupItem_file_dup_type_IsValid(n), n == 1 || n == 2) << n;
  }
  // The generated accessors must return the very object that the pool holds, not merely an equal
  // description.
  EXPECT_EQ(cirrola::KeyType_descriptor(), Pool()->FindEnumTypeByName("cirrola.KeyType"));
  EXPECT_EQ(cirrola::DirFileDupItem::file_dup_type_descriptor(),
            Pool()->FindEnumTypeByName("cirrola.DirFileDupItem.file_dup_type"));
}

TEST(SchemaFiles, EnvelopesReserveFiftyToMax) {
  // Both envelopes have to offer the same range, because each command number is bound once on the
  // request side and once on the response side.
  for (const Descriptor* envelope :
       {cirrola::ReqMsgBody::descriptor(), cirrola::RspMsgBody::descriptor()}) {
    SCOPED_TRACE(envelope->full_name());
    ASSERT_EQ(envelope->extension_range_count(), 1);
    EXPECT_EQ(envelope->extension_range(0)->start, 50);
    // The end of a range is exclusive. A range declared up to max therefore ends one past the
    // largest field number: 536870911 + 1.
    EXPECT_EQ(envelope->extension_range(0)->end, FieldDescriptor::kMaxNumber + 1);
  }
  for (const Descriptor* type : AllMessages()) {
    // The two envelopes were checked above. For all other messages a count of 0 means that no file
    // can extend them.
    if (type->name() == "ReqMsgBody" || type->name() == "RspMsgBody") continue;
    EXPECT_EQ(type->extension_range_count(), 0) << type->full_name();
  }
}

// ---- Command numbers on both envelopes

TEST(CommandTable, HasEveryCommandOnce) {
  // insert reports false in its second member for a number already present, so a duplicate row
  // fails with its number in the message.
  std::set<int> numbers;
  // A row that does not name the disk file is counted under quill, so a misspelt file name upsets
  // both totals.
  int mdisk = 0, quill = 0;
  for (const CommandRow& row : kCommands) {
    EXPECT_TRUE(numbers.insert(row.number).second) << row.number;
    (std::string(row.file) == "mdisk_client.proto" ? mdisk : quill)++;
  }
  EXPECT_EQ(mdisk, kMdiskCommandCount);
  EXPECT_EQ(quill, kQuillCommandCount);
}

// Every command number resolves in the generated pool as the optional,
// file-level extension <Body>_body of each envelope, declared by its file.
TEST(CommandTable, EveryNumberResolvesInThePoolOnBothEnvelopes) {
  // The index is the side: 0 for requests and 1 for responses. Extension numbers belong to the
  // extended message, so the same number can stand for a different body on each envelope.
  const Descriptor* envelopes[] = {cirrola::ReqMsgBody::descriptor(),
                                   cirrola::RspMsgBody::descriptor()};
  for (const CommandRow& row : kCommands) {
    for (int side = 0; side < 2; ++side) {
      const std::string body = side == 0 ? row.request : row.response;
      SCOPED_TRACE(std::to_string(row.number) + " " + body);
      const FieldDescriptor* ext = Pool()->FindExtensionByNumber(envelopes[side], row.number);
      // The lookup returns null for a number that nobody registered, and everything after this
      // point dereferences the result.
      ASSERT_NE(ext, nullptr);
      EXPECT_EQ(ext->full_name(), "cirrola." + body + "_body");
      EXPECT_EQ(ext->containing_type(), envelopes[side]);
      // A null scope means that the extension is declared at file level and not inside a message.
      EXPECT_EQ(ext->extension_scope(), nullptr);
      EXPECT_EQ(ext->file()->name(), row.file);
      EXPECT_TRUE(ext->is_optional());
      EXPECT_FALSE(ext->is_packed());
      // Asserted before the next check because message_type returns null for a field of any other
      // type.
      ASSERT_EQ(ext->type(), FieldDescriptor::TYPE_MESSAGE);
      EXPECT_EQ(ext->message_type()->full_name(), "cirrola." + body);
      // Looking up by name must lead to the same object as looking up by number.
      EXPECT_EQ(Pool()->FindExtensionByName("cirrola." + body + "_body"), ext);
    }
  }
  // Nothing else extends the envelopes.
  for (const Descriptor* envelope : envelopes) {
    // The loop above proved that each row has its extension, and HasEveryCommandOnce that the
    // numbers differ. An equal count therefore leaves no room for an extension outside the table.
    std::vector<const FieldDescriptor*> all;
    Pool()->FindAllExtensions(envelope, &all);
    EXPECT_EQ(all.size(), std::size(kCommands)) << envelope->full_name();
  }
}

// Extensions are declared per file: requests first by ascending number, then
// the responses in the same order (the statistics file in its own order).
TEST(CommandTable, ExtensionsAreDeclaredInFileOrder) {
  for (const char* file_name : {"mdisk_client.proto", "quill_proxy_client.proto"}) {
    SCOPED_TRACE(file_name);
    const FileDescriptor* file = Pool()->FindFileByName(file_name);
    ASSERT_NE(file, nullptr);
    std::vector<std::string> expected;
    // Two passes over the table build the expected order: first all request bodies of this file,
    // then all its response bodies. The order of the rows in kCommands is thus part of what is
    // tested.
    for (const CommandRow& row : kCommands) {
      if (std::string(row.file) == file_name) expected.push_back(std::string(row.request) + "_body");
    }
    for (const CommandRow& row : kCommands) {
      if (std::string(row.file) == file_name) expected.push_back(std::string(row.response) + "_body");
    }
    std::vector<std::string> actual;
    for (int i = 0; i < file->extension_count(); ++i) actual.push_back(file->extension(i)->name());
    EXPECT_EQ(actual, expected);
  }
  // Each command contributes a request and a response: 68 stands for 34 commands and 12 for 6.
  EXPECT_EQ(Pool()->FindFileByName("mdisk_client.proto")->extension_count(), 68);
  EXPECT_EQ(Pool()->FindFileByName("quill_proxy_client.proto")->extension_count(), 12);
  EXPECT_EQ(Pool()->FindFileByName("cirrola_common_message.proto")->extension_count(), 0);
}

// The generated parsers find each body through the extension registry, which
// the library fills while it loads: the body arrives as an object of its
// generated class, and nothing lands among the unknown fields.
TEST(CommandTable, GeneratedParsersResolveEveryNumberToItsGeneratedClass) {
  // One envelope per side serves all rows. It has to be emptied between rows, or a body from an
  // earlier row would appear in the bytes compared at the end.
  std::unique_ptr<Message> envelopes[] = {
      std::make_unique<cirrola::ReqMsgBody>(), std::make_unique<cirrola::RspMsgBody>()};
  for (const CommandRow& row : kCommands) {
    for (int side = 0; side < 2; ++side) {
      const std::string body = side == 0 ? row.request : row.response;
      SCOPED_TRACE(std::to_string(row.number) + " " + body);
      const Descriptor* body_type = Pool()->FindMessageTypeByName("cirrola." + body);
      ASSERT_NE(body_type, nullptr);
      // The prototype belongs to the factory and must not be changed or deleted; New makes a
      // separate instance, which the unique_ptr owns.
      const Message* prototype =
          google::protobuf::MessageFactory::generated_factory()->GetPrototype(body_type);
      ASSERT_NE(prototype, nullptr);
      std::unique_ptr<Message> filled(prototype->New());
      // Filling the body sets its required fields, without which the checked parse and
      // serialization below would fail.
      FillAll(filled.get());

      // Hand-made envelope: key (number << 3 | 2), length, body.
      std::string wire;
      {
        // The inner scope matters: the coded stream reserves space in the string ahead of its
        // writes and gives the unused rest back only when destroyed. It is declared last and so
        // destroyed first, while raw still exists.
        google::protobuf::io::StringOutputStream raw(&wire);
        google::protobuf::io::CodedOutputStream out(&raw);
        // For number 15004 the tag is 15004 * 8 + 2 = 120034, written as the varint e2 a9 07. The
        // 2 is the wire type for length-delimited data.
        out.WriteTag(static_cast<uint32_t>(row.number) << 3 | 2);
        const std::string bytes = filled->SerializeAsString();
        // The length counts the bytes of the body alone, without the tag or the length itself.
        out.WriteVarint32(static_cast<uint32_t>(bytes.size()));
        out.WriteString(bytes);
      }
      Message* envelope = envelopes[side].get();
      envelope->Clear();
      ASSERT_TRUE(envelope->ParseFromString(wire));
      // An unregistered number would still parse, but would end up here as an unknown field, so
      // the successful parse alone proves nothing about registration.
      EXPECT_EQ(envelope->GetReflection()->GetUnknownFields(*envelope).field_count(), 0);
      const FieldDescriptor* ext =
          Pool()->FindExtensionByNumber(envelope->GetDescriptor(), row.number);
      ASSERT_NE(ext, nullptr);
      ASSERT_TRUE(envelope->GetReflection()->HasField(*envelope, ext));
      const Message& parsed = envelope->GetReflection()->GetMessage(*envelope, ext);
      // typeid on a reference to a polymorphic object gives its dynamic type. A body built by a
      // dynamic factory would have the right descriptor but a different class name.
      EXPECT_EQ(Demangled(typeid(parsed)), "cirrola::" + body);
      EXPECT_EQ(parsed.SerializeAsString(), filled->SerializeAsString());
      // With a single body set, the envelope must write the same tag, length and content that were
      // put together by hand.
      EXPECT_EQ(envelope->SerializeAsString(), wire);
    }
  }
}

// The generated extension identifiers carry the command numbers and the
// bodies' default instances.
TEST(CommandTable, GeneratedIdentifiersCarryNumberAndBodyType) {
  // Both objects outlive the expanded blocks and collect one body per row, so that after the
  // expansion they hold every command at once.
  cirrola::ReqMsgBody request;
  cirrola::RspMsgBody response;
// COREKIT_COMMANDS expands this block once per row, pasting _body onto the type names. The order
// inside is fixed: absence and the address of the default instance are checked first, since
// MutableExtension creates the body and makes HasExtension true even though nothing is set in it.
#define COREKIT_CHECK_IDENTIFIERS(n, Req, Rsp, file)                                     \
  {                                                                                      \
    SCOPED_TRACE(#Req);                                                                  \
    EXPECT_EQ(cirrola::Req##_body.number(), n);                                          \
    EXPECT_EQ(cirrola::Rsp##_body.number(), n);                                          \
    EXPECT_FALSE(request.HasExtension(cirrola::Req##_body));                             \
    EXPECT_EQ(&request.GetExtension(cirrola::Req##_body), &cirrola::Req::default_instance()); \
    EXPECT_EQ(&response.GetExtension(cirrola::Rsp##_body), &cirrola::Rsp::default_instance()); \
    request.MutableExtension(cirrola::Req##_body);                                       \
    response.MutableExtension(cirrola::Rsp##_body);                                      \
    EXPECT_TRUE(request.HasExtension(cirrola::Req##_body));                              \
    EXPECT_TRUE(response.HasExtension(cirrola::Rsp##_body));                             \
  }
  COREKIT_COMMANDS(COREKIT_CHECK_IDENTIFIERS)
#undef COREKIT_CHECK_IDENTIFIERS
  // Every body present and empty: its key and a zero length, in ascending number.
  std::vector<const FieldDescriptor*> present;
  // ListFields returns only fields that are present, extensions included, sorted by number. The
  // count must therefore equal the number of rows.
  request.GetReflection()->ListFields(request, &present);
  ASSERT_EQ(present.size(), std::size(kCommands));
  for (size_t i = 1; i < present.size(); ++i) {
    EXPECT_LT(present[i - 1]->number(), present[i]->number());
  }
  // Empty bodies lack their required fields: written and read partially.
  EXPECT_FALSE(request.IsInitialized());
  // The Partial variants skip the check for required fields; the plain ones would reject these
  // bodies. The two lookups afterwards take one body from each command file.
  cirrola::ReqMsgBody parsed;
  ASSERT_TRUE(parsed.ParsePartialFromString(request.SerializePartialAsString()));
  EXPECT_TRUE(parsed.HasExtension(cirrola::QuillProxyClientReq_body));
  EXPECT_TRUE(parsed.HasExtension(cirrola::DiskAlbumRecentInfoGetReq_body));
}

// Unknown fields must survive a round trip. The bytes are 6 + 3 + 4 = 13 long, and the length is
// passed explicitly because the data contains zero bytes, at which a plain C string would end. The
// tag d2 89 01 decodes to 17618, which is 2202 * 8 + 2.
TEST(CommandTable, NumbersNobodyRegistersStayUnknownAndAreWrittenBack) {
  // 2202 lies in the extension range but no file binds it; 40 lies below it;
  // 15004 is the statistics file's.
  const std::string wire("\xd2\x89\x01\x02\x08\x01"   // 2202, length 2: {1: 1}
                         "\xc2\x02\x00"               // 40, length 0
                         "\xe2\xa9\x07\x00",          // 15004, length 0
                         13);
  cirrola::ReqMsgBody request;
  // Unknown numbers do not make a parse fail, whether they lie inside the extension range or below
  // it.
  ASSERT_TRUE(request.ParseFromString(wire));
  EXPECT_TRUE(request.HasExtension(cirrola::QuillProxyTable171Req_body));
  // Asserted because the two index accesses below need both entries. Unknown fields keep the order
  // in which they arrived, so 2202 stays ahead of 40.
  ASSERT_EQ(request.unknown_fields().field_count(), 2);
  EXPECT_EQ(request.unknown_fields().field(0).number(), 2202);
  EXPECT_EQ(request.unknown_fields().field(1).number(), 40);
  // Declared extensions first, unknown fields after, unchanged.
  EXPECT_EQ(Hex(request.SerializeAsString()),
            Hex(std::string("\xe2\xa9\x07\x00" "\xd2\x89\x01\x02\x08\x01" "\xc2\x02\x00", 13)));
  // The same bytes on the other envelope resolve 15004 to the response body, while the other two
  // numbers stay unknown there as well.
  cirrola::RspMsgBody response;
  ASSERT_TRUE(response.ParseFromString(wire));
  EXPECT_TRUE(response.HasExtension(cirrola::QuillProxyTable171Rsp_body));
  EXPECT_EQ(response.unknown_fields().field_count(), 2);
}

}  // namespace
}  // namespace corekit_proto_test
