// Team methods: one row per method.
#include "drive_method.h"

namespace cirrola {
namespace drive {
namespace {

DRIVE_OP(getTeamList);
// From here down, each line supplies the Op_ type used by the row of the same name in TeamMethods.
// The getTeamList row names the handwritten Op_getTeamListNoDirs instead.
DRIVE_OP(addTeamGroup);
DRIVE_OP(addTeamUser);
DRIVE_OP(addTeamUserInvitation);
DRIVE_OP(deleteTeamGroup);
DRIVE_OP(deleteTeamUser);
DRIVE_OP(fetchTeamData);
DRIVE_OP(fetchTeamDirListBasicInfo);
DRIVE_OP(fetchTeamDirUserList);
DRIVE_OP(fetchTeamPayBillList);
DRIVE_OP(fetchTeamUserAndGroupList);
DRIVE_OP(modifyTeam);
DRIVE_OP(modifyTeamGroup);
DRIVE_OP(modifyTeamUser);
DRIVE_OP(modifyTeamUserInvitation);
DRIVE_OP(operateTeamDirUser);
DRIVE_OP(operateTeamGroupMember);

// getTeamList always asks without the directories; the script cannot set it.
// Its function gets the flag before the data source, the reverse of the
// SDK's order.
using TeamListFlagFromDone = std::function<void(std::shared_ptr<kxTeamList>, bool, kxCirrolaDataFrom, int32_t)>;
// Stands between the table row and the SDK to fix one argument and to reorder the answer. The row
// can therefore have an empty Args list while the SDK method still gets its flag.
struct Op_getTeamListNoDirs {
  // done already has the order that the row's Results list uses: list, flag, data source, code. If
  // that order changes in one place, TeamListFlagFromDone, the lambda below and the row must
  // change together.
  static void Call(kxCirrolaSDK* sdk, TeamListFlagFromDone done) {
    // The lambda takes done over by move, because the answer may come after Call has returned and
    // its parameters are gone. It swaps the two middle values: an answer of (list, network, true,
    // 0) reaches done as (list, true, network, 0). The list is moved on since this is its last use
    // here.
    sdk->getTeamList(false, [done = std::move(done)](std::shared_ptr<kxTeamList> list, kxCirrolaDataFrom from,
                                                     bool flag, int32_t code) { done(std::move(list), flag, from, code); });
  }
};

}  // namespace

// Builds the team rows. Apart from getTeamList they share one shape: one request message in, one
// response message and the code out. The response class stands twice in such a row, in the
// completion and in the results, and both must name the same class.
std::vector<DriveMethod> TeamMethods() {
  using namespace cirrola;  // NOLINT: message classes
  // The message classes do not always follow the method name, so look them up instead of deriving
  // them: deleteTeamUser sends CirrolaTeamUserBatchDeleteMsgReq, and operateTeamDirUser sends
  // CirrolaTeamDirUserBatchOpMsgReq. getTeamList differs from the rest in its results too, with
  // four values: list, flag, data source and code.
  return {
      {"getTeamList", DriveHandler<Op_getTeamListNoDirs, Args<>, TeamListFlagFromDone,
                                   Results<RList<UserTeamData>, RBool, RDataFrom, Code>>},
      {"addTeamGroup", DriveHandler<Op_addTeamGroup, Args<Msg<CirrolaTeamMemberGroupAddMsgReq>>, kxMessageDone<CirrolaTeamMemberGroupAddMsgRsp>,
                    Results<RMsg<CirrolaTeamMemberGroupAddMsgRsp>, Code>>},
      {"addTeamUser", DriveHandler<Op_addTeamUser, Args<Msg<CirrolaTeamUserAddMsgReq>>, kxMessageDone<CirrolaTeamUserAddMsgRsp>,
                    Results<RMsg<CirrolaTeamUserAddMsgRsp>, Code>>},
      {"addTeamUserInvitation", DriveHandler<Op_addTeamUserInvitation, Args<Msg<CirrolaTeamUserInviteMsgReq>>, kxMessageDone<CirrolaTeamUserInviteMsgRsp>,
                    Results<RMsg<CirrolaTeamUserInviteMsgRsp>, Code>>},
      {"deleteTeamGroup", DriveHandler<Op_deleteTeamGroup, Args<Msg<CirrolaTeamMemberGroupDelMsgReq>>, kxMessageDone<CirrolaTeamMemberGroupDelMsgRsp>,
                    Results<RMsg<CirrolaTeamMemberGroupDelMsgRsp>, Code>>},
      {"deleteTeamUser", DriveHandler<Op_deleteTeamUser, Args<Msg<CirrolaTeamUserBatchDeleteMsgReq>>, kxMessageDone<CirrolaTeamUserBatchDeleteMsgRsp>,
                    Results<RMsg<CirrolaTeamUserBatchDeleteMsgRsp>, Code>>},
      {"fetchTeamData", DriveHandler<Op_fetchTeamData, Args<Msg<CirrolaTeamTeamDataGetMsgReq>>, kxMessageDone<CirrolaTeamTeamDataGetMsgRsp>,
                    Results<RMsg<CirrolaTeamTeamDataGetMsgRsp>, Code>>},
      {"fetchTeamDirListBasicInfo", DriveHandler<Op_fetchTeamDirListBasicInfo, Args<Msg<CirrolaTeamDirBasicInfoBatchGetMsgReq>>, kxMessageDone<CirrolaTeamDirBasicInfoBatchGetMsgRsp>,
                    Results<RMsg<CirrolaTeamDirBasicInfoBatchGetMsgRsp>, Code>>},
      {"fetchTeamDirUserList", DriveHandler<Op_fetchTeamDirUserList, Args<Msg<CirrolaTeamDirUserListMsgReq>>, kxMessageDone<CirrolaTeamDirUserListMsgRsp>,
                    Results<RMsg<CirrolaTeamDirUserListMsgRsp>, Code>>},
      {"fetchTeamPayBillList", DriveHandler<Op_fetchTeamPayBillList, Args<Msg<CirrolaTeamPayGetPayBillListMsgReq>>, kxMessageDone<CirrolaTeamPayGetPayBillListMsgRsp>,
                    Results<RMsg<CirrolaTeamPayGetPayBillListMsgRsp>, Code>>},
      {"fetchTeamUserAndGroupList", DriveHandler<Op_fetchTeamUserAndGroupList, Args<Msg<CirrolaTeamUserAndGroupGetMsgReq>>, kxMessageDone<CirrolaTeamUserAndGroupGetMsgRsp>,
                    Results<RMsg<CirrolaTeamUserAndGroupGetMsgRsp>, Code>>},
      {"modifyTeam", DriveHandler<Op_modifyTeam, Args<Msg<CirrolaTeamModifyTeamMsgReq>>, kxMessageDone<CirrolaTeamModifyTeamMsgRsp>,
                    Results<RMsg<CirrolaTeamModifyTeamMsgRsp>, Code>>},
      {"modifyTeamGroup", DriveHandler<Op_modifyTeamGroup, Args<Msg<CirrolaTeamGroupModifyMsgReq>>, kxMessageDone<CirrolaTeamGroupModifyMsgRsp>,
                    Results<RMsg<CirrolaTeamGroupModifyMsgRsp>, Code>>},
      {"modifyTeamUser", DriveHandler<Op_modifyTeamUser, Args<Msg<CirrolaTeamUserModifyMsgReq>>, kxMessageDone<CirrolaTeamUserModifyMsgRsp>,
                    Results<RMsg<CirrolaTeamUserModifyMsgRsp>, Code>>},
      {"modifyTeamUserInvitation", DriveHandler<Op_modifyTeamUserInvitation, Args<Msg<CirrolaTeamUserInviteModifyMsgReq>>, kxMessageDone<CirrolaTeamUserInviteModifyMsgRsp>,
                    Results<RMsg<CirrolaTeamUserInviteModifyMsgRsp>, Code>>},
      {"operateTeamDirUser", DriveHandler<Op_operateTeamDirUser, Args<Msg<CirrolaTeamDirUserBatchOpMsgReq>>, kxMessageDone<CirrolaTeamDirUserBatchOpMsgRsp>,
                    Results<RMsg<CirrolaTeamDirUserBatchOpMsgRsp>, Code>>},
      {"operateTeamGroupMember", DriveHandler<Op_operateTeamGroupMember, Args<Msg<CirrolaTeamGroupMemberOpMsgReq>>, kxMessageDone<CirrolaTeamGroupMemberOpMsgRsp>,
                    Results<RMsg<CirrolaTeamGroupMemberOpMsgRsp>, Code>>},
  };
}

}  // namespace drive
}  // namespace cirrola
