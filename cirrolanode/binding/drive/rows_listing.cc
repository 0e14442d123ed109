// Directory and file listings: one row per method.
#include "drive_method.h"

namespace cirrola {
namespace drive {
namespace {

using cirrola::DirItem;
using cirrola::FileItem;

// Each type in this list is named by one row of ListingMethods, where its arguments and answer are
// laid out.
DRIVE_OP(fetchDir);
// Folders come first, then files, a flag, the data source and the code.
DRIVE_OP(fetchDirFileList);
// The answer begins with the folder part and then the key. fetchDirFileListRecursively delivers
// the key first and adds the data source, so the two result lists must not be exchanged.
DRIVE_OP(fetchDirFileListFullFromNetwork);
DRIVE_OP(fetchDirFileListRecursively);
DRIVE_OP(fetchDirPathFromNetwork);
DRIVE_OP(fetchDirSubItemCount);
// Answers with a flag, a key and two counts, where fetchDirSubItemCount gives a single count for
// the same kind of argument.
DRIVE_OP(subDirFileCounts);
// The completion carries plain strings, and RHexList gives them to the script as hex, matching the
// Hex form in which folder keys are taken as arguments.
DRIVE_OP(fetchAllSubDirkeyList);
DRIVE_OP(fetchFile);
DRIVE_OP(fetchFileInfo);
// Reads the same file array as fetchFileInfo but returns a file list through RLentList and
// kxLentFilesDone. RList is paired with kxFileListDone in this table.
DRIVE_OP(fetchStarInfo);
DRIVE_OP(fetchStarFileList);
DRIVE_OP(fetchRecycleList);
DRIVE_OP(fetchRecycleNum);
// Shares its completion and result list with fetchDuplicateFile and fetchAllZeroSizeFiles. It
// differ from them in taking an int64 argument.
DRIVE_OP(fetchLargeFiles);
DRIVE_OP(fetchDuplicateFile);
DRIVE_OP(fetchAllZeroSizeFiles);

}  // namespace

// Returns a fresh table by value on each call, with no state kept between calls.
std::vector<DriveMethod> ListingMethods() {
  // RDataFrom appears in only some rows. fetchDirFileListFullFromNetwork has none, while the
  // recursive and starred listings place it just before the code. Adding or removing it changes
  // the number of values in the result list, so the completion type has to change with it.
  return {
      {"fetchDir", DriveHandler<Op_fetchDir, Args<Hex>, kxDirDone, Results<RMsg<DirItem>, Code>>},
      {"fetchDirFileList", DriveHandler<Op_fetchDirFileList, Args<Hex>, kxDirFileListDone,
                                        Results<RList<DirItem>, RList<FileItem>, RBool, RDataFrom, Code>>},
      {"fetchDirFileListFullFromNetwork", DriveHandler<Op_fetchDirFileListFullFromNetwork, Args<Hex>,
                                                       kxDirListFullDone, Results<RDirPart, RHex, RBool, Code>>},
      {"fetchDirFileListRecursively",
       DriveHandler<Op_fetchDirFileListRecursively, Args<Hex>, kxDirListRecursiveDone,
                    Results<RHex, RDirPart, RBool, RDataFrom, Code>>},
      {"fetchDirPathFromNetwork",
       DriveHandler<Op_fetchDirPathFromNetwork, Args<Msg<cirrola::LibDirPathGetMsgReq>>,
                    kxMessageDone<cirrola::LibDirPathGetMsgRsp>, MsgResults<cirrola::LibDirPathGetMsgRsp>>},
      {"fetchDirSubItemCount", DriveHandler<Op_fetchDirSubItemCount, Args<Hex>, kxCountDone, Results<RU32, Code>>},
      {"subDirFileCounts",
       DriveHandler<Op_subDirFileCounts, Args<Hex>, kxSubCountsDone, Results<RBool, RHex, RU32, RU32, Code>>},
      {"fetchAllSubDirkeyList",
       DriveHandler<Op_fetchAllSubDirkeyList, Args<Hex>, kxStringListDone, Results<RHexList, Code>>},
      {"fetchFile", DriveHandler<Op_fetchFile, Args<Hex, Str>, kxFileDone, Results<RMsg<FileItem>, Code>>},
      {"fetchFileInfo",
       DriveHandler<Op_fetchFileInfo, Args<ArrayRef<FileItem>>, kxMessageDone<cirrola::DiskFileBatchQueryMsgRsp>,
                    MsgResults<cirrola::DiskFileBatchQueryMsgRsp>>},
      {"fetchStarInfo", DriveHandler<Op_fetchStarInfo, Args<ArrayRef<FileItem>>, kxLentFilesDone,
                                     Results<RLentList<FileItem>, Code>>},
      {"fetchStarFileList", DriveHandler<Op_fetchStarFileList, Args<>, kxStarFileListDone,
                                         Results<RFileRecord, RBool, RBool, RDataFrom, Code>>},
      {"fetchRecycleList",
       DriveHandler<Op_fetchRecycleList, Args<Msg<cirrola::DiskRecycleListMsgReq>>,
                    kxMessageDone<cirrola::DiskRecycleListMsgRsp>, MsgResults<cirrola::DiskRecycleListMsgRsp>>},
      {"fetchRecycleNum",
       DriveHandler<Op_fetchRecycleNum, Args<>, kxMessageDone<cirrola::DiskRecycleOverdueDirFileNumGetMsgRsp>,
                    MsgResults<cirrola::DiskRecycleOverdueDirFileNumGetMsgRsp>>},
      {"fetchLargeFiles",
       DriveHandler<Op_fetchLargeFiles, Args<I64>, kxFileListDone, Results<RList<FileItem>, Code>>},
      {"fetchDuplicateFile",
       DriveHandler<Op_fetchDuplicateFile, Args<>, kxFileListDone, Results<RList<FileItem>, Code>>},
      {"fetchAllZeroSizeFiles",
       DriveHandler<Op_fetchAllZeroSizeFiles, Args<>, kxFileListDone, Results<RList<FileItem>, Code>>},
  };
}

}  // namespace drive
}  // namespace cirrola
