// The services the drive's commands go to: the first part of each command's
// name on the wire (service.command).
#ifndef CIRROLASDK_SRC_SERVICE_NAMES_H_
#define CIRROLASDK_SRC_SERVICE_NAMES_H_

namespace kxops {

// These strings select the service a command is sent to. Core::Exchange puts one between a fixed
// prefix and the command number, so kUpload with 2301 becomes "cirrola.disk_upload.2301". Changing
// a string therefore renames every command sent with that constant.
inline constexpr const char* kClipBoard = "clip_board";
inline constexpr const char* kPlay = "cloud_play";
inline constexpr const char* kAct = "cz_act";
inline constexpr const char* kAdrix = "cz_adrix";
// The constant and its string need not match, here or in kAlbum below, so search for both when
// tracing a request.
inline constexpr const char* kNote = "cz_collect";
inline constexpr const char* kCoupon = "cz_coupon";
inline constexpr const char* kFace = "cz_face";
inline constexpr const char* kNotice = "cz_notice";
inline constexpr const char* kPoi = "cz_poi";
inline constexpr const char* kRedDot = "cz_reddot";
inline constexpr const char* kShare = "cz_share";
inline constexpr const char* kAlbum = "cz_sharedir";
inline constexpr const char* kSubtitle = "cz_subtitle";
inline constexpr const char* kTag = "cz_tag";
inline constexpr const char* kTeam = "cz_team";
// Shared by the backup check (2803) and the calls that set (2806) and get (2807) the target
// folder.
inline constexpr const char* kBackup = "disk_backup";
inline constexpr const char* kDiskConfig = "disk_config";
inline constexpr const char* kDownload = "disk_download";
inline constexpr const char* kDiskGet = "disk_get";
inline constexpr const char* kDiskManage = "disk_manage";
inline constexpr const char* kPwd = "disk_pwd";
inline constexpr const char* kDiskRecycle = "disk_recycle";
// Carries the upload checks and also the deletion of temporary files in cancelUploadingFile
// (2508).
inline constexpr const char* kUpload = "disk_upload";
inline constexpr const char* kDocView = "doc_view";
inline constexpr const char* kDocWopi = "doc_wopi";
inline constexpr const char* kDetail = "file_detail";
inline constexpr const char* kSearch = "file_search";
inline constexpr const char* kFeed = "lib3_feed";
inline constexpr const char* kLibGet = "lib3_get";
inline constexpr const char* kPayReport = "pay_report";
inline constexpr const char* kQuill = "quill_report";
inline constexpr const char* kSafeBox = "safe_box";
inline constexpr const char* kTicket = "tk_openid_proxy";
inline constexpr const char* kVerify = "verify_code";

}  // namespace kxops

#endif  // CIRROLASDK_SRC_SERVICE_NAMES_H_
