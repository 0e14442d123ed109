// Share link methods: one row per method.
#include <list>
#include <memory>
#include <string>

#include "drive_method.h"

namespace cirrola {
namespace drive {
namespace {

using cirrola::DirItem;
using cirrola::FileItem;

// These lines supply the Op_ types named by the rows of ShareMethods, one for each row. A row
// whose line is missing does not compile.
DRIVE_OP(checkDownloadShareFile);
DRIVE_OP(checkShareFile);
DRIVE_OP(saveShareData);
DRIVE_OP(fetchShareLinkCount);
DRIVE_OP(addShareLink);
DRIVE_OP(deleteShareLink);
DRIVE_OP(fetchShareLinkList);
DRIVE_OP(addSharePassword);
DRIVE_OP(modifySharePassword);
DRIVE_OP(deleteSharePassword);
DRIVE_OP(fetchShareLinkInfo);

// `string` handed to the SDK as a modifiable text the method owns.
struct OwnedStr {
  using Value = std::shared_ptr<std::string>;
  // Makes a new string for this call, so two calls do not share one text. Being behind a shared
  // pointer, it keeps its address when the Value is copied or moved.
  static bool Read(Frame& f, int i, Value* out) {
    *out = std::make_shared<std::string>();
    // Str does the reading, straight into the new string, and its verdict is returned unchanged:
    // an argument that Str refuses is refused here too.
    return Str::Read(f, i, out->get());
  }
  // Gives a modifiable reference although v is const, since a const shared_ptr does not make its
  // target const. Read must have run first, as the pointer starts out null, and some copy of the
  // Value must live as long as the reference is used.
  static std::string& Pass(const Value& v) { return *v; }
};

}  // namespace

// Builds the share rows: script name, Op_ type, argument kinds, completion type, callback values.
// When a response class changes, change it both in the completion and in the results of its row.
std::vector<DriveMethod> ShareMethods() {
  using namespace cirrola;  // NOLINT: message classes
  // checkShareFile is the widest row: five arguments, of which the fourth is the modifiable
  // OwnedStr, and four callback values, three texts and then the code. fetchShareLinkCount takes
  // no argument and gives three counts before the code.
  return {
      {"checkDownloadShareFile",
       DriveHandler<Op_checkDownloadShareFile, Args<Str, Msg<FileItem>>, kxShareDownloadDone,
                    MsgResults<CirrolaSharePartDownloadMsgRsp>>},
      {"checkShareFile",
       DriveHandler<Op_checkShareFile,
                    Args<Array<DirItem>, Array<FileItem>, SharedTextsShared, OwnedStr, SharedMsg<CirrolaShareAuthInfo>>,
                    kxThreeTextsDone, Results<RText, RText, RText, Code>>},
      {"saveShareData", DriveHandler<Op_saveShareData, Args<Str, Hex>, kxCodeDone, Results<Code>>},
      {"fetchShareLinkCount",
       DriveHandler<Op_fetchShareLinkCount, Args<>, kxThreeCountsDone, Results<RU32, RU32, RU32, Code>>},
      {"addShareLink", DriveHandler<Op_addShareLink, Args<Msg<CirrolaShareAddV2MsgReq>>,
                                    kxMessageDone<CirrolaShareAddV2MsgRsp>, MsgResults<CirrolaShareAddV2MsgRsp>>},
      {"deleteShareLink", DriveHandler<Op_deleteShareLink, Args<Msg<CirrolaShareDeleteMsgReq>>,
                                       kxMessageDone<CirrolaShareDeleteMsgRsp>, MsgResults<CirrolaShareDeleteMsgRsp>>},
      {"fetchShareLinkList", DriveHandler<Op_fetchShareLinkList, Args<Msg<CirrolaShareListMsgReq>>,
                                          kxMessageDone<CirrolaShareListMsgRsp>, MsgResults<CirrolaShareListMsgRsp>>},
      {"addSharePassword",
       DriveHandler<Op_addSharePassword, Args<Msg<CirrolaSharePwdCreateMsgReq>>,
                    kxMessageDone<CirrolaSharePwdCreateMsgRsp>, MsgResults<CirrolaSharePwdCreateMsgRsp>>},
      {"modifySharePassword",
       DriveHandler<Op_modifySharePassword, Args<Msg<CirrolaSharePwdModifyMsgReq>>,
                    kxMessageDone<CirrolaSharePwdModifyMsgRsp>, MsgResults<CirrolaSharePwdModifyMsgRsp>>},
      {"deleteSharePassword",
       DriveHandler<Op_deleteSharePassword, Args<Msg<CirrolaSharePwdDeleteMsgReq>>,
                    kxMessageDone<CirrolaSharePwdDeleteMsgRsp>, MsgResults<CirrolaSharePwdDeleteMsgRsp>>},
      {"fetchShareLinkInfo", DriveHandler<Op_fetchShareLinkInfo, Args<Str, Str>,
                                          kxMessageDone<CirrolaShareRenewalMsgRsp>, MsgResults<CirrolaShareRenewalMsgRsp>>},
  };
}

}  // namespace drive
}  // namespace cirrola
