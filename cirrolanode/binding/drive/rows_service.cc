// Account, configuration and service methods: user information and
// configuration, cloud configuration, update check, clipboard, online
// documents, subtitles, the chat app's login ticket, reports, trial coupons.
#include <cstdio>
#include <memory>
#include <string>

#include "drive_method.h"

namespace cirrola {
namespace drive {
namespace {

using cirrola::FileItem;

// Each DRIVE_OP line supplies the Op_ type that the row of the same name in ServiceMethods passes
// to DriveHandler, so a new row needs its line here first. fetchUserInfo has no line because its
// Op_ struct is written out below.
DRIVE_OP(fetchUserConfig);
DRIVE_OP(fetchCloudConfig);
DRIVE_OP(fetchCloudStorage);
DRIVE_OP(setCloudStorage);
DRIVE_OP(checkUpdate);
DRIVE_OP(addClipBoard);
DRIVE_OP(fetchClipBoard);
DRIVE_OP(createDocument);
DRIVE_OP(fetchNewOfficeFileInfo);
DRIVE_OP(fetchOfficeAuthCode);
DRIVE_OP(fetchSubtitleDetail);
DRIVE_OP(searchSubtitle);
DRIVE_OP(fetchTkLoginTicket);
DRIVE_OP(iapFaileReport);
DRIVE_OP(reportLocalFunctionAction);
DRIVE_OP(statisticsReport);
DRIVE_OP(useTrialCoupon);

// fetchUserInfo writes its trace line (twenty F and the instance's id) on the
// script thread right before the SDK call.
struct Op_fetchUserInfo {
  static void Call(kxCirrolaSDK* sdk, kxUserInfoDone done) {
    // The cast gives printf the int that %d requires, whatever integer type id() returns. For id 7
    // the line ends in 7 right after the last F.
    std::printf("FFFFFFFFFFFFFFFFFFFF%d\n", static_cast<int>(sdk->id()));
    // stdout may be buffered, above all when it is not a terminal. Without the flush the line
    // could appear long after the call it announces, or not at all if the process dies in it.
    std::fflush(stdout);
    sdk->fetchUserInfo(std::move(done));
  }
};

// `int64` passed as the unsigned 64-bit integer of the same bits.
struct U64Bits : I64 {
  // Conversion to unsigned works modulo 2^64: 5 stays 5 and -1 passes as 18446744073709551615.
  // Reading the argument is left to I64; this hand-over is the one thing changed.
  static uint64_t Pass(Value v) { return static_cast<uint64_t>(v); }
};

// A 64-bit integer delivered as a Number (the nearest double).
struct RI64Number {
  using Kept = int64_t;
  // Holds the plain integer and touches no V8 value. The Number is made later, in Append, where
  // the script's arguments are built.
  static Kept Keep(int64_t v) { return v; }
  // A double holds integers exactly up to 2^53. Above that the script may see a neighbour:
  // 9007199254740993 arrives as 9007199254740992.
  static void Append(Values& out, const Kept& v) { out.push_back(Nan::New<v8::Number>(static_cast<double>(v))); }
};


// Keeps the answer the way RTextPtr does and replaces the last step alone: the script gets the
// text's hex form. The ticket row uses it.
struct RHexPtr : RTextPtr {
  static void Append(Values& out, const Kept& v) { out.push_back(Utf8(kxToolkit::hex(v))); }
};

}  // namespace

// Builds the table that ties script names to handlers. A row gives the name, the Op_ type that
// calls the SDK, the kinds of the script's arguments, the SDK's completion type and the values for
// the script's callback. The last two must agree in number and order.
std::vector<DriveMethod> ServiceMethods() {
  using namespace cirrola;  // NOLINT: message classes
  // The fetchUserInfo row, for instance, takes nothing from the script and answers with three
  // values: message, data source, code. addClipBoard answers through RI64Number, so its rounding
  // above 2^53 applies there.
  return {
      {"fetchUserInfo", DriveHandler<Op_fetchUserInfo, Args<>, kxUserInfoDone,
                                     Results<RMsg<DiskUserInfoGetMsgRsp>, RDataFrom, Code>>},
      {"fetchUserConfig", DriveHandler<Op_fetchUserConfig, Args<Msg<DiskUserConfigGetMsgReq>>,
                                       kxMessageDone<DiskUserConfigGetMsgRsp>, MsgResults<DiskUserConfigGetMsgRsp>>},
      {"fetchCloudConfig", DriveHandler<Op_fetchCloudConfig, Args<>, kxMessageDone<DiskConfigGetMsgRsp>,
                                        MsgResults<DiskConfigGetMsgRsp>>},
      {"fetchCloudStorage", DriveHandler<Op_fetchCloudStorage, Args<Msg<CloudConfigGetMsgReq>>,
                                         kxMessageDone<CloudConfigGetMsgRsp>, MsgResults<CloudConfigGetMsgRsp>>},
      {"setCloudStorage", DriveHandler<Op_setCloudStorage, Args<Msg<CloudConfigSetMsgReq>>,
                                       kxMessageDone<CloudConfigSetMsgRsp>, MsgResults<CloudConfigSetMsgRsp>>},
      {"checkUpdate",
       DriveHandler<Op_checkUpdate, Args<Bool, Bool, Str>, kxMessageDone<AutoUpdateGetUpdateVersionRspMsg>,
                    MsgResults<AutoUpdateGetUpdateVersionRspMsg>>},
      {"addClipBoard", DriveHandler<Op_addClipBoard, Args<HandedMsg<ClipBoardMsgInfo>>, kxClipBoardAddDone,
                                    Results<RI64Number, Code>>},
      {"fetchClipBoard", DriveHandler<Op_fetchClipBoard, Args<I64>, kxMessageDone<ClipBoardDownloadMsgRsp>,
                                      MsgResults<ClipBoardDownloadMsgRsp>>},
      {"createDocument",
       DriveHandler<Op_createDocument, Args<Msg<CirrolaDocNewExMsgReq>>, kxFileDone, MsgResults<FileItem>>},
      {"fetchNewOfficeFileInfo", DriveHandler<Op_fetchNewOfficeFileInfo, Args<Msg<FileItem>, Str>,
                                              kxLentFileFlagCountDone, Results<RLentMsg<FileItem>, RBool, RU32, Code>>},
      {"fetchOfficeAuthCode",
       DriveHandler<Op_fetchOfficeAuthCode, Args<Str>, kxTextPtrDone, Results<RTextPtr, Code>>},
      {"fetchSubtitleDetail", DriveHandler<Op_fetchSubtitleDetail, Args<Msg<SubtitleIndexInfo>>,
                                           kxMessageDone<SubtitleGetMsgRsp>, MsgResults<SubtitleGetMsgRsp>>},
      {"searchSubtitle", DriveHandler<Op_searchSubtitle, Args<Msg<FileItem>>, kxMessageDone<SubtitleSearchMsgRsp>,
                                      MsgResults<SubtitleSearchMsgRsp>>},
      {"fetchTkLoginTicket",
       DriveHandler<Op_fetchTkLoginTicket, Args<Str, U64Bits>, kxTicketDone, Results<RHexPtr, RI32, Code>>},
      {"iapFaileReport",
       DriveHandler<Op_iapFaileReport, Args<Msg<PayRedeemReportMsgReq>>, kxCodeDone, Results<Code>>},
      {"reportLocalFunctionAction", DriveHandler<Op_reportLocalFunctionAction,
                                                 Args<Msg<CirrolaActLocalFunctionReportMsgReq>>, kxCodeDone,
                                                 Results<Code>>},
      {"statisticsReport",
       DriveHandler<Op_statisticsReport, Args<Msg<QuillProxyClientReq>>, kxCodeDone, Results<Code>>},
      {"useTrialCoupon", DriveHandler<Op_useTrialCoupon, Args<Str, Msg<FileItem>>, kxCodeDone, Results<Code>>},
  };
}

}  // namespace drive
}  // namespace cirrola
