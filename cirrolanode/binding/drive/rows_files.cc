// File and directory operations: one row per method.
#include <cstdio>

#include "drive_method.h"

namespace cirrola {
namespace drive {
namespace {

using cirrola::DirItem;
using cirrola::FileItem;

// Answers with two counts, a flag and the code. moveDirFile takes the same four arguments but has
// no flag in its answer, so it needs another completion type.
DRIVE_OP(copyDirFile);
DRIVE_OP(moveDirFile);
// Shares kxCountsDone with moveDirFile, yet its row converts the counts with RU32 where the move
// uses RI32.
DRIVE_OP(deleteDirFile);
DRIVE_OP(copyFileListToDir);
DRIVE_OP(copyFileToDir);
// Serves the form that takes a parent key and a name. Op_createDirReqRsp below calls an SDK method
// of the same name with a request message, so overload resolution picks between them.
DRIVE_OP(createDir);
DRIVE_OP(modifyDir);
DRIVE_OP(modifyFile);
// The result list has the code first and the text second, the reverse of the other rows here that
// return a value with a code.
DRIVE_OP(decompressFile);
DRIVE_OP(queryDecompress);
DRIVE_OP(starFile);
DRIVE_OP(notifyUserOperate);
DRIVE_OP(copyFromOtherCloud);
DRIVE_OP(copyToOtherCloud);
DRIVE_OP(clearRecycleItem);
DRIVE_OP(restoreRecycleItem);

// createDirReqRsp writes a trace line on the SDK's thread before queueing.
struct Op_createDirReqRsp {
  // Written by hand because the script's name differs from the SDK method and the answer needs a
  // step before delivery. DriveHandler takes it just like the types from DRIVE_OP.
  static void Call(kxCirrolaSDK* sdk, const cirrola::DiskDirCreateMsgReq& req,
                   kxMessageDone<cirrola::DiskDirCreateMsgRsp> done) {
    // The lambda keeps its own copy of done, since the parameter is gone once Call returns and the
    // answer may come later.
    sdk->createDir(req, [done](std::shared_ptr<cirrola::DiskDirCreateMsgRsp> rsp, int32_t code) {
      // A null response is replaced by the message's default instance, so the trace below can read
      // its fields without a test. Both branches are references, so nothing is copied, but with a
      // real response info points into the object rsp owns.
      const cirrola::CirrolaTeamDirInfo& info =
          rsp ? rsp->cirrola_team_dir_info() : cirrola::CirrolaTeamDirInfo::default_instance();
      // Runs for failed answers too. With a null response it prints the default values of both
      // fields.
      std::printf("CirrolaSDKV8::createDirReqRsp - rsp - cirrola_team_dir_info - auth_level: %u, member_num: %u\n",
                  info.auth_level(), info.member_num());
      // Pushes the line out before the answer is passed on, even when stdout is a buffered pipe.
      std::fflush(stdout);
      // Has to stay last: the move gives up this lambda's hold on the response, and info may refer
      // to memory inside it. A null response and its code are passed on unchanged.
      done(std::move(rsp), code);
    });
  }
};

}  // namespace

// Message classes carry the cirrola prefix in these rows, because only DirItem and FileItem are
// brought in by using declarations above.
std::vector<DriveMethod> FileMethods() {
  // Readers vary between similar rows: modifyDir takes Msg and modifyFile takes SharedMsg,
  // starFile takes Array and notifyUserOperate takes ArrayRef. Treat the reader as part of the SDK
  // method's signature, not as a matter of style.
  return {
      {"copyDirFile", DriveHandler<Op_copyDirFile, Args<Array<DirItem>, Array<FileItem>, Hex, Hex>, kxCountsFlagDone,
                                   Results<RI32, RI32, RBool, Code>>},
      {"moveDirFile", DriveHandler<Op_moveDirFile, Args<Array<DirItem>, Array<FileItem>, Hex, Hex>, kxCountsDone,
                                   Results<RI32, RI32, Code>>},
      {"deleteDirFile",
       DriveHandler<Op_deleteDirFile, Args<Array<DirItem>, Array<FileItem>>, kxCountsDone, Results<RU32, RU32, Code>>},
      {"copyFileListToDir", DriveHandler<Op_copyFileListToDir, Args<Array<FileItem>, Hex>, kxFileListDone,
                                         Results<RList<FileItem>, Code>>},
      {"copyFileToDir",
       DriveHandler<Op_copyFileToDir, Args<SharedMsg<FileItem>, Hex>, kxFileDone, Results<RMsg<FileItem>, Code>>},
      {"createDir", DriveHandler<Op_createDir, Args<Hex, Str>, kxDirDone, Results<RMsg<DirItem>, Code>>},
      {"createDirReqRsp",
       DriveHandler<Op_createDirReqRsp, Args<Msg<cirrola::DiskDirCreateMsgReq>>,
                    kxMessageDone<cirrola::DiskDirCreateMsgRsp>, MsgResults<cirrola::DiskDirCreateMsgRsp>>},
      {"modifyDir", DriveHandler<Op_modifyDir, Args<Msg<DirItem>, Msg<DirItem>>, kxCodeDone, Results<Code>>},
      {"modifyFile",
       DriveHandler<Op_modifyFile, Args<SharedMsg<FileItem>, SharedMsg<FileItem>>, kxCodeDone, Results<Code>>},
      {"decompressFile", DriveHandler<Op_decompressFile, Args<Msg<FileItem>, Msg<DirItem>, Str>, kxCodeTextDone,
                                      Results<Code, RText>>},
      {"queryDecompress",
       DriveHandler<Op_queryDecompress, Args<Msg<cirrola::DiskFileDecompressQueryExMsgReq>>,
                    kxMessageDone<cirrola::DiskFileDecompressQueryExMsgRsp>,
                    MsgResults<cirrola::DiskFileDecompressQueryExMsgRsp>>},
      {"starFile", DriveHandler<Op_starFile, Args<Array<FileItem>, Bool>, kxCodeDone, Results<Code>>},
      {"notifyUserOperate",
       DriveHandler<Op_notifyUserOperate, Args<I32AtCall, ArrayRef<FileItem>>, kxCodeDone, Results<Code>>},
      {"copyFromOtherCloud",
       DriveHandler<Op_copyFromOtherCloud, Args<Msg<cirrola::DiskFileCopyFromOtherBidMsgReq>>,
                    kxMessageDone<cirrola::DiskFileCopyFromOtherBidMsgRsp>,
                    MsgResults<cirrola::DiskFileCopyFromOtherBidMsgRsp>>},
      {"copyToOtherCloud",
       DriveHandler<Op_copyToOtherCloud, Args<Msg<cirrola::DiskFileCopyToOtherBidMsgReq>>,
                    kxMessageDone<cirrola::DiskFileCopyToOtherBidMsgRsp>,
                    MsgResults<cirrola::DiskFileCopyToOtherBidMsgRsp>>},
      {"clearRecycleItem",
       DriveHandler<Op_clearRecycleItem, Args<Msg<cirrola::DiskRecycleDirFileClearMsgReq>>,
                    kxMessageDone<cirrola::DiskRecycleDirFileClearMsgRsp>,
                    MsgResults<cirrola::DiskRecycleDirFileClearMsgRsp>>},
      {"restoreRecycleItem",
       DriveHandler<Op_restoreRecycleItem, Args<Msg<cirrola::DiskRecycleDirFileBatchRestoreMsgReq>>,
                    kxMessageDone<cirrola::DiskRecycleDirFileBatchRestoreMsgRsp>,
                    MsgResults<cirrola::DiskRecycleDirFileBatchRestoreMsgRsp>>},
  };
}

}  // namespace drive
}  // namespace cirrola
