/*
 * Sends each finished transfer as its own JSON post. AddReport completes a record on the caller's
 * thread and moves it into an AddTask; on the reporter's thread the task gives it to
 * PostReportData, which builds the body, sends it through CurlSendData and logs a failure. A
 * unique_ptr carries the record along this path, so a task that cannot be queued frees it too.
 * Init has to come before the first report, since it sets libcurl up and starts the thread, and
 * Uninit undoes both in reverse.
 */
#include "corekit/stats/stat_mgr_new.h"

#include <curl/curl.h>
#include <json/json.h>

#include "corekit/account/contact.h"
#include "corekit/log/log.h"
#include "corekit/service/host_slots.h"
#include "corekit/stats/curl_support.h"
#include "corekit/stats/stat_endpoint.h"
#include "corekit/thread/time.h"
#include "corekit/util/app_helpers.h"
#include "netsense/include/netsense/net_environment_info.h"

namespace {

const char16_t kTag[] = u"new_report_tag";

// The current adapter's wireless flag from the platform's device-information
// service; 0 when the service is missing.
int ReadWirelessFlag() {
  INetEnvironmentInfo* info = nullptr;
  if (FAILED(Kore::GetService(IID_INetEnvironmentInfo, reinterpret_cast<void**>(&info))) || !info)
    return 0;
  int wireless = 0;
  info->GetAdapterLink(&wireless, nullptr, nullptr, nullptr, nullptr);
  info->Release();
  return wireless;
}

std::string Utf8Commas(COVStringW& text) {
  // Edits the caller's string in place, so the record itself changes: after "a,b.txt" is sent, its
  // field holds "a;b.txt". For this reason BuildBody takes the record by non-const reference.
  text.Replace(u',', u';');
  return text.ToUtf8();
}

// The extension as the shell finds it: from the last "." of the last path
// component to the end, dot included; empty when there is none.
COVStringW PathExtension(const COVStringW& name) {
  int slash = name.ReverseFind(u'/');
  int back = name.ReverseFind(u'\\');
  if (back > slash) slash = back;
  int dot = name.ReverseFind(u'.');
  // A dot before the last separator belongs to a folder: in "dir.d/file" the dot is at 3 and the
  // slash at 5, so the result is empty. Without a separator slash is -1 and any dot counts.
  if (dot < 0 || dot < slash) return COVStringW();
  return name.Mid(dot);
}

}  // namespace

CStatMgrNew::AddTask::~AddTask() = default;

void CStatMgrNew::AddTask::Run() {
  // If the reporter is already gone the record is not moved, and it is freed with the task.
  if (CStatMgrNew* mgr = CStatMgrNew::GetSingletonPtr()) mgr->PostReportData(std::move(m_record));
}

CStatMgrNew::CStatMgrNew() : Kore::CThreadDefault(std::string()) {
  // Rows with fewer than nine extensions are padded with null pointers, which the loop below
  // skips. The keys keep their dot because PathExtension returns it too.
  static const struct {
    int code;
    const char16_t* exts[9];
  } kTable[] = {
      {1, {u".txt", u".doc", u".xls", u".docx", u".rtf", u".ppt", u".pdf", u".wps", u".html"}},
      {2, {u".bmp", u".jpg", u".png", u".gif"}},
      {3, {u".wav", u".mp3", u".wma", u".amr", u".au"}},
      {4, {u".avi", u".rmvb", u".rm", u".asf", u".mpg", u".mp4", u".mkv", u".wmv", u".vob"}},
  };
  for (const auto& row : kTable)
    for (const char16_t* ext : row.exts)
      if (ext) m_fileTypes[COVStringW(ext)] = row.code;
}

CStatMgrNew::~CStatMgrNew() = default;

void CStatMgrNew::Init(unsigned long /*threadId*/) {
  if (CLog* log = CLog::GetSingletonPtr())
    log->OutputDebugLog(0, u"stat_mgr_new", __LINE__, u"CStatMgrNew::Init", 2, kTag, u"NewReport Init");
  // libcurl is set up before the thread can send its first record.
  Kore::Stat::CurlGlobalInit();
  StartThread();
}

void CStatMgrNew::Uninit() {
  if (CLog* log = CLog::GetSingletonPtr())
    log->OutputDebugLog(0, u"stat_mgr_new", __LINE__, u"CStatMgrNew::Uninit", 2, kTag, u"NewReport UnInit");
  // The thread stops first, because libcurl's global cleanup must not run while a transfer may
  // still be using the library.
  StopThread();
  Kore::Stat::CurlGlobalCleanup();
}

int CStatMgrNew::FileTypeOf(const COVStringW& fileName) const {
  // An empty name shares code 1 with the documents, while an extension missing from the table
  // gives 5: "a.mp4" is 4, "a.zip" is 5.
  if (fileName.GetLength() == 0) return 1;
  auto it = m_fileTypes.find(PathExtension(fileName));
  return it == m_fileTypes.end() ? 5 : it->second;
}

void CStatMgrNew::AddReport(NewReportRecord* raw) {
  // Owned from the first line on, so the caller must not touch or delete the record after the
  // call.
  std::unique_ptr<NewReportRecord> record(raw);
  if (!record) return;
  // These assignments overwrite whatever the caller put in the same fields. They run on the
  // caller's thread, so account, network and time are those of the report, not of a later send.
  record->uin = static_cast<int64_t>(Kore::Contact::GetSelfUin());
  record->appVer.Format(u"%d.%d.%d.%d", 1, 0, 0, 2040);
  record->network = ReadWirelessFlag() == 0 ? 5 : 1;
  record->reportTime =
      (Kore::Time::Now().ToInternalValue() - Kore::Time::ms_microsecondsOffset) / Kore::Time::ms_microsecondsPerSecond;
  record->platformVer = CZUtil::OS::GetOSVersion();
  record->fileType = FileTypeOf(record->fileName);

  AddTask* task = new AddTask(std::move(record));
  // Through the thread base: the reporter's thread may be ending meanwhile.
  if (!PostToLoop(task, 0)) delete task;
}

std::string CStatMgrNew::BuildBody(NewReportRecord& r) {
  Json::Value item(Json::objectValue);
  item["t_network"] = r.network;
  item["t_action"] = r.action;
  item["t_err_code"] = r.errCode;
  // The cast picks jsoncpp's 64-bit integer type, so values beyond 32 bits, such as a file size of
  // 5000000000, stay exact integers.
  item["t_report_time"] = Json::Int64(r.reportTime);
  item["t_uin"] = Json::Int64(r.uin);
  item["t_server_port"] = r.serverPort;
  item["t_retry_times"] = r.retryTimes;
  item["t_conn_num"] = r.connNum;
  item["t_file_type"] = r.fileType;
  item["t_file_size"] = Json::Int64(r.fileSize);
  item["t_flash_upload"] = r.flashUpload;
  // Whole units only: 1536 bytes per second are sent as 1, and anything from 0 to 1023 as 0.
  item["t_file_speed"] = static_cast<int32_t>(r.speed / 1024);
  item["t_total_delay"] = Json::Int64(r.totalDelay);
  item["t_flag"] = r.flag;
  item["t_err_msg"] = Utf8Commas(r.errMsg);
  item["t_platform_name"] = Utf8Commas(r.platformName);
  item["t_platform_ver"] = Utf8Commas(r.platformVer);
  item["t_app_ver"] = Utf8Commas(r.appVer);
  item["t_server_ip"] = Utf8Commas(r.serverIp);
  item["t_terminal"] = Utf8Commas(r.terminal);
  item["t_file_name"] = Utf8Commas(r.fileName);
  item["t_file_id"] = Utf8Commas(r.fileId);
  item["t_url"] = Utf8Commas(r.url);
  item["t_file_md5"] = Utf8Commas(r.md5);
  item["t_file_sha"] = Utf8Commas(r.sha);
  item["t_file_path"] = Utf8Commas(r.filePath);

  Json::Value root(Json::objectValue);
  // The count has to match the length of the data array, which holds exactly one record here.
  root["count"] = 1;
  root["data"] = Json::Value(Json::arrayValue);
  root["data"].append(item);

  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, root);
}

void CStatMgrNew::PostReportData(std::unique_ptr<NewReportRecord> record) {
  if (!record) return;
  const std::string body = BuildBody(*record);
  const int result = CurlSendData(body);
  if (result != 0) {
    // The body names files, paths and URLs: the line carries the cause only.
    if (CLog* log = CLog::GetSingletonPtr()) {
      // A negative result is this class's own code and not a CURLcode, so it must not reach
      // curl_easy_strerror.
      COVStringW cause(UTF8, result < 0 ? "no request made"
                                              : curl_easy_strerror(static_cast<CURLcode>(result)));
      log->OutputDebugLog(0, u"stat_mgr_new", __LINE__, u"CStatMgrNew::PostReportData", 1, kTag,
                          u"CurlSendData Failed: %s (%d)", cause.GetString(), result);
    }
  }
}

int CStatMgrNew::CurlSendData(const std::string& body) {
  const std::string url = Kore::Stat::GetEndpointUrl();
  if (url.empty()) return -1;
  CURL* curl = Kore::Stat::CurlEasyInit();
  if (!curl) return -1;

  // libcurl keeps a pointer to this list without copying it, so the list is freed only after the
  // transfer has ended and the handle is gone.
  struct curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Accept: */*");
  headers = curl_slist_append(headers, "User-Agent: Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; ZUZE)");
  headers = curl_slist_append(headers, "Connection: Keep-Alive");
  // Counts the bytes of the UTF-8 text, not its characters, and equals the size given to
  // CURLOPT_POSTFIELDSIZE below.
  const std::string length = "Content-Length: " + std::to_string(body.size());
  headers = curl_slist_append(headers, length.c_str());
  headers = curl_slist_append(headers, "Content-Type: text/plain");

  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // Limits the whole request to 30 seconds; records queued behind it wait that long at worst for
  // this one, as they share the thread.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Only the pointer is stored, so the body must stay unchanged until curl_easy_perform returns.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  const std::string caFile = Kore::Stat::GetCaFile();
  if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());

  // Blocks until the exchange ends. Zero means that libcurl completed it; the server's HTTP status
  // is not examined here.
  const int result = static_cast<int>(curl_easy_perform(curl));
  Kore::Stat::CurlEasyCleanup(curl);
  curl_slist_free_all(headers);

  if (result == 0) {
    // Neither the body nor the URL's query: the size and the host only.
    if (CLog* log = CLog::GetSingletonPtr()) {
      COVStringW host(UTF8, Kore::Stat::GetEndpointHost().c_str());
      log->OutputDebugLog(0, u"stat_mgr_new", __LINE__, u"CStatMgrNew::CurlSendData", 1, kTag,
                          u"CurlSendData succeed: %d bytes to %s", static_cast<int>(body.size()),
                          host.GetString());
    }
  }
  return result;
}
