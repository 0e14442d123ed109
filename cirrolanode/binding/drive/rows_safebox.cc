// Safe box methods: access, content, the disk password and verification codes.
// One row per method; the synchronous deleteSafeBoxPendingDirkey is a plain
// handler beside the table.
//
// Passwords, keys, signatures and tokens pass through these methods as the
// scripts' messages and texts: nothing here reads, keeps, logs or prints them.
// Hex strings become bytes only for the SDK call; answers' byte strings become
// hexadecimal text only on the script thread.
#include <cstdint>
#include <string>

#include "drive_method.h"

namespace cirrola {
namespace drive {
namespace {

using cirrola::DirItem;
using cirrola::FileItem;

// `int32` handed to the SDK as the unsigned 32-bit value of the same bits
// (-1 arrives as 4294967295).
struct I32Bits : I32 {
  static uint32_t Pass(Value v) { return static_cast<uint32_t>(v); }
};

// A kxDirListResult as one array of eight: the directory item, the two
// directory lists, the two file lists, the second flag, the first flag and
// the text (its UTF-8 bytes, not hexadecimal). The record is copied in the
// completion; its lists and item are shared with the SDK.
struct RDirRecord {
  using Kept = kxDirListResult;
  static Kept Keep(const kxDirListResult& v) { return v; }
  static void Append(Values& out, const Kept& v) {
    v8::Local<v8::Array> array = Nan::New<v8::Array>(0);
    Nan::Set(array, 0, ScriptMessage<DirItem>::Wrap(v.dir));
    Nan::Set(array, 1, WrapList<DirItem>(v.firstDirList));
    Nan::Set(array, 2, WrapList<DirItem>(v.secondDirList));
    Nan::Set(array, 3, WrapList<FileItem>(v.firstList));
    Nan::Set(array, 4, WrapList<FileItem>(v.secondList));
    Nan::Set(array, 5, Nan::New(v.second));
    Nan::Set(array, 6, Nan::New(v.first));
    Nan::Set(array, 7, Utf8(v.text));
    out.push_back(array);
  }
};

// A key set copied whole; each key reaches the script as hexadecimal text,
// in the set's order.
struct RHexSet {
  using Kept = kxKeySet;
  static Kept Keep(const kxKeySet& v) { return v; }
  static void Append(Values& out, const Kept& v) {
    v8::Local<v8::Array> array = Nan::New<v8::Array>(0);
    uint32_t i = 0;
    for (const std::string& s : v) Nan::Set(array, i++, Utf8(kxToolkit::hex(s)));
    out.push_back(array);
  }
};

// deleteSafeBoxPendingDirkey(hexKey): synchronous, no function, reports nothing.
void DeleteSafeBoxPendingDirkey(const Info& info) {
  std::string key;
  {
    Frame frame(info);
    Hex::Read(frame, 0, &key);
  }
  SdkOf(info)->deleteSafeBoxPendingDirkey(Hex::Pass(key));
}

DRIVE_OP(publicKey4SafeBox);
DRIVE_OP(safeBoxRefreshToken);
DRIVE_OP(safeBoxLock);
DRIVE_OP(setupSafeBoxPassword);
DRIVE_OP(verifySafeBoxPassword);
DRIVE_OP(setSafeBoxRetrieveStrategy);
DRIVE_OP(safeBoxMoveIn);
DRIVE_OP(safeBoxMoveOut);
DRIVE_OP(updateSafeBoxPassword);
DRIVE_OP(fetchSafeBoxDirkey);
DRIVE_OP(safeBoxCheckPreviewFile);
DRIVE_OP(safeBoxPicFileDetail);
DRIVE_OP(safeBoxFileDecompressQuery);
DRIVE_OP(fetchSafeBoxList);
DRIVE_OP(fetchSafeBoxListRecursively);
DRIVE_OP(searchSafeBoxFile);
DRIVE_OP(searchSafeBoxDir);
DRIVE_OP(fetchSafeBoxFile);
DRIVE_OP(fetchSafeBoxDir);
DRIVE_OP(createSafeBoxDir);
DRIVE_OP(deleteSafeBoxDirFile);
DRIVE_OP(moveSafeBoxDirFile);
DRIVE_OP(modifySafeBoxDir);
DRIVE_OP(modifySafeBoxFile);
DRIVE_OP(checkSafeBoxUploadFile);
DRIVE_OP(checkSafeBoxDownloadFile);
DRIVE_OP(fetchSafeBoxPendingDirkeyList);
DRIVE_OP(subSafeBoxDirFileCounts);
DRIVE_OP(queryPassword);
DRIVE_OP(addPassword);
DRIVE_OP(deletePassword);
DRIVE_OP(modifyPassword);
DRIVE_OP(verifyPassword);
DRIVE_OP(getVerifyCode);
DRIVE_OP(checkVerifyCode);

}  // namespace

std::vector<DriveMethod> SafeBoxMethods() {
  using namespace cirrola;  // NOLINT: message classes
// A method whose only argument is its request message and whose answer is one message.
#define SAFEBOX_MSG_ROW(method, base)                                                                      \
  {                                                                                                        \
#method, DriveHandler<Op_##method, Args<Msg<base##MsgReq>>, kxMessageDone<base##MsgRsp>, \
                          MsgResults<base##MsgRsp>>                                                       \
  }
  return {
      // Access.
      {"publicKey4SafeBox", DriveHandler<Op_publicKey4SafeBox, Args<>, kxMessageDone<SafeBoxPublicKeyGetMsgRsp>,
                                         MsgResults<SafeBoxPublicKeyGetMsgRsp>>},
      SAFEBOX_MSG_ROW(safeBoxRefreshToken, SafeBoxRefreshToken),
      SAFEBOX_MSG_ROW(safeBoxLock, SafeBoxLock),
      SAFEBOX_MSG_ROW(setupSafeBoxPassword, SafeBoxPasswordSet),
      SAFEBOX_MSG_ROW(verifySafeBoxPassword, SafeBoxPasswordVerify),
      SAFEBOX_MSG_ROW(setSafeBoxRetrieveStrategy, SafeBoxSetSafeStrategy),
      {"safeBoxMoveIn", DriveHandler<Op_safeBoxMoveIn, Args<Array<DirItem>, Array<FileItem>>,
                                     kxMessageDone<SafeBoxMoveInMsgRsp>, MsgResults<SafeBoxMoveInMsgRsp>>},
      {"safeBoxMoveOut",
       DriveHandler<Op_safeBoxMoveOut, Args<Msg<SafeBoxMoveOutMsgReq>, Array<DirItem>, Array<FileItem>>,
                    kxMessageDone<SafeBoxMoveOutMsgRsp>, MsgResults<SafeBoxMoveOutMsgRsp>>},
      SAFEBOX_MSG_ROW(updateSafeBoxPassword, SafeBoxPasswordMod),
      {"fetchSafeBoxDirkey", DriveHandler<Op_fetchSafeBoxDirkey, Args<>, kxMessageDone<SafeBoxCheckStatusMsgRsp>,
                                          MsgResults<SafeBoxCheckStatusMsgRsp>>},
      SAFEBOX_MSG_ROW(safeBoxCheckPreviewFile, SafeBoxFileDocPreview),
      SAFEBOX_MSG_ROW(safeBoxPicFileDetail, SafeBoxPicFileDetail),
      SAFEBOX_MSG_ROW(safeBoxFileDecompressQuery, SafeBoxFileDecompressQuery),

      // Content.
      {"fetchSafeBoxList", DriveHandler<Op_fetchSafeBoxList, Args<Hex, Hex>, kxSafeBoxListDone,
                                        Results<RList<DirItem>, RList<FileItem>, RBool, RDataFrom, Code, RHex>>},
      {"fetchSafeBoxListRecursively", DriveHandler<Op_fetchSafeBoxListRecursively, Args<Hex, Hex>,
                                                   kxDirListRecursiveDone,
                                                   Results<RHex, RDirRecord, RBool, RDataFrom, Code>>},
      {"searchSafeBoxFile",
       DriveHandler<Op_searchSafeBoxFile, Args<Str, U32>, kxFileListDone, Results<RList<FileItem>, Code>>},
      {"searchSafeBoxDir",
       DriveHandler<Op_searchSafeBoxDir, Args<Str, U32>, kxDirListDone, Results<RList<DirItem>, Code>>},
      {"fetchSafeBoxFile",
       DriveHandler<Op_fetchSafeBoxFile, Args<Hex, Str>, kxFileDone, Results<RMsg<FileItem>, Code>>},
      {"fetchSafeBoxDir", DriveHandler<Op_fetchSafeBoxDir, Args<Hex>, kxDirDone, Results<RMsg<DirItem>, Code>>},
      {"createSafeBoxDir", DriveHandler<Op_createSafeBoxDir, Args<Hex, Str, Hex>, kxSafeBoxDirDone,
                                        Results<RMsg<DirItem>, Code, RHex>>},
      {"deleteSafeBoxDirFile", DriveHandler<Op_deleteSafeBoxDirFile, Args<Array<DirItem>, Array<FileItem>, Hex>,
                                            kxSafeBoxCountsDone, Results<RU32, RU32, Code, RHex>>},
      {"moveSafeBoxDirFile",
       DriveHandler<Op_moveSafeBoxDirFile, Args<Array<DirItem>, Array<FileItem>, Hex, Hex, Hex>, kxSafeBoxCountsDone,
                    Results<RI32, RI32, Code, RHex>>},
      {"modifySafeBoxDir", DriveHandler<Op_modifySafeBoxDir, Args<Msg<DirItem>, Msg<DirItem>, Hex>, kxCodeTextDone,
                                        Results<Code, RHex>>},
      {"modifySafeBoxFile", DriveHandler<Op_modifySafeBoxFile, Args<SharedMsg<FileItem>, SharedMsg<FileItem>, Hex>,
                                         kxCodeTextDone, Results<Code, RHex>>},
      {"checkSafeBoxUploadFile",
       DriveHandler<Op_checkSafeBoxUploadFile, Args<Msg<FileItem>>, kxCodeMessageDone<DiskFileUploadMsgRsp>,
                    Results<Code, RMsg<DiskFileUploadMsgRsp>>>},
      {"checkSafeBoxDownloadFile", DriveHandler<Op_checkSafeBoxDownloadFile, Args<I32Bits, Msg<FileItem>>,
                                                kxCodeMessageDone<DiskFileBatchDownloadMsgRsp>,
                                                Results<Code, RMsg<DiskFileBatchDownloadMsgRsp>>>},
      {"fetchSafeBoxPendingDirkeyList",
       DriveHandler<Op_fetchSafeBoxPendingDirkeyList, Args<>, kxKeySetDone, Results<RHexSet, Code>>},
      {"deleteSafeBoxPendingDirkey", DeleteSafeBoxPendingDirkey},
      {"subSafeBoxDirFileCounts", DriveHandler<Op_subSafeBoxDirFileCounts, Args<Hex>, kxSubCountsDone,
                                               Results<RBool, RHex, RU32, RU32, Code>>},

      // The disk password and verification codes.
      {"queryPassword", DriveHandler<Op_queryPassword, Args<>, kxFlagDone, Results<RBool, Code>>},
      {"addPassword", DriveHandler<Op_addPassword, Args<Str>, kxTextDone, Results<RText, Code>>},
      {"deletePassword", DriveHandler<Op_deletePassword, Args<Str, Bool>, kxCodeDone, Results<Code>>},
      {"modifyPassword", DriveHandler<Op_modifyPassword, Args<Hex, Hex>, kxTextDone, Results<RHex, Code>>},
      {"verifyPassword",
       DriveHandler<Op_verifyPassword, Args<Hex, Hex>, kxPasswordVerifyDone, Results<RHex, RHex, Code>>},
      SAFEBOX_MSG_ROW(getVerifyCode, GetVerifyCode),
      SAFEBOX_MSG_ROW(checkVerifyCode, CheckVerifyCode),
  };
#undef SAFEBOX_MSG_ROW
}

}  // namespace drive
}  // namespace cirrola
