/*
 * Copies queued statistics into the protobuf request: each FillRequest appends one entry to its
 * own list in the shared request. Identity values come from the CStatMgr singleton and the account
 * module at fill time, while the action, file and result values come from the item's own members.
 * The identity getters take no lock, which works because CStatMgr loads the identity before it
 * hands a batch over.
 */
#include "corekit/stats/report_item.h"

#include "corekit/account/contact.h"
#include "corekit/stats/stat_mgr.h"
#include "corekit/thread/time.h"
#include "quill_proxy_client.pb.h"

namespace {

constexpr int64_t kAppId = 30235;
constexpr int64_t kPlatform = 1001;

int64_t SelfUin() { return static_cast<int64_t>(Kore::Contact::GetSelfUin()); }
// Any nonzero network flag gives 3 and zero gives 4, so a manager whose flag kept its start value
// of 0 reports 4.
int64_t NetType(const CStatMgr& mgr) { return mgr.GetNetFlag() != 0 ? 3 : 4; }
int64_t Channel(const CStatMgr& mgr) { return static_cast<int64_t>(mgr.GetChannel()); }

// The part after the last "."; empty when there is none.
std::string ExtensionOf(const COVStringW& name) {
  // Mid(dot + 1) skips the dot itself: "a.tar.gz" gives "gz", and a name that ends in a dot gives
  // an empty text.
  int dot = name.ReverseFind(u'.');
  return dot < 0 ? std::string() : name.Mid(dot + 1).ToUtf8();
}

}  // namespace

ReportItem::~ReportItem() = default;

int ClickItem::FillRequest(cirrola::QuillProxyClientReq* req) {
  const CStatMgr* mgr = CStatMgr::GetSingletonPtr();
  // Both checks come before add_items, so a refused item leaves no blank entry behind in the
  // table.
  if (!req || !mgr) return 0;
  cirrola::QuillProxyTable40Item* e = req->mutable_table40()->add_items();
  e->set_uin(SelfUin());
  e->set_app_id(kAppId);
  e->set_channel_id(Channel(*mgr));
  e->set_net_type(NetType(*mgr));
  e->set_platform(kPlatform);
  e->set_platform_version(mgr->GetPlatformText());
  e->set_dev_id(mgr->GetDeviceId());
  e->set_cirrola_version(mgr->GetVersionText());
  e->set_actiontype_id(m_action);
  e->set_subactiontype_id(m_subAction);
  e->set_thractiontype_id(m_thirdAction);
  return 1;
}

int CommonItem::FillRequest(cirrola::QuillProxyClientReq* req) {
  const CStatMgr* mgr = CStatMgr::GetSingletonPtr();
  if (!req || !mgr) return 0;
  // The request owns the new entry; the pointer is only for filling it and must not be deleted or
  // kept after the request is gone.
  cirrola::QuillProxyTable41Item* e = req->mutable_table41()->add_items();
  e->set_uin(SelfUin());
  e->set_app_id(kAppId);
  e->set_channel_id(Channel(*mgr));
  e->set_module_id(m_moduleId);
  e->set_platform(kPlatform);
  e->set_platform_version(mgr->GetPlatformText());
  e->set_dev_id(mgr->GetDeviceId());
  e->set_cirrola_version(mgr->GetVersionText());
  e->set_net_type(NetType(*mgr));
  e->set_actiontype_id(m_action);
  e->set_subactiontype_id(m_subAction);
  e->set_thractiontype_id(m_thirdAction);
  e->set_result_flag(m_resultFlag);
  e->set_batch_id(m_batchId.ToUtf8());
  e->set_package_id(m_packageId.ToUtf8());
  e->set_secondupload_flag(m_secondUpload);
  e->set_file_name(m_fileName.ToUtf8());
  e->set_file_size(m_fileSize);
  // Derived from the name at fill time rather than stored, so it always agrees with the file name
  // sent above.
  e->set_file_extension(ExtensionOf(m_fileName));
  e->set_file_id(m_fileId.ToUtf8());
  e->set_file_speed(m_fileSpeed);
  e->set_op_time(m_opTime);
  e->set_file_info(m_fileInfo.ToUtf8());
  e->set_thirdparty_result(m_thirdpartyResult);
  e->set_intext_1(m_intExt1);
  e->set_intext_13(m_intExt13);
  e->set_intext_14(m_intExt14);
  e->set_intext_15(m_intExt15);
  e->set_intext_16(m_intExt16);
  e->set_stringext_7(m_stringExt7.ToUtf8());
  return 1;
}

int LoginItem::FillRequest(cirrola::QuillProxyClientReq* req) {
  const CStatMgr* mgr = CStatMgr::GetSingletonPtr();
  if (!req || !mgr) return 0;
  cirrola::QuillProxyTable39Item* e = req->mutable_table39()->add_items();
  e->set_uin(SelfUin());
  e->set_app_id(kAppId);
  e->set_channel_id(Channel(*mgr));
  e->set_platform(kPlatform);
  e->set_platform_version(mgr->GetPlatformText());
  e->set_dev_id(mgr->GetDeviceId());
  e->set_cirrola_version(mgr->GetVersionText());
  e->set_net_type(NetType(*mgr));
  e->set_intext_1(m_overnight);
  e->set_intext_3(static_cast<int64_t>(mgr->GetBoostSource()));
  return 1;
}

int MonitorItem::FillRequest(cirrola::QuillProxyClientReq* req) {
  const CStatMgr* mgr = CStatMgr::GetSingletonPtr();
  if (!req || !mgr) return 0;
  // The account is looked up when the request is built, not when the item was made, and is stored
  // in the item, so a repeated fill would send the same one.
  if (m_uin == 0) m_uin = SelfUin();
  COVStringW release;
  // Gives "Windows_1.0.0.2040"; the third number is a literal in the format.
  release.Format(u"Windows_%d.%d.0.%d", 1, 0, 2040);
  // The offset is in microseconds and so has to come off before the division. The division drops
  // the fraction: 1500000 microseconds past 1970 give 1. The time is that of the fill, so an item
  // that waited in the queue carries the later moment.
  const int64_t now = (Kore::Time::Now().ToInternalValue() - Kore::Time::ms_microsecondsOffset) /
                      Kore::Time::ms_microsecondsPerSecond;
  cirrola::NxInfoItem* e = req->mutable_nx_info()->add_items();
  e->set_uin(m_uin);
  e->set_device(mgr->GetPlatformText());
  e->set_releaseversion(release.ToUtf8());
  e->set_deviceinfo(mgr->GetDeviceId());
  e->set_commandid(m_commandId);
  e->set_resultcode(m_resultCode);
  e->set_net_type(NetType(*mgr));
  e->set_file_speed(m_fileSpeed);
  e->set_file_size(m_fileSize);
  e->set_stime(now);
  e->set_tmcost(m_elapsed);
  e->set_reqsize(m_reqSize);
  e->set_rspsize(m_rspSize);
  e->set_detail(m_detail.ToUtf8());
  return 1;
}
