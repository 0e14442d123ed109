// Team operations: the user's teams, a team's data and pay bills, members,
// member groups, invitations and the users of team directories.
#include <memory>
#include <utility>

#include "cirrolasdk/kx_cirrola_sdk.h"
#include "ops_passthrough.h"
#include "sdk_core.h"
#include "service_names.h"

using namespace kxops;  // NOLINT: the helpers of this file's family

// Sends team requests to kTeam and reports each answer through the callback given with the call.
// Only the team list is handled by hand: it builds its request, asks Scripted first, and repacks
// the answer into a list of shared objects. The other methods hand the caller's request to
// PassThrough together with the method's name, a request number and the matching message pair, and
// the callback is moved along with them. None of them looks into the request, so what it must
// contain is up to the caller.
void kxCirrolaSDK::getTeamList(bool needDir, kxTeamListDone done) {
  // When this returns true the call ends before a request is built. It must come before the lambda
  // below takes done by move.
  if (m_core->Scripted("getTeamList", done)) return;
  cirrola::CirrolaTeamUserTeamListMsgReq req;
  // The flag is only forwarded. Nothing is filtered on this side, so the callback gets the teams
  // just as the answer holds them.
  req.set_need_dir(needDir);
  Send(m_core.get(), 249708, kTeam, req, KXOP_REQ(cirrolateamuserteamlistmsg), KXOP_RSP(cirrolateamuserteamlistmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::CirrolaTeamUserTeamListMsgRsp> rsp) {
         // A failure gives a null list and false for the third argument, and the answer is not
         // touched. The caller must test the code or the pointer before walking the list.
         if (code != 0) return done(nullptr, kxCirrolaDataFromNetwork, false, code);
         auto list = std::make_shared<kxTeamList>();
         // Each team is copied into an object of its own, so the list stays valid after the answer
         // is released. The order is kept, and an answer with no teams gives an empty list that is
         // not null, which tells it apart from a failure.
         for (const auto& t : rsp->user_team_data_list()) list->push_back(std::make_shared<cirrola::UserTeamData>(t));
         // The whole list came in one answer.
         done(std::move(list), kxCirrolaDataFromNetwork, true, 0);
       });
}

// The group calls use 249750 to add, 249751 to delete, 249753 for members and 249755 to modify.
// Each number belongs to one message pair, so a new call needs both.
void kxCirrolaSDK::addTeamGroup(const cirrola::CirrolaTeamMemberGroupAddMsgReq& req, kxMessageDone<cirrola::CirrolaTeamMemberGroupAddMsgRsp> done) {
  PassThrough(m_core.get(), "addTeamGroup", 249750, kTeam, req, KXOP_REQ(cirrolateammembergroupaddmsg), KXOP_RSP(cirrolateammembergroupaddmsg), std::move(done));
}

void kxCirrolaSDK::addTeamUser(const cirrola::CirrolaTeamUserAddMsgReq& req, kxMessageDone<cirrola::CirrolaTeamUserAddMsgRsp> done) {
  PassThrough(m_core.get(), "addTeamUser", 249706, kTeam, req, KXOP_REQ(cirrolateamuseraddmsg), KXOP_RSP(cirrolateamuseraddmsg), std::move(done));
}

void kxCirrolaSDK::addTeamUserInvitation(const cirrola::CirrolaTeamUserInviteMsgReq& req, kxMessageDone<cirrola::CirrolaTeamUserInviteMsgRsp> done) {
  PassThrough(m_core.get(), "addTeamUserInvitation", 249740, kTeam, req, KXOP_REQ(cirrolateamuserinvitemsg), KXOP_RSP(cirrolateamuserinvitemsg), std::move(done));
}

void kxCirrolaSDK::deleteTeamGroup(const cirrola::CirrolaTeamMemberGroupDelMsgReq& req, kxMessageDone<cirrola::CirrolaTeamMemberGroupDelMsgRsp> done) {
  PassThrough(m_core.get(), "deleteTeamGroup", 249751, kTeam, req, KXOP_REQ(cirrolateammembergroupdelmsg), KXOP_RSP(cirrolateammembergroupdelmsg), std::move(done));
}

// The message is a batch one, so which users go, and how many, is decided by the request and not
// by the singular name of the method.
void kxCirrolaSDK::deleteTeamUser(const cirrola::CirrolaTeamUserBatchDeleteMsgReq& req, kxMessageDone<cirrola::CirrolaTeamUserBatchDeleteMsgRsp> done) {
  PassThrough(m_core.get(), "deleteTeamUser", 249714, kTeam, req, KXOP_REQ(cirrolateamuserbatchdeletemsg), KXOP_RSP(cirrolateamuserbatchdeletemsg), std::move(done));
}

void kxCirrolaSDK::fetchTeamData(const cirrola::CirrolaTeamTeamDataGetMsgReq& req, kxMessageDone<cirrola::CirrolaTeamTeamDataGetMsgRsp> done) {
  PassThrough(m_core.get(), "fetchTeamData", 249705, kTeam, req, KXOP_REQ(cirrolateamteamdatagetmsg), KXOP_RSP(cirrolateamteamdatagetmsg), std::move(done));
}

// The directories asked about are named in the request, as this too is a batch message. The users
// of a directory come from fetchTeamDirUserList under the next number, 249722.
void kxCirrolaSDK::fetchTeamDirListBasicInfo(const cirrola::CirrolaTeamDirBasicInfoBatchGetMsgReq& req, kxMessageDone<cirrola::CirrolaTeamDirBasicInfoBatchGetMsgRsp> done) {
  PassThrough(m_core.get(), "fetchTeamDirListBasicInfo", 249721, kTeam, req, KXOP_REQ(cirrolateamdirbasicinfobatchgetmsg), KXOP_RSP(cirrolateamdirbasicinfobatchgetmsg), std::move(done));
}

void kxCirrolaSDK::fetchTeamDirUserList(const cirrola::CirrolaTeamDirUserListMsgReq& req, kxMessageDone<cirrola::CirrolaTeamDirUserListMsgRsp> done) {
  PassThrough(m_core.get(), "fetchTeamDirUserList", 249722, kTeam, req, KXOP_REQ(cirrolateamdiruserlistmsg), KXOP_RSP(cirrolateamdiruserlistmsg), std::move(done));
}

// The number 249905 lies outside the 2497xx range of the other team calls, yet the request still
// goes to kTeam.
void kxCirrolaSDK::fetchTeamPayBillList(const cirrola::CirrolaTeamPayGetPayBillListMsgReq& req, kxMessageDone<cirrola::CirrolaTeamPayGetPayBillListMsgRsp> done) {
  PassThrough(m_core.get(), "fetchTeamPayBillList", 249905, kTeam, req, KXOP_REQ(cirrolateampaygetpaybilllistmsg), KXOP_RSP(cirrolateampaygetpaybilllistmsg), std::move(done));
}

// Users and groups come back in one answer message, so a caller who needs both does not have to
// join two calls.
void kxCirrolaSDK::fetchTeamUserAndGroupList(const cirrola::CirrolaTeamUserAndGroupGetMsgReq& req, kxMessageDone<cirrola::CirrolaTeamUserAndGroupGetMsgRsp> done) {
  PassThrough(m_core.get(), "fetchTeamUserAndGroupList", 249715, kTeam, req, KXOP_REQ(cirrolateamuserandgroupgetmsg), KXOP_RSP(cirrolateamuserandgroupgetmsg), std::move(done));
}

void kxCirrolaSDK::modifyTeam(const cirrola::CirrolaTeamModifyTeamMsgReq& req, kxMessageDone<cirrola::CirrolaTeamModifyTeamMsgRsp> done) {
  PassThrough(m_core.get(), "modifyTeam", 249701, kTeam, req, KXOP_REQ(cirrolateammodifyteammsg), KXOP_RSP(cirrolateammodifyteammsg), std::move(done));
}

void kxCirrolaSDK::modifyTeamGroup(const cirrola::CirrolaTeamGroupModifyMsgReq& req, kxMessageDone<cirrola::CirrolaTeamGroupModifyMsgRsp> done) {
  PassThrough(m_core.get(), "modifyTeamGroup", 249755, kTeam, req, KXOP_REQ(cirrolateamgroupmodifymsg), KXOP_RSP(cirrolateamgroupmodifymsg), std::move(done));
}

void kxCirrolaSDK::modifyTeamUser(const cirrola::CirrolaTeamUserModifyMsgReq& req, kxMessageDone<cirrola::CirrolaTeamUserModifyMsgRsp> done) {
  PassThrough(m_core.get(), "modifyTeamUser", 249703, kTeam, req, KXOP_REQ(cirrolateamusermodifymsg), KXOP_RSP(cirrolateamusermodifymsg), std::move(done));
}

// Changing an invitation has its own message and number, 249743, apart from 249740, which
// addTeamUserInvitation uses. The two request types cannot be swapped.
void kxCirrolaSDK::modifyTeamUserInvitation(const cirrola::CirrolaTeamUserInviteModifyMsgReq& req, kxMessageDone<cirrola::CirrolaTeamUserInviteModifyMsgRsp> done) {
  PassThrough(m_core.get(), "modifyTeamUserInvitation", 249743, kTeam, req, KXOP_REQ(cirrolateamuserinvitemodifymsg), KXOP_RSP(cirrolateamuserinvitemodifymsg), std::move(done));
}

// Which operation is done on the directory's users is not chosen here. It travels inside the batch
// request, so one method serves every kind the message can express.
void kxCirrolaSDK::operateTeamDirUser(const cirrola::CirrolaTeamDirUserBatchOpMsgReq& req, kxMessageDone<cirrola::CirrolaTeamDirUserBatchOpMsgRsp> done) {
  PassThrough(m_core.get(), "operateTeamDirUser", 249720, kTeam, req, KXOP_REQ(cirrolateamdiruserbatchopmsg), KXOP_RSP(cirrolateamdiruserbatchopmsg), std::move(done));
}

// As with operateTeamDirUser, the operation on the group's members is set in the request. Changes
// to the group itself go through modifyTeamGroup.
void kxCirrolaSDK::operateTeamGroupMember(const cirrola::CirrolaTeamGroupMemberOpMsgReq& req, kxMessageDone<cirrola::CirrolaTeamGroupMemberOpMsgRsp> done) {
  PassThrough(m_core.get(), "operateTeamGroupMember", 249753, kTeam, req, KXOP_REQ(cirrolateamgroupmemberopmsg), KXOP_RSP(cirrolateamgroupmemberopmsg), std::move(done));
}
