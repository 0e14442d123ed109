// The registration order of CirrolaSDKV8's methods. A method is registered at
// its place once its row exists.
#include "drive_method.h"

namespace cirrola {
namespace drive {

// Supplies one fixed sequence of script method names, kept apart from the code that handles them.
// The list carries text only: a handler comes from a DriveMethod row, which pairs a name with a
// function, so a name added here brings no behaviour by itself. The rows are grouped by theme,
// while this sequence runs across themes, so neither order can be derived from the other. Position
// is the only information an entry adds to its name: "destroy" is at index 0, "version" at 1, and
// a name inserted between them moves "version" and everything after it up by one.
const std::vector<const char*>& MethodOrder() {
  // Built once, on the first call; later calls skip the initializer, and the language makes a
  // concurrent first call wait until the list is complete. The elements are pointers to string
  // literals, which live as long as the program, so nothing here is owned or freed. Matching an
  // entry with a row's name has to compare the characters, since equal literals in different
  // source files may have different addresses. Keep the comma after each entry: adjacent literals
  // are joined by the language, so "destroy" "version" without one still compiles, but gives the
  // single name "destroyversion" and moves each later entry down by one. The vector does not
  // reject a repeated name either.
  static const std::vector<const char*> order = {
      "destroy", "version", "reset", "presetLocalServices", "registerContext", "getContext",
      "registerGlobalContext", "getGlobalContext", "fetchUserInfo", "copyFromOtherCloud", "copyToOtherCloud",
      "checkUploadFile", "checkReUploadFile", "checkDownloadFile", "checkPackageDownloadFiles",
      "checkDownloadShareFile", "checkPreviewFile", "useTrialCoupon", "checkCloudPlayFile", "checkBackupFile",
      "setBackupTargetDir", "getBackupTargetDir", "checkShareFile", "saveShareData", "fetchShareLinkCount",
      "addShareLink", "deleteShareLink", "fetchShareLinkList", "fetchRecentShareList", "addSharePassword",
      "modifySharePassword", "deleteSharePassword", "checkFeedList", "fetchFeedListEx",
      "fetchFeedDayDetailList", "fetchFeedDetail", "fetchShareLinkInfo", "fetchFeedFileList",
      "fetchRecentFeedListIncr", "fetchRecentFeedList", "fetchRecentNoticeList", "fetchNoticeList",
      "fetchUnreadNoticeCount", "updateReadNotice", "deleteFeedList", "deleteRecentFeedList",
      "deleteNoticeList", "deleteNoticeItem", "processNotice", "processNoticeItem", "deleteItemInFeed",
      "notifyUserOperate", "searchFileFromDB", "searchDirFromDB", "searchOCRContentFromDB",
      "updateCirrolaDirToDB", "updateCirrolaFileToDB", "updateFileListToDatbase", "fetchFile",
      "fetchDirSubItemCount", "fetchAllSubDirkeyList", "fetchFileList", "fetchFileListRecursively",
      "fetchStarFileList", "fetchPicVideoInfo", "fetchFileInfo", "fetchFileInfoFromDB", "fetchGroupList",
      "fetchGroupImage", "fetchDuplicateFile", "fetchLargeFiles", "fetchAllZeroSizeFiles", "createGroup",
      "modifyGroup", "setGroupCover", "movePicToGroup", "deleteGroup", "fetchDir", "fetchDirPathFromNetwork",
      "fetchDirFileList", "fetchDirFileListFullFromNetwork", "fetchDirFileListFromDBByPage",
      "fetchFileListFromDBByPage", "fetchDirsFromDBByPage", "fetchDirFileListRecursively",
      "fetchDirListFromDatabaseRecusively", "createDir", "cancelUploadingFile", "deleteDirFile", "moveDirFile",
      "copyDirFile", "modifyDir", "modifyFile", "copyFileToDir", "copyFileListToDir", "starFile",
      "fetchStarInfo", "fetchPOI", "fetchAllPoiList", "addPOICache", "fetchEXIF", "searchPOI", "searchTips",
      "getSearchKey", "getSearchPhotoResult", "modifyPOI", "fetchTagList", "searchImageByFeature",
      "fileSearchbyKeyWord", "fileSearchbyKeyBatch", "queryPassword", "addPassword", "deletePassword",
      "modifyPassword", "verifyPassword", "fetchCloudConfig", "fetchUserConfig", "fetchOfficeAuthCode",
      "fetchNewOfficeFileInfo", "fetchTkLoginTicket", "userFeedBack", "fetchActivity", "fetchActivityRedDot",
      "setActivityRedDot", "fetchActivityDailySignedIn", "reportLocalFunctionAction", "fetchAdrixAdsConfig",
      "reportAdrixAdsStatus", "getTeamList", "setCurrentTeam", "modifyTeamUser", "addTeamUser",
      "deleteTeamUser", "addTeamGroup", "deleteTeamGroup", "operateTeamGroupMember",
      "fetchTeamUserAndGroupList", "fetchTeamDirListBasicInfo", "modifyTeamGroup", "addTeamUserInvitation",
      "modifyTeamUserInvitation", "fetchRecordList", "fetchDirRecordList", "fetchRecordDetailList",
      "operateTeamDirUser", "fetchTeamDirUserList", "fetchTeamData", "modifyTeam", "getVerifyCode",
      "checkVerifyCode", "createDirReqRsp", "fetchTeamPayBillList", "fetchRecycleList", "restoreRecycleItem",
      "clearRecycleItem", "fetchRecycleNum", "fetchCloudStorage", "setCloudStorage", "decompressFile",
      "queryDecompress", "checkUpdate", "statisticsReport", "checkDatabaseAndReportStatus", "iapFaileReport",
      "cleanExploreRedDot", "fetchPendingDirkeyList", "deletePendingDirkey", "subDirFileCounts",
      "createDocument", "checkUploadNote", "addNote", "deleteNote", "modifyNote", "fetchNoteList",
      "searchNoteFromDB", "searchNoteContentFromDB", "fetchNoteDetail", "fetchAllNoteDetailsFromNetwork",
      "fetchFixedNoteInfo", "starNote", "fetchStarNoteList", "fetchNoteGroupList", "fetchNoteGroupByNote",
      "fetchNoteGroup", "addNoteGroup", "deleteNoteGroup", "modifyNoteGroup", "moveNoteToGroup",
      "fetchRecycleNoteList", "restoreRecycleNoteList", "clearRecycleNoteList", "inviteShareAlbum",
      "joinShareAlbum", "leaveShareAlbum", "createShareAlbum", "modifyShareAlbum", "deleteShareAlbum",
      "fetchShareAlbumList", "fetchShareAlbumRedDot", "fetchShareAlbum", "fetchMimoFriendsList",
      "uploadShareAlbumFile", "downloadShareAlbumFile", "previewShareAlbumFile", "fetchShareAlbumFileList",
      "fetchShareAlbumFile", "fetchShareAlbumFileEXIF", "fetchShareAlbumFileComment",
      "addShareAlbumFileComment", "deleteShareAlbumFileComment", "likeShareAlbumFile",
      "deleteShareAlbumDirFile", "moveShareAlbumDirFile", "modifyShareAlbumDir", "modifyShareAlbumFile",
      "modifyShareDirDir", "copyShareAlbumDirFileToCirrola", "copyShareAlbumDirFileFromCirrola",
      "fetchShareAlbumFeedList", "fetchShareAlbumFeed", "fetchShareAlbumFeedFileList", "deleteShareAlbumFeed",
      "copyShareAlbumFeedToCirrola", "fetchShareAlbumFeedComment", "addShareAlbumFeedComment",
      "deleteShareAlbumFeedComment", "likeShareAlbumFeed", "fetchShareAlbumMessageList", "fetchClipBoard",
      "addClipBoard", "fetchShareAlbumDir", "searchSubtitle", "fetchSubtitleDetail",
      "fetchShareAlbumUserGroupName", "setShareAlbumUserGroupName", "publicKey4SafeBox", "safeBoxRefreshToken",
      "safeBoxLock", "setupSafeBoxPassword", "verifySafeBoxPassword", "setSafeBoxRetrieveStrategy",
      "safeBoxMoveIn", "safeBoxMoveOut", "updateSafeBoxPassword", "fetchSafeBoxDirkey",
      "safeBoxCheckPreviewFile", "safeBoxPicFileDetail", "safeBoxFileDecompressQuery", "fetchSafeBoxList",
      "fetchSafeBoxListRecursively", "searchSafeBoxFile", "searchSafeBoxDir", "fetchSafeBoxFile",
      "fetchSafeBoxDir", "createSafeBoxDir", "deleteSafeBoxDirFile", "moveSafeBoxDirFile", "modifySafeBoxDir",
      "modifySafeBoxFile", "checkSafeBoxUploadFile", "checkSafeBoxDownloadFile",
      "fetchSafeBoxPendingDirkeyList", "deleteSafeBoxPendingDirkey", "subSafeBoxDirFileCounts", "getFaceGroup",
      "modifyFaceGroup", "getFaceFileList", "moveFaceFileList", "deleteFaceFileList", "moveFaceGroup",
      "setFaceGroupCover", "setFaceGroupflag", "getCirrolaAlbumInfo", "groupSetTop", "callback", "setUin",
      "setTeamUin", "setBuzzType", "setCachePath", "getErrCodeInfo",
  };
  // Hands out the static list itself, not a copy, so a call after the first allocates nothing and
  // a caller may keep the reference across calls. The const return type keeps callers from
  // reordering or extending the list that others see. A caller that writes plain auto gets its own
  // copy of the vector, whose pointers stay valid because they refer to literals. The reference
  // ends with the destruction of static objects at program exit, so a destructor that runs after
  // that must not read through it.
  return order;
}

}  // namespace drive
}  // namespace cirrola
