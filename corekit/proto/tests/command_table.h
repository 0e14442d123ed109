// The command numbers of libcorekit's full-runtime schemas: each command binds
// its request body to cirrola.ReqMsgBody and its response body to
// cirrola.RspMsgBody under the command number, as the extensions
// <Request>_body and <Response>_body.
//
// X(number, Request, Response, "schema file that declares them")
#ifndef COREKIT_PROTO_TESTS_COMMAND_TABLE_H_
#define COREKIT_PROTO_TESTS_COMMAND_TABLE_H_

// Single source for the command list: a user passes a macro as X and gets one expansion per row.
// The message names are bare tokens, not types, so no generated header is needed to expand the
// table. Rows are grouped by schema file and are not in ascending order (15012 comes last), so a
// search must not rely on sorted numbers. Each row but the last needs its trailing backslash, or
// the macro ends early.
#define COREKIT_COMMANDS(X) \
  X(2201, DiskUserInfoGetMsgReq, DiskUserInfoGetMsgRsp, "mdisk_client.proto") \
  X(2203, DiskDirFileListMsgReq, DiskDirFileListMsgRsp, "mdisk_client.proto") \
  X(2220, DiskDirFileIncListMsgReq, DiskDirFileIncListMsgRsp, "mdisk_client.proto") \
  X(2222, DiskDirFileInfoListMsgReq, DiskDirFileInfoListMsgRsp, "mdisk_client.proto") \
  X(2223, DiskDirChangedTimeStampGetMsgReq, DiskDirChangedTimeStampGetMsgRsp, "mdisk_client.proto") \
  X(2224, DiskFileDecompressQueryMsgReq, DiskFileDecompressQueryMsgRsp, "mdisk_client.proto") \
  X(2225, DiskUserConfigGetMsgReq, DiskUserConfigGetMsgRsp, "mdisk_client.proto") \
  X(2301, DiskFileUploadMsgReq, DiskFileUploadMsgRsp, "mdisk_client.proto") \
  X(2302, DiskFileContinueUploadMsgReq, DiskFileContinueUploadMsgRsp, "mdisk_client.proto") \
  X(2402, DiskFileBatchDownloadMsgReq, DiskFileBatchDownloadMsgRsp, "mdisk_client.proto") \
  X(2414, DiskFileDocDownloadAbsMsgReq, DiskFileDocDownloadAbsMsgRsp, "mdisk_client.proto") \
  X(2505, DiskDirFileBatchDeleteMsgReq, DiskDirFileBatchDeleteMsgRsp, "mdisk_client.proto") \
  X(2507, DiskItemBatchDeleteMsgReq, DiskItemBatchDeleteMsgRsp, "mdisk_client.proto") \
  X(2508, DiskTempFileBatchDeleteMsgReq, DiskTempFileBatchDeleteMsgRsp, "mdisk_client.proto") \
  X(2509, DiskDirFileBatchDeleteExMsgReq, DiskDirFileBatchDeleteExMsgRsp, "mdisk_client.proto") \
  X(2605, DiskFileRenameMsgReq, DiskFileRenameMsgRsp, "mdisk_client.proto") \
  X(2606, DiskFileBatchRenameMsgReq, DiskFileBatchRenameMsgRsp, "mdisk_client.proto") \
  X(2614, DiskDirCreateMsgReq, DiskDirCreateMsgRsp, "mdisk_client.proto") \
  X(2615, DiskDirAttrModifyMsgReq, DiskDirAttrModifyMsgRsp, "mdisk_client.proto") \
  X(2618, DiskDirFileBatchMoveMsgReq, DiskDirFileBatchMoveMsgRsp, "mdisk_client.proto") \
  X(2619, DiskDirCreateByParentsMsgReq, DiskDirCreateByParentsMsgRsp, "mdisk_client.proto") \
  X(2624, DiskPicGroupIDMoveMsgReq, DiskPicGroupIDMoveMsgRsp, "mdisk_client.proto") \
  X(2625, DiskFileStarSetMsgReq, DiskFileStarSetMsgRsp, "mdisk_client.proto") \
  X(2626, DiskFileDecompressMsgReq, DiskFileDecompressMsgRsp, "mdisk_client.proto") \
  X(2702, DiskRecycleListMsgReq, DiskRecycleListMsgRsp, "mdisk_client.proto") \
  X(2703, DiskRecycleClearMsgReq, DiskRecycleClearMsgRsp, "mdisk_client.proto") \
  X(2708, DiskRecycleDirFileBatchRestoreMsgReq, DiskRecycleDirFileBatchRestoreMsgRsp, "mdisk_client.proto") \
  X(2709, DiskRecycleOverdueDirFileNumGetMsgReq, DiskRecycleOverdueDirFileNumGetMsgRsp, "mdisk_client.proto") \
  X(2710, DiskRecycleDirFileClearMsgReq, DiskRecycleDirFileClearMsgRsp, "mdisk_client.proto") \
  X(2801, DiskPicUploadReq, DiskPicUploadRsp, "mdisk_client.proto") \
  X(2802, DiskPicGroupDeleteReq, DiskPicGroupDeleteRsp, "mdisk_client.proto") \
  X(2803, DiskPicBackupReq, DiskPicBackupRsp, "mdisk_client.proto") \
  X(2804, DiskAlbumStatusReportReq, DiskAlbumStatusReportRsp, "mdisk_client.proto") \
  X(2805, DiskAlbumRecentInfoGetReq, DiskAlbumRecentInfoGetRsp, "mdisk_client.proto") \
  X(15004, QuillProxyTable171Req, QuillProxyTable171Rsp, "quill_proxy_client.proto") \
  X(15020, QuillProxyTable39Req, QuillProxyTable39Rsp, "quill_proxy_client.proto") \
  X(15021, QuillProxyTable40Req, QuillProxyTable40Rsp, "quill_proxy_client.proto") \
  X(15022, QuillProxyTable41Req, QuillProxyTable41Rsp, "quill_proxy_client.proto") \
  X(15023, NxInfoReq, NxInfoRsp, "quill_proxy_client.proto") \
  X(15012, QuillProxyClientReq, QuillProxyClientRsp, "quill_proxy_client.proto")

namespace corekit_proto_test {

// One table row as plain data. The pointers refer to string literals, so they stay valid for the
// whole run and nobody frees them.
struct CommandRow {
  // Field number of the extension on both envelopes, so one number serves request and response. On
  // the wire, 2201 gives the length-delimited tag 2201 * 8 + 2 = 17610.
  int number;
  const char* request;   // message name in package cirrola
  const char* response;
  const char* file;
};

// The row macro turns names into strings, so the first entry becomes {2201,
// "DiskUserInfoGetMsgReq", "DiskUserInfoGetMsgRsp", "mdisk_client.proto"}. The array length
// follows the table by itself.
inline constexpr CommandRow kCommands[] = {
#define COREKIT_COMMAND_ROW(n, req, rsp, file) {n, #req, #rsp, file},
    COREKIT_COMMANDS(COREKIT_COMMAND_ROW)
#undef COREKIT_COMMAND_ROW
};

inline constexpr int kMdiskCommandCount = 34;
// Same rule for quill_proxy_client.proto: 6 rows, 12 extensions. Together the two counts make the
// 40 rows of kCommands.
inline constexpr int kQuillCommandCount = 6;

}  // namespace corekit_proto_test

#endif  // COREKIT_PROTO_TESTS_COMMAND_TABLE_H_
