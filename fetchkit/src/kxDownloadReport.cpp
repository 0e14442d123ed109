/*
 * Builds JSON usage records and posts them without waiting for an answer. reportData sends one
 * record per call and also keeps a short entry in m_batch; flushBatch later takes all the entries,
 * sums them up and passes the totals to batchReportData. Both kinds of record go through
 * wrapRecord and post. m_lock guards the entries and the session and is not recursive, so
 * flushBatch has to release it before calling batchReportData, which takes it again.
 */
#include "kxDownloadReport.h"

#include <json/json.h>

#include "kxDownloadSession.h"
#include "kxFetchKitPrv.h"
#include "kxLog.h"

namespace {

// {"count":1,"data":[record]}, keys in ascending order, no spacing.
std::string wrapRecord(Json::Value record) {
  Json::Value body(Json::objectValue);
  body["count"] = 1;
  body["data"] = Json::Value(Json::arrayValue);
  body["data"].append(std::move(record));
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  writer["emitUTF8"] = true;
  return Json::writeString(writer, body);
}

// The cast picks one Json::Value constructor; where int64_t is a long, passing it directly would
// be ambiguous.
Json::Value int64Value(int64_t v) { return Json::Value(static_cast<Json::Int64>(v)); }

}  // namespace

kxDownloadReport::kxDownloadReport() = default;
// Defined here, where kxDownloadSession is a complete type, as the unique_ptr member needs that to
// delete it.
kxDownloadReport::~kxDownloadReport() = default;

// Replaces byte by byte, so the length stays the same and runs are not merged: "a, b" becomes
// "a__b".
std::string kxDownloadReport::sanitizeReportText(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ',') c = '_';
  return out;
}

std::string kxDownloadReport::reportUrl(const std::string& url) {
  // With neither mark present, find_first_of gives npos and substr keeps the whole text. For
  // example, "/a b.png?x=1#y" becomes "/a_b.png".
  return sanitizeReportText(url.substr(0, url.find_first_of("?#")));
}

void kxDownloadReport::post(const std::string& body) {
  const std::string host = kxFetchKitPrv::sharedInstance()->reportHost();
  if (host.empty()) return;  // no report endpoint configured
  const std::string url = "https://" + host + "/rly_report/cirrola?op=all";
  if (!m_session) m_session = std::make_unique<kxDownloadSession>();
  // The handler captures nothing, so it does not depend on this object when the answer comes; a
  // failed post is just logged.
  m_session->Post(url, {{"Content-Type", "text/plain"}}, body,
                  [](int code, const std::string&, std::string&) { FK_DEBUG("retCode=%d", code); });
}

void kxDownloadReport::reportData(int64_t account, const std::string& url, const std::string& serverAddress,
                                  const std::string& filePath, int64_t startTime, bool sizeKnown,
                                  int connectionValue, int errorCode, const std::string& errorMessage,
                                  int64_t fileSize, int64_t totalSize, const std::string& sha, int speed) {
  // Held to the end, across post(), which may create m_session.
  std::lock_guard<std::mutex> lock(m_lock);
  const int64_t now = fetchkit::engineClockMs();
  auto* prv = kxFetchKitPrv::sharedInstance();

  Json::Value r(Json::objectValue);
  r["t_terminal"] = sanitizeReportText(prv->terminal);
  r["t_network"] = prv->netType.load();
  r["t_action"] = 1;
  r["t_file_sha"] = sha;
  r["t_file_speed"] = speed;
  r["t_err_code"] = errorCode;
  r["t_err_msg"] = sanitizeReportText(errorMessage);
  r["t_uin"] = int64Value(account);
  // The clock value is in milliseconds; this field carries whole seconds, while the delay below
  // stays in milliseconds. startTime must come from the same clock for that difference to make
  // sense.
  r["t_report_time"] = static_cast<int32_t>(now / 1000);
  r["t_server_ip"] = serverAddress;
  r["t_platform_ver"] = sanitizeReportText(prv->platformVer);
  r["t_app_ver"] = "sdk_" + sanitizeReportText(prv->appVer);
  r["t_platform_name"] = sanitizeReportText(prv->platformName);
  r["t_total_size"] = int64Value(totalSize);
  r["t_url"] = reportUrl(url);
  r["t_file_path"] = sanitizeReportText(filePath);
  r["t_wait_time"] = 0;
  r["t_process_time"] = 0;
  r["t_file_size"] = int64Value(fileSize);
  r["t_total_delay"] = int64Value(now - startTime);
  // Taken from the speed mode, not from connectionValue, which goes only into the batch entry.
  r["t_conn_num"] = prv->speedMode.load() != 0 ? 3 : 1;
  r["t_extend1"] = sizeKnown ? "" : "256x256";

  BatchEntry entry;
  entry.account = account;
  entry.connectionValue = connectionValue;
  entry.delay = static_cast<int32_t>(now - startTime);
  entry.endTime = now;
  entry.errorCode = errorCode;
  entry.totalSize = totalSize;
  // Kept for the next flushBatch even when post() returns early for want of an endpoint.
  m_batch.push_back(entry);

  const std::string body = wrapRecord(std::move(r));
  FK_DEBUG("rptdata:%s", body.c_str());
  post(body);
}

void kxDownloadReport::flushBatch() {
  std::vector<BatchEntry> entries;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // The swap keeps the lock short; a download reported from now on belongs to the next batch.
    entries.swap(m_batch);
  }
  if (entries.empty()) return;
  int succeeded = 0, failed = 0;
  std::vector<int> failedCodes;
  int64_t sum = 0, earliest = 0, latest = 0;
  bool first = true;
  for (const BatchEntry& e : entries) {
    if (e.errorCode == 0) {
      ++succeeded;
    } else {
      ++failed;
      failedCodes.push_back(e.errorCode);
    }
    // The entries have already left m_batch, so they are not summed up later either, and no batch
    // number is used. Exactly 204800 bytes still passes; a failed download with a total size of 0
    // does not.
    if (e.totalSize < 204800) return;  // a small download drops the whole batch
    sum += e.totalSize;
    // The start is worked back from the end, so the batch spans from the earliest start to the
    // latest end. Downloads running from 1000 to 4000 and from 3000 to 6000 give 5000, not the
    // 6000 their delays add up to.
    const int64_t start = e.endTime - e.delay;
    if (first || start < earliest) earliest = start;
    if (first || e.endTime > latest) latest = e.endTime;
    first = false;
  }
  int batchId = 0;
  {
    std::lock_guard<std::mutex> lock(m_batchIdLock);
    // Numbers start at 1 and count only batches that reach this point.
    batchId = ++m_batchId;
  }
  // The entry added last speaks for the whole batch: its account and connection value go into the
  // record.
  const BatchEntry& last = entries.back();
  batchReportData(last.account, batchId, static_cast<uint32_t>(latest - earliest), sum, succeeded, failed,
                  last.connectionValue, failedCodes);
}

void kxDownloadReport::batchReportData(int64_t account, int batchId, uint32_t delay, int64_t totalSize,
                                       int succeeded, int failed, int connectionValue,
                                       const std::vector<int>& failedCodes) {
  std::lock_guard<std::mutex> lock(m_lock);
  const int64_t now = fetchkit::engineClockMs();
  auto* prv = kxFetchKitPrv::sharedInstance();
  std::string codes;
  // Each code is followed by a bar, the last one too: 28 and 110 give "28|110|". With no failures
  // the text is empty.
  for (int code : failedCodes) codes += std::to_string(code) + "|";

  Json::Value r(Json::objectValue);
  r["t_terminal"] = sanitizeReportText(prv->terminal);
  r["t_network"] = prv->netType.load();
  r["t_app_ver"] = "sdk_" + sanitizeReportText(prv->appVer);
  r["t_action"] = 3;
  // Stays 0 even when downloads failed; their codes travel in the message field instead.
  r["t_err_code"] = 0;
  r["t_err_msg"] = codes;
  r["t_uin"] = int64Value(account);
  r["t_report_time"] = static_cast<int32_t>(now / 1000);
  r["t_platform_name"] = sanitizeReportText(prv->platformVer);
  r["t_total_size"] = int64Value(totalSize);
  r["t_file_size"] = int64Value(totalSize);
  r["t_conn_num"] = connectionValue;
  r["t_batch_id"] = batchId;
  // All entries of the batch; the number that succeeded is sent as text in t_extend2, so the
  // failures are the difference.
  r["t_batch_num"] = succeeded + failed;
  r["t_total_delay"] = delay;
  r["t_isp"] = 0;
  r["t_extend2"] = std::to_string(succeeded);

  const std::string body = wrapRecord(std::move(r));
  FK_DEBUG("rptdata batch:%s", body.c_str());
  post(body);
}

void kxDownloadReport::releaseSession() {
  // The lock keeps the session from being released while a report is using it in post(). Entries
  // in m_batch stay for a later flush.
  std::lock_guard<std::mutex> lock(m_lock);
  m_session.reset();
}
