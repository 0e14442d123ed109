/*
 * Runs one upload from start to end on the calling thread. A run hashes the source, asks the
 * service how many bytes it holds under the key, sends slices from that offset and then posts a
 * commit with the file's details. After a failed slice the service's own offset decides where to
 * go on. Each request carries the engine settings and watches the stop flag, and a run's outcome
 * goes to the delegate after the busy flag is cleared, so MarkQueued has to succeed again before
 * the next run.
 */
#include "upload_task.h"

#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "bedrock/json_field.h"
#include "digests.h"
#include "engine_log.h"
#include "http_client.h"
#include "source_file.h"

namespace sendcore {
namespace {

using Clock = std::chrono::steady_clock;

// Longest pause a host may ask for before a slice.
constexpr int32_t kMaxPauseMs = 60000;
// Conflicts (409) after which the service holds fewer bytes than the task
// had sent it, per run: past these the service is taken to lose what it takes,
// and the run ends with its answer instead of sending the same bytes again
// and again.
constexpr uint32_t kMaxRewinds = 16;
// Progress events while a slice goes out, at most this often.
constexpr auto kProgressEvery = std::chrono::milliseconds(200);

bool Retryable(const HttpResponse& r) {
  // This code comes from on_progress returning false, which happens on a stop request, so it must
  // not count as a failure worth another try.
  if (r.curl == CURLE_ABORTED_BY_CALLBACK) return false;
  return r.curl != CURLE_OK || r.status >= 500;
}

int32_t CodeOf(const HttpResponse& r) {
  // Transport errors are shifted by kUploadTransport while HTTP statuses pass unchanged: curl
  // error 28 becomes kUploadTransport + 28, status 503 stays 503.
  if (r.curl != CURLE_OK) return RESTful::kUploadTransport + static_cast<int32_t>(r.curl);
  return static_cast<int32_t>(r.status);
}

std::string TextOf(const HttpResponse& r) {
  if (r.curl != CURLE_OK) return curl_easy_strerror(r.curl);
  return r.body;
}

bool ParseObject(const std::string& text, Json::Value* out) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    // Valid JSON such as [1] still gives false, because the callers look up members by name and
    // need an object.
    return reader->parse(text.data(), text.data() + text.size(), out, &errors) && out->isObject();
  } catch (const std::exception&) {
    return false;  // nested deeper than jsoncpp's limit
  }
}

// The "offset" member of a service's answer. kAbsent: none, or not an
// integer; kOutOfRange: an integer that no int64_t holds (asInt64 would
// throw on it).
enum class OffsetAnswer { kAbsent, kOutOfRange, kRead };
OffsetAnswer ReadOffset(const Json::Value& answer, int64_t* offset) {
  const Json::Value* v = kx::json::Find(answer, "offset");
  // isIntegral also accepts a real without a fraction, so 5.0 passes this test while 5.5 and "5"
  // count as absent.
  if (!v || !v->isIntegral()) return OffsetAnswer::kAbsent;
  return kx::json::As(*v, offset) ? OffsetAnswer::kRead : OffsetAnswer::kOutOfRange;
}

// One run of a task on one engine thread: every step reports through the
// delegate, and Finish/Stopped end the run.
class TaskRun {
 public:
  TaskRun(const std::string& id, const UploadSpec& spec, const TaskEnvironment& env,
          const std::atomic<bool>& stop, std::atomic<bool>& busy)
      : id_(id), spec_(spec), env_(env), d_(env.delegate), stop_(stop), busy_(busy) {}

  void Go() {
    // A stop requested while the task was still queued is caught here, before the source is
    // opened.
    if (stop_.load()) return Stopped();
    if (env_.settings.net_type == RESTful::kNetNone)
      return Finish(RESTful::kUploadNoNetwork, "no network");
    if (env_.settings.BaseUrl().empty())
      return Finish(RESTful::kUploadNotInitialised, "no upload endpoint");

    SourceFile source(d_, spec_.local_path);
    int32_t rc = source.Open();
    if (rc != 0) return Finish(RESTful::kUploadOpenFailed, "cannot open source, error " + std::to_string(rc));
    const uint64_t size = source.Size();

    std::vector<std::string> digests;
    int32_t read_error = 0;
    switch (source.Digest(size, stop_, nullptr, &digests, &read_error)) {
      case SourceFile::DigestResult::kStopped: return Stopped();
      case SourceFile::DigestResult::kReadFailed:
        // A read_error of 0 with kReadFailed is Digest's sign that the file ended before the size
        // taken above.
        return read_error ? Finish(RESTful::kUploadReadFailed, "read failed, error " + std::to_string(read_error))
                          : Finish(RESTful::kUploadSourceChanged, "source shrank while reading");
      case SourceFile::DigestResult::kDone: break;
    }
    const std::string sha1 = LowerHex(digests[0]);
    const std::string md5 = LowerHex(digests[1]);
    // Without a given key the content and size name the upload, so a later run over the same bytes
    // asks about the same key and can resume. A 3-byte file gets its 40 hex digits followed by
    // "-3".
    const std::string key = spec_.upload_key.empty() ? sha1 + "-" + std::to_string(size) : spec_.upload_key;
    upload_url_ = env_.settings.BaseUrl();
    while (!upload_url_.empty() && upload_url_.back() == '/') upload_url_.pop_back();
    upload_url_ += "/upload/" + EscapeSegment(key);
    SC_LOG(d_, kLogDebug, "task %s: %llu bytes, key %s", id_.c_str(),
           static_cast<unsigned long long>(size), key.c_str());

    int64_t offset = 0;
    // False means QueryOffset has already reported the end of the run; calling Finish here would
    // report it twice.
    if (!QueryOffset(&offset)) return;
    // An offset equal to |size| is accepted: the slice loop is skipped and the run goes straight
    // to the commit. An empty source takes the same path.
    if (offset < 0 || static_cast<uint64_t>(offset) > size)
      return Finish(RESTful::kUploadBadAnswer, "service holds more bytes than the source has");
    // Both baselines must be set before the first Progress call, which derives the speed and this
    // run's share of bytes from them.
    start_offset_ = offset;
    started_ = Clock::now();
    Progress(size, offset, 0);

    // 0 selects the default of 4 MiB; other values are forced into range, so 1000 becomes 4096 and
    // 100 MiB becomes 64 MiB.
    const uint32_t slice = spec_.slice_size == 0 ? UploadTask::kDefaultSlice
                            : std::clamp(spec_.slice_size, UploadTask::kMinSlice, UploadTask::kMaxSlice);
    std::vector<char> buffer;
    // One budget for the whole run: a slice that succeeds does not refill it.
    uint32_t tries_left = spec_.retries;
    uint32_t rewinds = 0;
    while (static_cast<uint64_t>(offset) < size) {
      if (stop_.load()) return Stopped();
      if (!Pause(offset)) return Stopped();
      // offset < size holds here, so the subtraction cannot wrap. A 10 MiB source in 4 MiB slices
      // goes out as 4, 4 and 2 MiB.
      uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(slice, size - offset));
      buffer.resize(count);
      rc = source.ReadFully(buffer.data(), count, offset);
      if (rc != 0) return Finish(RESTful::kUploadReadFailed, "read failed, error " + std::to_string(rc));
      // ReadFully lowers |count| when the file ends early, while buffer.size() still holds the
      // length asked for.
      if (count < buffer.size()) return Finish(RESTful::kUploadSourceChanged, "source shrank while uploading");

      HttpResponse r = PutSlice(buffer.data(), count, offset, size);
      if (r.curl == CURLE_ABORTED_BY_CALLBACK) return Stopped();
      if (r.ok()) {
        offset += count;
        Json::Value answer;
        int64_t taken = 0;
        OffsetAnswer said = ParseObject(r.body, &answer) ? ReadOffset(answer, &taken) : OffsetAnswer::kAbsent;
        // |offset| has already moved past the slice, so 4096 bytes sent at 0 must be answered with
        // 4096. An answer without a readable offset is accepted on the strength of its status.
        if (said == OffsetAnswer::kOutOfRange || (said == OffsetAnswer::kRead && taken != offset))
          return Finish(RESTful::kUploadBadAnswer, "service took the slice at another offset");
        Progress(size, offset, 0);
        continue;
      }
      // The service holds another offset (an earlier try got through after
      // all): continue from what it holds.
      if (r.status == 409 || (Retryable(r) && tries_left > 0)) {
        if (r.status != 409) {
          --tries_left;
          SC_LOG(d_, kLogWarning, "task %s: slice at %lld failed (%d), trying again", id_.c_str(),
                 static_cast<long long>(offset), CodeOf(r));
        }
        int64_t held = 0;
        if (!QueryOffset(&held)) return;
        if (held < 0 || static_cast<uint64_t>(held) > size)
          return Finish(RESTful::kUploadBadAnswer, "service holds more bytes than the source has");
        // The service refused the very offset it says it holds, so sending the slice again would
        // only repeat the conflict.
        if (r.status == 409 && held == offset) return Finish(CodeOf(r), TextOf(r));
        // Only conflicts that move the run backwards are counted, and the seventeenth ends it. A
        // higher held offset skips bytes the service already has and is free.
        if (r.status == 409 && held < offset && ++rewinds > kMaxRewinds) return Finish(CodeOf(r), TextOf(r));
        offset = held;
        continue;
      }
      return Finish(CodeOf(r), TextOf(r));
    }

    Json::Value commit(Json::objectValue);
    commit["name"] = spec_.remote_name;
    commit["folder"] = Json::Int64(spec_.folder_id);
    commit["size"] = Json::UInt64(size);
    commit["sha1"] = sha1;
    commit["md5"] = md5;
    commit["contentType"] = spec_.content_type.empty() ? "application/octet-stream" : spec_.content_type;
    commit["conflictMode"] = spec_.conflict_mode;
    commit["overwrite"] = spec_.overwrite;
    commit["info"] = spec_.extra_info;
    Json::Value attributes(Json::arrayValue);
    for (const auto& a : spec_.attributes) attributes.append(a);
    commit["attributes"] = attributes;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    const std::string body = Json::writeString(writer, commit);
    HttpRequest request = Base("POST", upload_url_ + "/commit");
    request.headers.push_back("Content-Type: application/json");
    // The request only points at |body|, so the string must stay alive and unchanged until Send
    // returns.
    request.body = body.data();
    request.body_size = body.size();
    // The commit gets a single attempt; spec_.retries covers slices only.
    HttpResponse r = Send(request);
    if (r.curl == CURLE_ABORTED_BY_CALLBACK) return Stopped();
    if (!r.ok()) return Finish(CodeOf(r), TextOf(r));
    Finish(RESTful::kUploadOk, r.body);
  }

 private:
  HttpRequest Base(const char* method, const std::string& url) {
    const EngineSettings& s = env_.settings;
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.timeout_seconds = spec_.timeout_seconds ? spec_.timeout_seconds : 60;
    request.headers.push_back("User-Agent: sendcore/1.0" + (s.client_id.empty() ? "" : " " + s.client_id));
    if (!s.user_id.empty()) request.headers.push_back("X-User-Id: " + s.user_id);
    if (!s.token.empty()) request.headers.push_back("Authorization: Bearer " + s.token);
    request.proxy = s.proxy;
    request.proxy_user = s.proxy_user;
    request.proxy_password = s.proxy_password;
    std::string host;
    long port = 0;
    // The pin changes only the address connected to, as the URL keeps its host name. The entry has
    // the host:port:address form used by CURLOPT_RESOLVE.
    if (!s.pinned.empty() && HostAndPort(url, &host, &port)) {
      auto pin = s.pinned.find(host);
      if (pin != s.pinned.end())
        request.resolve.push_back(host + ":" + std::to_string(port) + ":" + pin->second);
    }
    // Lets a stop request break off a transfer under way. PutSlice replaces this callback with one
    // that also reports progress.
    request.on_progress = [this](int64_t) { return !stop_.load(); };
    return request;
  }

  HttpResponse Send(HttpRequest& request) {
    // A changed counter asks for a fresh connection once, for this request; later ones may reuse
    // it until the counter moves again. The speed cap is likewise read per request, so a new cap
    // applies from the next one.
    uint64_t generation = env_.connection_generation->load();
    request.fresh_connection = generation != generation_seen_;
    generation_seen_ = generation;
    request.max_send_speed = env_.speed->Cap();
    return http_.Perform(request);
  }

  bool QueryOffset(int64_t* offset) {
    HttpRequest request = Base("GET", upload_url_);
    HttpResponse r = Send(request);
    if (r.curl == CURLE_ABORTED_BY_CALLBACK) {
      Stopped();
      return false;
    }
    // Nothing is stored under this key yet, so the upload starts at 0. This has to come before the
    // ok() check, which would treat 404 as a failure.
    if (r.curl == CURLE_OK && r.status == 404) {
      *offset = 0;
      return true;
    }
    if (!r.ok()) {
      Finish(CodeOf(r), TextOf(r));
      return false;
    }
    Json::Value answer;
    switch (ParseObject(r.body, &answer) ? ReadOffset(answer, offset) : OffsetAnswer::kAbsent) {
      case OffsetAnswer::kAbsent:
        Finish(RESTful::kUploadBadAnswer, "no offset in the service's answer");
        return false;
      case OffsetAnswer::kOutOfRange:
        Finish(RESTful::kUploadBadAnswer, "service holds more bytes than the source has");
        return false;
      case OffsetAnswer::kRead:
        break;
    }
    return true;
  }

  HttpResponse PutSlice(const char* data, uint32_t count, int64_t offset, uint64_t size) {
    HttpRequest request = Base("PUT", upload_url_);
    request.headers.push_back("Content-Type: application/octet-stream");
    // The end of the range is inclusive: 4096 bytes at offset 4096 of 10000 give "bytes
    // 4096-8191/10000". The caller never sends an empty slice, so the end cannot fall below the
    // start.
    request.headers.push_back("Content-Range: bytes " + std::to_string(offset) + "-" +
                              std::to_string(offset + count - 1) + "/" + std::to_string(size));
    request.body = data;
    request.body_size = count;
    Clock::time_point last = Clock::now();
    // |last| is captured by reference, which works because Send finishes before this function
    // returns. A fully sent slice is not reported here; Go reports it once the service has
    // accepted it.
    request.on_progress = [this, &last, offset, count, size](int64_t sent) {
      if (stop_.load()) return false;
      Clock::time_point now = Clock::now();
      if (sent > 0 && sent < count && now - last >= kProgressEvery) {
        last = now;
        Progress(size, offset, sent);
      }
      return true;
    };
    return Send(request);
  }

  // Asks the host whether to wait before the slice at |offset|; false when
  // the task was stopped meanwhile.
  bool Pause(int64_t offset) {
    // A negative answer means no pause. The wait is cut into 20 ms naps so that a stop request is
    // noticed without sitting out the full time.
    int32_t ms = std::clamp(d_->queryZero(id_, offset), 0, kMaxPauseMs);
    Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
      if (stop_.load()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !stop_.load();
  }

  // |base| bytes held by the service plus |sent| of the slice in flight.
  void Progress(uint64_t size, int64_t base, int64_t sent) {
    int64_t done = base + sent;
    // Keeps the reported count from going backwards: after 8 MiB was reported and the run fell
    // back to 4 MiB, nothing is sent until 8 MiB is reached again. The initial -1 lets a first
    // report of 0 through.
    if (done < last_done_) return;
    last_done_ = done;
    int64_t this_run = done - start_offset_;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_).count();
    // Bytes per second over this run only, without what the service held at the start: 1000000
    // bytes in 500 ms give 2000000. Below one millisecond the speed is 0, which avoids dividing by
    // zero.
    int64_t speed = ms > 0 ? this_run * 1000 / ms : 0;
    d_->notifyThird(id_, static_cast<int64_t>(size), done, speed, this_run, start_offset_,
                    env_.speed->Mode());
  }

  void Finish(int32_t code, const std::string& detail) {
    if (code == 0)
      SC_LOG(d_, kLogDebug, "task %s done", id_.c_str());
    else
      SC_LOG(d_, kLogError, "task %s failed: %d", id_.c_str(), code);
    // The task may be started again from the moment its end is known.
    busy_.store(false);
    d_->notifyFirst(id_, code, detail);
  }

  void Stopped() {
    SC_LOG(d_, kLogDebug, "task %s stopped", id_.c_str());
    busy_.store(false);
    d_->notifySecond(id_);
  }

  // References into the task and its environment, so both must outlive this object; Run keeps it
  // as a temporary for the length of Go.
  const std::string& id_;
  const UploadSpec& spec_;
  const TaskEnvironment& env_;
  const std::shared_ptr<kxRESTfulDelegate>& d_;
  const std::atomic<bool>& stop_;
  std::atomic<bool>& busy_;
  HttpClient http_;
  std::string upload_url_;
  int64_t start_offset_ = 0;
  int64_t last_done_ = -1;
  uint64_t generation_seen_ = 0;
  Clock::time_point started_ = Clock::now();
};

}  // namespace

UploadTask::UploadTask(std::string id, UploadSpec spec) : id_(std::move(id)), spec_(std::move(spec)) {}

bool UploadTask::MarkQueued() {
  bool expected = false;
  // Of several callers only one can flip busy_. Only that winner clears stop_, so a refused call
  // cannot wipe out a stop meant for the current run.
  if (!busy_.compare_exchange_strong(expected, true)) return false;
  stop_.store(false);
  return true;
}

void UploadTask::Run(const TaskEnvironment& env) {
  // There is nobody to report to, but busy_ must still be released or the task could never be
  // queued again.
  if (!env.delegate) {
    busy_.store(false);
    return;
  }
  try {
    TaskRun(id_, spec_, env, stop_, busy_).Go();
  } catch (const std::exception& e) {
    // Turns an exception, such as a failed allocation, into a reported failure; WorkerPool's Loop
    // catches nothing, so one escaping there would end the process.
    busy_.store(false);
    env.delegate->notifyFirst(id_, RESTful::kUploadTransport + CURLE_FAILED_INIT, e.what());
  }
}

}  // namespace sendcore
