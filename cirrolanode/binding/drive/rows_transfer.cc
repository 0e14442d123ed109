// Transfer checks: the answers with which uploads, downloads, previews,
// backups and cloud plays begin, the cancelling of uploads and the backup
// folder. One row per method.
#include "drive_method.h"

namespace cirrola {
namespace drive {
namespace {

using cirrola::DiskTempFileItem;
using cirrola::FileItem;

// The copy handed over always carries file_exist_option: the script's value
// when it set one, else the field's default (6).
struct Op_checkUploadFile {
  // Takes the file by value, so the change below stays in this copy and the caller's message is
  // left as it was.
  template <class Done>
  static void Call(kxCirrolaSDK* sdk, FileItem file, Done&& done) {
    // Looks idle but is needed: reading an unset field gives its default, and writing it back
    // marks the field as set. Without this line an unset option would be missing from the request
    // instead of going out as 6.
    file.set_file_exist_option(file.file_exist_option());
    sdk->checkUploadFile(file, std::forward<Done>(done));
  }
};

// These lines supply the Op_ types for the rows of TransferMethods other than checkUploadFile,
// whose struct is written out above.
DRIVE_OP(checkReUploadFile);
DRIVE_OP(checkDownloadFile);
DRIVE_OP(checkPackageDownloadFiles);
DRIVE_OP(checkPreviewFile);
DRIVE_OP(checkBackupFile);
DRIVE_OP(checkCloudPlayFile);
DRIVE_OP(cancelUploadingFile);
DRIVE_OP(getBackupTargetDir);
DRIVE_OP(setBackupTargetDir);

// For answers in which the code comes before the message. The upload, re-upload and download rows
// use it, together with kxCodeMessageDone.
template <class Rsp>
using CodeFirst = Results<Code, RMsg<Rsp>>;

}  // namespace

// Builds the transfer rows. The completion type decides the result type: kxCodeMessageDone goes
// with CodeFirst, and kxMessageDone with MsgResults. Pairing them the other way round would not
// match the order in which the SDK delivers the values.
std::vector<DriveMethod> TransferMethods() {
  // The last three rows carry no response message class of their own: cancelUploadingFile gives
  // the code alone, getBackupTargetDir a directory, a text and the code, and setBackupTargetDir a
  // text and the code.
  return {
      {"checkUploadFile", DriveHandler<Op_checkUploadFile, Args<Msg<FileItem>>,
                                       kxCodeMessageDone<cirrola::DiskFileUploadMsgRsp>,
                                       CodeFirst<cirrola::DiskFileUploadMsgRsp>>},
      {"checkReUploadFile", DriveHandler<Op_checkReUploadFile, Args<Msg<FileItem>>,
                                         kxCodeMessageDone<cirrola::DiskFileOverWriteMsgRsp>,
                                         CodeFirst<cirrola::DiskFileOverWriteMsgRsp>>},
      {"checkDownloadFile", DriveHandler<Op_checkDownloadFile, Args<U32AtCall, Msg<FileItem>>,
                                         kxCodeMessageDone<cirrola::DiskFileBatchDownloadMsgRsp>,
                                         CodeFirst<cirrola::DiskFileBatchDownloadMsgRsp>>},
      {"checkPackageDownloadFiles",
       DriveHandler<Op_checkPackageDownloadFiles, Args<Msg<cirrola::DiskFilePackageDownloadMsgReq>>,
                    kxMessageDone<cirrola::DiskFilePackageDownloadMsgRsp>,
                    MsgResults<cirrola::DiskFilePackageDownloadMsgRsp>>},
      {"checkPreviewFile", DriveHandler<Op_checkPreviewFile, Args<Msg<FileItem>>,
                                        kxMessageDone<cirrola::DiskFileDocDownloadAbsMsgRsp>,
                                        MsgResults<cirrola::DiskFileDocDownloadAbsMsgRsp>>},
      {"checkBackupFile",
       DriveHandler<Op_checkBackupFile, Args<Msg<FileItem>, BoolAtCall, BoolAtCall>,
                    kxMessageDone<cirrola::DiskPicBackupRsp>, MsgResults<cirrola::DiskPicBackupRsp>>},
      {"checkCloudPlayFile",
       DriveHandler<Op_checkCloudPlayFile, Args<Msg<FileItem>, I64>, kxMessageDone<cirrola::CloudPlayApplyMsgRsp>,
                    MsgResults<cirrola::CloudPlayApplyMsgRsp>>},
      {"cancelUploadingFile",
       DriveHandler<Op_cancelUploadingFile, Args<ArrayRef<DiskTempFileItem>>, kxCodeDone, Results<Code>>},
      {"getBackupTargetDir",
       DriveHandler<Op_getBackupTargetDir, Args<>, kxDirTextDone, Results<RMsg<cirrola::DirItem>, RText, Code>>},
      {"setBackupTargetDir",
       DriveHandler<Op_setBackupTargetDir, Args<Hex, Hex>, kxTextDone, Results<RText, Code>>},
  };
}

}  // namespace drive
}  // namespace cirrola
