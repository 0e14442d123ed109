// Shared album methods: the albums, their files and their feeds, one row per
// method.
#include "drive_method.h"

namespace cirrola {
namespace drive {
namespace {

// `int32` load type, handed to the SDK as its load type unchanged.
struct LoadType : I32 {
  // The cast changes only the C++ type: a script value of 2, read as int32, reaches the SDK as the
  // load type with value 2. No comparison with the enumerators takes place here.
  static kxCirrolaDataLoadType Pass(Value v) { return static_cast<kxCirrolaDataLoadType>(v); }
};

// A row in AlbumMethods names the Op_ type of its method as the first template argument, so a new
// method needs a line in this list and a row in the table. The row's argument and result lists
// must fit the SDK method, because the Op type is what ties them to it.
DRIVE_OP(inviteShareAlbum);
DRIVE_OP(joinShareAlbum);
DRIVE_OP(leaveShareAlbum);
DRIVE_OP(createShareAlbum);
DRIVE_OP(modifyShareAlbum);
DRIVE_OP(deleteShareAlbum);
// The answer carries a flag between the album list and the code. fetchShareAlbumRedDot returns the
// same ShareDirDir list without that flag, so the two rows need different completion types.
DRIVE_OP(fetchShareAlbumList);
DRIVE_OP(fetchShareAlbumRedDot);
DRIVE_OP(fetchShareAlbum);
DRIVE_OP(fetchMimoFriendsList);
// The single argument is a LoadType, and two flags follow the message list in the answer.
DRIVE_OP(fetchShareAlbumMessageList);
DRIVE_OP(fetchShareAlbumDir);
DRIVE_OP(fetchShareAlbumUserGroupName);
DRIVE_OP(setShareAlbumUserGroupName);
DRIVE_OP(uploadShareAlbumFile);
DRIVE_OP(downloadShareAlbumFile);
DRIVE_OP(previewShareAlbumFile);
// Files come before folders in this answer. fetchShareAlbumFeedFileList has them the other way
// round, folders first, so a result list can't be copied from one row to the other.
DRIVE_OP(fetchShareAlbumFileList);
// The script receives the file item and also the whole response message, followed by a flag and
// the code.
DRIVE_OP(fetchShareAlbumFile);
DRIVE_OP(fetchShareAlbumFileEXIF);
DRIVE_OP(fetchShareAlbumFileComment);
// The row lists seven positional arguments, four of them strings, so a swap of two strings would
// not show up in the types. The answer is a text and then the code.
DRIVE_OP(addShareAlbumFileComment);
DRIVE_OP(deleteShareAlbumFileComment);
DRIVE_OP(likeShareAlbumFile);
// Takes one folder key where AlbumBatchArgs has two, which is why its row spells the arguments
// out. It also answers with two unsigned counts before the code, while moveShareAlbumDirFile
// answers with the code alone.
DRIVE_OP(deleteShareAlbumDirFile);
DRIVE_OP(moveShareAlbumDirFile);
DRIVE_OP(modifyShareAlbumDir);
DRIVE_OP(modifyShareAlbumFile);
// Has the same argument and result lists as modifyShareAlbumDir. Only the Op type decides which
// SDK method runs, so naming the wrong one in a row would not be caught by those lists.
DRIVE_OP(modifyShareDirDir);
DRIVE_OP(copyShareAlbumDirFileToCirrola);
// Starts with the six arguments of AlbumBatchArgs and adds two strings, eight in all. The opposite
// direction, copyShareAlbumDirFileToCirrola, uses the alias as it is.
DRIVE_OP(copyShareAlbumDirFileFromCirrola);
DRIVE_OP(fetchShareAlbumFeedList);
DRIVE_OP(fetchShareAlbumFeed);
DRIVE_OP(fetchShareAlbumFeedFileList);
DRIVE_OP(deleteShareAlbumFeed);
DRIVE_OP(copyShareAlbumFeedToCirrola);
DRIVE_OP(fetchShareAlbumFeedComment);
// The argument order differs from addShareAlbumFileComment: three strings come first here and the
// hex key is last, whereas the file form has its key in second place.
DRIVE_OP(addShareAlbumFeedComment);
DRIVE_OP(deleteShareAlbumFeedComment);
// A feed is named by one string, so the flag is the second argument. In likeShareAlbumFile the
// file takes three arguments to name and the flag is the fourth.
DRIVE_OP(likeShareAlbumFeed);

// The arguments that name one file of an album: file id, folder key, owner, root key.
using AlbumFileArgs = Args<Str, Hex, I64, Hex>;
// A batch of an album's folders and files: folders, files, two folder keys, owner, root key.
using AlbumBatchArgs = Args<Array<DirItem>, Array<FileItem>, Hex, Hex, I64, Hex>;

}  // namespace

// Builds the table anew on each call and returns it by value. The using directive stays inside
// this function, so the message classes can be written without a prefix in the rows and nowhere
// else in the namespace.
std::vector<DriveMethod> AlbumMethods() {
  using namespace cirrola;  // NOLINT: message classes
// For methods that take one request message and answer with one response message. The row for
// createShareAlbum becomes the name "createShareAlbum" and a handler over Op_createShareAlbum. The
// response class goes into both the completion type and the result list, so the two can't drift
// apart.
#define ALBUM_MSG_ROW(method, req, rsp) \
  { #method, DriveHandler<Op_##method, Args<Msg<req>>, kxMessageDone<rsp>, MsgResults<rsp>> }
// For methods that answer with a code only. The variadic part keeps the commas between argument
// readers: leaveShareAlbum, Hex, I64 gives Args<Hex, I64>. At least one reader follows the method
// name in the rows below.
#define ALBUM_CODE_ROW(method, ...) \
  { #method, DriveHandler<Op_##method, Args<__VA_ARGS__>, kxCodeDone, Results<Code>> }
  // Readers in Args stand in the order of the script's arguments, and entries in Results in the
  // order of the SDK's answer. In the rows that spell out Results, Code is last. Changing an order
  // here changes what the script has to pass or receives, even where the types still fit.
  return {
      // Albums.
      {"inviteShareAlbum",
       DriveHandler<Op_inviteShareAlbum, Args<SharedMsg<DirItem>, I64>, kxTextDone, Results<RText, Code>>},
      ALBUM_CODE_ROW(joinShareAlbum, Msg<ShareDirDirJoinMsgReq>),
      ALBUM_CODE_ROW(leaveShareAlbum, Hex, I64),
      ALBUM_MSG_ROW(createShareAlbum, ShareDirDirCreateMsgReq, ShareDirDirCreateMsgRsp),
      ALBUM_CODE_ROW(modifyShareAlbum, Msg<ShareDirDirModifyMsgReq>),
      ALBUM_CODE_ROW(deleteShareAlbum, Msg<ShareDirDirDeleteMsgReq>),
      {"fetchShareAlbumList", DriveHandler<Op_fetchShareAlbumList, Args<>, kxShareAlbumListFlagDone,
                                           Results<RList<ShareDirDir>, RBool, Code>>},
      {"fetchShareAlbumRedDot",
       DriveHandler<Op_fetchShareAlbumRedDot, Args<>, kxShareAlbumListDone, Results<RList<ShareDirDir>, Code>>},
      {"fetchShareAlbum", DriveHandler<Op_fetchShareAlbum, Args<Hex, I64, Hex>, kxShareAlbumFlagDone,
                                       Results<RMsg<ShareDirDir>, RBool, Code>>},
      {"fetchMimoFriendsList", DriveHandler<Op_fetchMimoFriendsList, Args<>, kxMessageDone<ShareDirFriendListMsgRsp>,
                                            MsgResults<ShareDirFriendListMsgRsp>>},
      {"fetchShareAlbumMessageList", DriveHandler<Op_fetchShareAlbumMessageList, Args<LoadType>, kxShareAlbumMessagesDone,
                                                  Results<RList<ShareDirMessage>, RBool, RBool, Code>>},
      {"fetchShareAlbumDir", DriveHandler<Op_fetchShareAlbumDir, Args<Hex>, kxShareAlbumDirFlagDone,
                                          Results<RMsg<DirItem>, RBool, Code>>},
      ALBUM_MSG_ROW(fetchShareAlbumUserGroupName, ShareDirUserInfoGetMsgReq, ShareDirUserInfoGetMsgRsp),
      ALBUM_CODE_ROW(setShareAlbumUserGroupName, Msg<ShareDirUserInfoSetMsgReq>),

      // Album files and folders.
      ALBUM_MSG_ROW(uploadShareAlbumFile, ShareDirFileUploadMsgReq, ShareDirFileUploadMsgRsp),
      ALBUM_MSG_ROW(downloadShareAlbumFile, ShareDirFileBatchDownloadMsgReq, ShareDirFileBatchDownloadMsgRsp),
      ALBUM_MSG_ROW(previewShareAlbumFile, ShareDirFileAbsMsgReq, ShareDirFileAbsMsgRsp),
      {"fetchShareAlbumFileList", DriveHandler<Op_fetchShareAlbumFileList, Args<Hex, I64, Hex>, kxShareAlbumFilesDirsDone,
                                               Results<RList<FileItem>, RList<DirItem>, RBool, Code>>},
      {"fetchShareAlbumFile", DriveHandler<Op_fetchShareAlbumFile, AlbumFileArgs, kxShareAlbumFileDone,
                                           Results<RMsg<FileItem>, RMsg<ShareDirFileMsgRsp>, RBool, Code>>},
      {"fetchShareAlbumFileEXIF", DriveHandler<Op_fetchShareAlbumFileEXIF, AlbumFileArgs,
                                               kxMessageDone<ShareDirFileDetailMsgRsp>, MsgResults<ShareDirFileDetailMsgRsp>>},
      {"fetchShareAlbumFileComment", DriveHandler<Op_fetchShareAlbumFileComment, AlbumFileArgs, kxShareAlbumCommentsDone,
                                                  Results<RList<ShareDirComment>, RBool, Code>>},
      {"addShareAlbumFileComment", DriveHandler<Op_addShareAlbumFileComment, Args<Str, Hex, I64, Str, Str, I64, Str>,
                                                kxTextDone, Results<RText, Code>>},
      ALBUM_CODE_ROW(deleteShareAlbumFileComment, Str, Hex, I64, Str),
      ALBUM_CODE_ROW(likeShareAlbumFile, Str, Hex, I64, Bool),
      {"deleteShareAlbumDirFile", DriveHandler<Op_deleteShareAlbumDirFile, Args<Array<DirItem>, Array<FileItem>, Hex, I64, Hex>,
                                               kxCountsDone, Results<RU32, RU32, Code>>},
      {"moveShareAlbumDirFile", DriveHandler<Op_moveShareAlbumDirFile, AlbumBatchArgs, kxCodeDone, Results<Code>>},
      ALBUM_CODE_ROW(modifyShareAlbumDir, SharedMsg<DirItem>, SharedMsg<DirItem>, I64, Hex),
      ALBUM_CODE_ROW(modifyShareAlbumFile, SharedMsg<FileItem>, SharedMsg<FileItem>, I64, Hex),
      ALBUM_CODE_ROW(modifyShareDirDir, SharedMsg<DirItem>, SharedMsg<DirItem>, I64, Hex),
      {"copyShareAlbumDirFileToCirrola",
       DriveHandler<Op_copyShareAlbumDirFileToCirrola, AlbumBatchArgs, kxCodeDone, Results<Code>>},
      ALBUM_CODE_ROW(copyShareAlbumDirFileFromCirrola, Array<DirItem>, Array<FileItem>, Hex, Hex, I64, Hex, Str, Str),

      // Album feeds.
      {"fetchShareAlbumFeedList", DriveHandler<Op_fetchShareAlbumFeedList, Args<LoadType, Str, Hex, I64, Hex, I64>,
                                               kxMessageDone<ShareDirFeedListMsgRsp>, MsgResults<ShareDirFeedListMsgRsp>>},
      {"fetchShareAlbumFeed", DriveHandler<Op_fetchShareAlbumFeed, Args<Str>, kxShareAlbumFeedDone,
                                           Results<RMsg<ShareDirFeed>, RMsg<ShareDirFeedMsgRsp>, RBool, Code>>},
      {"fetchShareAlbumFeedFileList", DriveHandler<Op_fetchShareAlbumFeedFileList, Args<Str, Str>, kxShareAlbumFeedFilesDone,
                                                   Results<RList<DirItem>, RList<FileItem>, RText, RBool, Code>>},
      ALBUM_CODE_ROW(deleteShareAlbumFeed, Str, I64, Hex),
      ALBUM_CODE_ROW(copyShareAlbumFeedToCirrola, Str, Hex, I64, Hex),
      {"fetchShareAlbumFeedComment", DriveHandler<Op_fetchShareAlbumFeedComment, Args<Str>, kxShareAlbumCommentsDone,
                                                  Results<RList<ShareDirComment>, RBool, Code>>},
      {"addShareAlbumFeedComment", DriveHandler<Op_addShareAlbumFeedComment, Args<Str, Str, Str, I64, Str, I64, Hex>,
                                                kxTextDone, Results<RText, Code>>},
      ALBUM_CODE_ROW(deleteShareAlbumFeedComment, Str, Str, I64, Hex),
      ALBUM_CODE_ROW(likeShareAlbumFeed, Str, Bool),
  };
#undef ALBUM_CODE_ROW
#undef ALBUM_MSG_ROW
}

}  // namespace drive
}  // namespace cirrola
