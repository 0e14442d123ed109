'use strict';
// Shared set-up of the drive tests: the test build of the add-on, the loopback
// drive service with its in-memory drive, and a promise form of drive calls.
const assert = require('node:assert');
const test = require('node:test');
const fs = require('node:fs');
const { addonPath } = require('../../testing/addons');
const serviceFile = require('node:path').join(__dirname, '..', '..', 'testing', 'drive_service', 'service.js');
const haveService = fs.existsSync(serviceFile);

// Every method name of CirrolaSDKV8, in registration order.
const METHOD_ORDER = [
  'destroy', 'version', 'reset', 'presetLocalServices', 'registerContext', 'getContext',
  'registerGlobalContext', 'getGlobalContext', 'fetchUserInfo', 'copyFromOtherCloud', 'copyToOtherCloud',
  'checkUploadFile', 'checkReUploadFile', 'checkDownloadFile', 'checkPackageDownloadFiles',
  'checkDownloadShareFile', 'checkPreviewFile', 'useTrialCoupon', 'checkCloudPlayFile', 'checkBackupFile',
  'setBackupTargetDir', 'getBackupTargetDir', 'checkShareFile', 'saveShareData', 'fetchShareLinkCount',
  'addShareLink', 'deleteShareLink', 'fetchShareLinkList', 'fetchRecentShareList', 'addSharePassword',
  'modifySharePassword', 'deleteSharePassword', 'checkFeedList', 'fetchFeedListEx', 'fetchFeedDayDetailList',
  'fetchFeedDetail', 'fetchShareLinkInfo', 'fetchFeedFileList', 'fetchRecentFeedListIncr',
  'fetchRecentFeedList', 'fetchRecentNoticeList', 'fetchNoticeList', 'fetchUnreadNoticeCount',
  'updateReadNotice', 'deleteFeedList', 'deleteRecentFeedList', 'deleteNoticeList', 'deleteNoticeItem',
  'processNotice', 'processNoticeItem', 'deleteItemInFeed', 'notifyUserOperate', 'searchFileFromDB',
  'searchDirFromDB', 'searchOCRContentFromDB', 'updateCirrolaDirToDB', 'updateCirrolaFileToDB',
  'updateFileListToDatbase', 'fetchFile', 'fetchDirSubItemCount', 'fetchAllSubDirkeyList', 'fetchFileList',
  'fetchFileListRecursively', 'fetchStarFileList', 'fetchPicVideoInfo', 'fetchFileInfo',
  'fetchFileInfoFromDB', 'fetchGroupList', 'fetchGroupImage', 'fetchDuplicateFile', 'fetchLargeFiles',
  'fetchAllZeroSizeFiles', 'createGroup', 'modifyGroup', 'setGroupCover', 'movePicToGroup', 'deleteGroup',
  'fetchDir', 'fetchDirPathFromNetwork', 'fetchDirFileList', 'fetchDirFileListFullFromNetwork',
  'fetchDirFileListFromDBByPage', 'fetchFileListFromDBByPage', 'fetchDirsFromDBByPage',
  'fetchDirFileListRecursively', 'fetchDirListFromDatabaseRecusively', 'createDir', 'cancelUploadingFile',
  'deleteDirFile', 'moveDirFile', 'copyDirFile', 'modifyDir', 'modifyFile', 'copyFileToDir',
  'copyFileListToDir', 'starFile', 'fetchStarInfo', 'fetchPOI', 'fetchAllPoiList', 'addPOICache',
  'fetchEXIF', 'searchPOI', 'searchTips', 'getSearchKey', 'getSearchPhotoResult', 'modifyPOI',
  'fetchTagList', 'searchImageByFeature', 'fileSearchbyKeyWord', 'fileSearchbyKeyBatch', 'queryPassword',
  'addPassword', 'deletePassword', 'modifyPassword', 'verifyPassword', 'fetchCloudConfig', 'fetchUserConfig',
  'fetchOfficeAuthCode', 'fetchNewOfficeFileInfo', 'fetchTkLoginTicket', 'userFeedBack', 'fetchActivity',
  'fetchActivityRedDot', 'setActivityRedDot', 'fetchActivityDailySignedIn', 'reportLocalFunctionAction',
  'fetchAdrixAdsConfig', 'reportAdrixAdsStatus', 'getTeamList', 'setCurrentTeam', 'modifyTeamUser',
  'addTeamUser', 'deleteTeamUser', 'addTeamGroup', 'deleteTeamGroup', 'operateTeamGroupMember',
  'fetchTeamUserAndGroupList', 'fetchTeamDirListBasicInfo', 'modifyTeamGroup', 'addTeamUserInvitation',
  'modifyTeamUserInvitation', 'fetchRecordList', 'fetchDirRecordList', 'fetchRecordDetailList',
  'operateTeamDirUser', 'fetchTeamDirUserList', 'fetchTeamData', 'modifyTeam', 'getVerifyCode',
  'checkVerifyCode', 'createDirReqRsp', 'fetchTeamPayBillList', 'fetchRecycleList', 'restoreRecycleItem',
  'clearRecycleItem', 'fetchRecycleNum', 'fetchCloudStorage', 'setCloudStorage', 'decompressFile',
  'queryDecompress', 'checkUpdate', 'statisticsReport', 'checkDatabaseAndReportStatus', 'iapFaileReport',
  'cleanExploreRedDot', 'fetchPendingDirkeyList', 'deletePendingDirkey', 'subDirFileCounts',
  'createDocument', 'checkUploadNote', 'addNote', 'deleteNote', 'modifyNote', 'fetchNoteList',
  'searchNoteFromDB', 'searchNoteContentFromDB', 'fetchNoteDetail', 'fetchAllNoteDetailsFromNetwork',
  'fetchFixedNoteInfo', 'starNote', 'fetchStarNoteList', 'fetchNoteGroupList', 'fetchNoteGroupByNote',
  'fetchNoteGroup', 'addNoteGroup', 'deleteNoteGroup', 'modifyNoteGroup', 'moveNoteToGroup',
  'fetchRecycleNoteList', 'restoreRecycleNoteList', 'clearRecycleNoteList', 'inviteShareAlbum',
  'joinShareAlbum', 'leaveShareAlbum', 'createShareAlbum', 'modifyShareAlbum', 'deleteShareAlbum',
  'fetchShareAlbumList', 'fetchShareAlbumRedDot', 'fetchShareAlbum', 'fetchMimoFriendsList',
  'uploadShareAlbumFile', 'downloadShareAlbumFile', 'previewShareAlbumFile', 'fetchShareAlbumFileList',
  'fetchShareAlbumFile', 'fetchShareAlbumFileEXIF', 'fetchShareAlbumFileComment', 'addShareAlbumFileComment',
  'deleteShareAlbumFileComment', 'likeShareAlbumFile', 'deleteShareAlbumDirFile', 'moveShareAlbumDirFile',
  'modifyShareAlbumDir', 'modifyShareAlbumFile', 'modifyShareDirDir', 'copyShareAlbumDirFileToCirrola',
  'copyShareAlbumDirFileFromCirrola', 'fetchShareAlbumFeedList', 'fetchShareAlbumFeed',
  'fetchShareAlbumFeedFileList', 'deleteShareAlbumFeed', 'copyShareAlbumFeedToCirrola',
  'fetchShareAlbumFeedComment', 'addShareAlbumFeedComment', 'deleteShareAlbumFeedComment',
  'likeShareAlbumFeed', 'fetchShareAlbumMessageList', 'fetchClipBoard', 'addClipBoard', 'fetchShareAlbumDir',
  'searchSubtitle', 'fetchSubtitleDetail', 'fetchShareAlbumUserGroupName', 'setShareAlbumUserGroupName',
  'publicKey4SafeBox', 'safeBoxRefreshToken', 'safeBoxLock', 'setupSafeBoxPassword', 'verifySafeBoxPassword',
  'setSafeBoxRetrieveStrategy', 'safeBoxMoveIn', 'safeBoxMoveOut', 'updateSafeBoxPassword',
  'fetchSafeBoxDirkey', 'safeBoxCheckPreviewFile', 'safeBoxPicFileDetail', 'safeBoxFileDecompressQuery',
  'fetchSafeBoxList', 'fetchSafeBoxListRecursively', 'searchSafeBoxFile', 'searchSafeBoxDir',
  'fetchSafeBoxFile', 'fetchSafeBoxDir', 'createSafeBoxDir', 'deleteSafeBoxDirFile', 'moveSafeBoxDirFile',
  'modifySafeBoxDir', 'modifySafeBoxFile', 'checkSafeBoxUploadFile', 'checkSafeBoxDownloadFile',
  'fetchSafeBoxPendingDirkeyList', 'deleteSafeBoxPendingDirkey', 'subSafeBoxDirFileCounts', 'getFaceGroup',
  'modifyFaceGroup', 'getFaceFileList', 'moveFaceFileList', 'deleteFaceFileList', 'moveFaceGroup',
  'setFaceGroupCover', 'setFaceGroupflag', 'getCirrolaAlbumInfo', 'groupSetTop', 'callback', 'setUin',
  'setTeamUin', 'setBuzzType', 'setCachePath', 'getErrCodeInfo',
];

function loadIfBuilt(name) {
  const p = addonPath(name);
  return fs.existsSync(p) ? require(p) : null;
}

const hooks = loadIfBuilt('drive_testhooks');
const skip = !hooks ? 'the drive test build (drive_testhooks) is not built'
  : !haveService ? 'the loopback drive service is not there' : false;

// Calls obj[method](...args, fn) and resolves with the arguments fn got.
function call(obj, method, ...args) {
  return new Promise((resolve) => {
    obj[method](...args, (...got) => resolve(got));
  });
}

// Calls a method that should throw |text|; resolves with what fn got.
function callThrowing(obj, method, text, ...args) {
  return new Promise((resolve) => {
    assert.throws(() => obj[method](...args, (...got) => resolve(got)), { message: text });
  });
}

async function startService() {
  const { DriveService } = require(serviceFile);
  const service = new DriveService();
  const drive = require('../../testing/drive_service/memory_drive').install(service);
  const port = await service.start();
  return { service, drive, port };
}

// The requests the service saw for |command| since the last reset.
function sent(service, command) {
  return service.received.filter((e) => e.command === command).map((e) => e.envelope.reqmsg_body);
}

// The command body of the last request of |command| the service saw.
function lastBody(service, command) {
  const all = sent(service, command);
  assert.ok(all.length, `command ${command} was sent`);
  return Object.entries(all[all.length - 1]).find(([k]) => k.endsWith('_body'))[1];
}

// A message of class |Cls| with |fields| set through its setters.
function msg(Cls, fields = {}) {
  const m = new Cls();
  for (const [k, v] of Object.entries(fields)) m[`set_${k}`](v);
  return m;
}

// Bytes the service got as base64, as hexadecimal text.
const hex = (b64) => Buffer.from(b64 || '', 'base64').toString('hex');

// The set-up of one test file: the loopback service with its in-memory drive
// and the handlers |install| registers (its result is the file's state), and
// an SDK instance |id| (when given) over it. |ready| gets { env, sdk, M, state }
// once all is up. Before each test the service forgets what it saw and its
// scripted cases, and |reset| runs (it may return a promise).
function driveSuite({ id, install, ready, reset }) {
  let env;
  test.before(async () => {
    if (skip) return;
    env = await startService();
    const state = install ? install(env.service, env.drive) : undefined;
    let sdk;
    if (id !== undefined) {
      hooks.useLoopback(id, env.port);
      sdk = new hooks.CirrolaSDKV8(id);
    }
    ready({ env, sdk, M: hooks, state });
  });
  test.after(async () => {
    if (env) await env.service.stop();
  });
  test.beforeEach(async () => {
    if (!env) return;
    env.service.received.length = 0;
    env.service.cases.length = 0;
    if (reset) await reset();
  });
}

module.exports = {
  METHOD_ORDER, hooks, skip, call, callThrowing, startService, sent, lastBody, msg, hex, driveSuite, loadIfBuilt,
};
