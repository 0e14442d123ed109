/*
 * Implements the public engine class as thin calls into one Impl, which keeps settings, delegate,
 * tasks, running digests and worker pool under one lock. init makes the pool, createKxUploadTask
 * files a task in the table, and startTask posts its run to a worker. A run gets the delegate and
 * settings of the moment it was started, while the speed policy and the connection counter are
 * shared by address. fini and a second init ask all work to stop, take the pool out under the lock
 * and join it without the lock.
 */
#include "sendcore/kx_restful_sdk.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

#include "engine_log.h"
#include "engine_settings.h"
#include "source_file.h"
#include "upload_task.h"
#include "worker_pool.h"

using sendcore::kLogDebug;
using sendcore::kLogError;

// Thread ownership: any thread; |lock_| guards the settings, the tasks and
// the pool. No delegate call is made while it is held, except log lines.
class kxRESTfulSDK::Impl {
 public:
  static constexpr uint32_t kDefaultWorkers = 2;
  static constexpr uint32_t kMaxWorkers = 16;

  // libcurl's global set-up runs here, before any worker exists. Left to the first curl_easy_init,
  // it could run on several threads at once, which older libcurl does not support.
  Impl() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  // The workers use the members below: they are stopped and joined first.
  ~Impl() { StopPool(); }

  void Init(sendcore::EngineSettings settings, bool verbose, uint32_t workers,
            std::shared_ptr<kxRESTfulDelegate> delegate) {
    StopPool();
    // Another init may have made a pool since StopPool: it is stopped the same
    // way and joined only after the lock is let go, since its digests take the
    // lock to end.
    std::unique_ptr<sendcore::WorkerPool> replaced;
    // Declared after |replaced| and so destroyed before it: the lock is released first, then the
    // old pool is joined. With the two declarations swapped, a digest waiting for the lock would
    // block the join for good.
    std::lock_guard<std::mutex> hold(lock_);
    if (pool_) replaced = DetachPoolLocked();
    // The caller fills in only the endpoints and the user's identity. Test mode, proxy, pinned
    // addresses and network type come from their own setters and are carried over, so those
    // setters also work before the first init.
    settings.test_env = settings_.test_env;
    settings.proxy = settings_.proxy;
    settings.proxy_user = settings_.proxy_user;
    settings.proxy_password = settings_.proxy_password;
    settings.pinned = settings_.pinned;
    settings.net_type = settings_.net_type;
    settings_ = std::move(settings);
    delegate_ = std::move(delegate);
    sendcore::SetVerboseLog(verbose);
    // 0 gives 2 threads, 5 gives 5 and 40 is cut to 16.
    const unsigned threads = workers == 0 ? kDefaultWorkers : std::min(workers, kMaxWorkers);
    pool_ = std::make_unique<sendcore::WorkerPool>(threads);
    SC_LOG(delegate_, kLogDebug, "engine started with %u workers", threads);
  }

  void Fini() { StopPool(); }

  // Needs neither pool nor delegate, so tasks may be made before init. Identifiers count up from
  // "upload-1" and the counter is not reset by fini or init. The entry stays in the table after a
  // run, which is how a later startTask finds the task again.
  std::string Create(sendcore::UploadSpec spec) {
    std::lock_guard<std::mutex> hold(lock_);
    std::string id = "upload-" + std::to_string(++last_task_);
    tasks_.emplace(id, std::make_shared<sendcore::UploadTask>(id, std::move(spec)));
    return id;
  }

  // Chooses the outcome under the lock but reports an error only after releasing it: the host may
  // call the engine from notifyFirst, and |lock_| is not recursive.
  void Start(const std::string& id) {
    std::shared_ptr<kxRESTfulDelegate> delegate;
    int32_t code = RESTful::kUploadUnknownTask;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!delegate_) return;  // nobody to tell
      auto found = tasks_.find(id);
      // Tested before the lookup result, so after fini an unknown identifier also ends with
      // kUploadNotInitialised.
      if (!pool_) {
        delegate = delegate_;
        code = RESTful::kUploadNotInitialised;  // after fini
      } else if (found == tasks_.end()) {
        delegate = delegate_;
      } else {
        std::shared_ptr<sendcore::UploadTask> task = found->second;
        // A task that refuses the mark is not posted a second time, and the host is not told.
        if (!task->MarkQueued()) return;
        // The two addresses point into this Impl and stay valid for the whole run, because the
        // destructor joins the workers before the members go away.
        sendcore::TaskEnvironment env{delegate_, settings_, &speed_, &connection_generation_};
        pool_->Post([task, env] { task->Run(env); });
        return;
      }
    }
    delegate->notifyFirst(id, code, code == RESTful::kUploadUnknownTask ? "no such task" : "engine not running");
  }

  // Only asks the task to stop and returns without waiting for it. An unknown identifier is
  // ignored.
  void Stop(const std::string& id) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = tasks_.find(id);
    if (found != tasks_.end()) found->second->RequestStop();
  }

  // Reads the file on the calling thread without holding |lock_|, so a long digest does not hold
  // up other calls. Callers tell failures apart by |code|. |size| stays 0 when there is no
  // delegate or the file does not open, but keeps the size found when a later read fails or is
  // stopped.
  std::vector<std::string> Digest(const std::string& path, const std::atomic<bool>& stop,
                                  const std::function<void(int64_t, int64_t)>& progress,
                                  int32_t* code, uint64_t* size) {
    std::shared_ptr<kxRESTfulDelegate> delegate = Delegate();
    *size = 0;
    if (!delegate) {
      *code = RESTful::kUploadNotInitialised;
      return {};
    }
    sendcore::SourceFile source(delegate, path);
    int32_t rc = source.Open();
    if (rc != 0) {
      *code = RESTful::kUploadOpenFailed;
      return {};
    }
    *size = source.Size();
    const int64_t total = static_cast<int64_t>(*size);
    std::vector<std::string> digests;
    int32_t error = 0;
    auto on_bytes = [&](int64_t done) {
      if (progress) progress(done, total);
    };
    switch (source.Digest(*size, stop, on_bytes, &digests, &error)) {
      case sendcore::SourceFile::DigestResult::kDone: *code = 0; return digests;
      case sendcore::SourceFile::DigestResult::kStopped: *code = RESTful::kUploadStopped; return {};
      // A failed read with an error number becomes 2002 (kUploadReadFailed); with error 0 it
      // becomes 2003 (kUploadSourceChanged).
      case sendcore::SourceFile::DigestResult::kReadFailed:
        *code = error ? RESTful::kUploadReadFailed : RESTful::kUploadSourceChanged;
        return {};
    }
    return {};
  }

  // The stop flag is shared by the table, where stopCalcSHA finds it, and the posted job, which
  // reads it. Without a pool or delegate the call does nothing and no notifySixth follows.
  void StartDigest(const std::string& path) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<kxRESTfulDelegate> delegate;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!pool_ || !delegate_) return;
      delegate = delegate_;
      // Entered before the job is posted and under the same lock, so the job cannot look for its
      // entry before it exists, and a stopCalcSHA made right after this call finds it.
      digests_running_.emplace(path, stop);
      pool_->Post([this, path, stop, delegate] {
        int32_t code = 0;
        uint64_t size = 0;
        std::vector<std::string> digests = Digest(
            path, *stop, [&](int64_t done, int64_t total) { delegate->notifyFifth(path, done, total); },
            &code, &size);
        {
          // The job needs |lock_| to end, which is why no pool may be joined while that lock is
          // held.
          std::lock_guard<std::mutex> hold(lock_);
          auto range = digests_running_.equal_range(path);
          for (auto it = range.first; it != range.second; ++it) {
            // The same path may be digested several times at once, so the job finds its own entry
            // by its flag. Erasing by path would drop the flags of the others, and they could no
            // longer be stopped.
            if (it->second == stop) {
              digests_running_.erase(it);
              break;
            }
          }
        }
        if (code != 0) SC_LOG(delegate, kLogError, "digests of a file failed: %d", code);
        // Called without the lock and after the entry is gone, so the host may start the same path
        // again from inside the callback.
        delegate->notifySixth(path, digests, code, size);
      });
    }
  }

  // Sets the flag of every digest of this path. The entries stay until their jobs remove them.
  void StopDigest(const std::string& path) {
    std::lock_guard<std::mutex> hold(lock_);
    auto range = digests_running_.equal_range(path);
    for (auto it = range.first; it != range.second; ++it) it->second->store(true);
  }

  // Uses the delegate but no worker, so it still works after fini, which leaves |delegate_| in
  // place.
  int64_t FileSize(const std::string& path) {
    std::shared_ptr<kxRESTfulDelegate> delegate = Delegate();
    if (!delegate) return -1;
    sendcore::SourceFile source(delegate, path);
    if (source.Open() != 0) return -1;
    return static_cast<int64_t>(source.Size());
  }

  // |change| runs under |lock_| and must not call a method that takes it again. Runs already
  // started keep the settings they were given.
  template <class F>
  void Change(F change) {
    std::lock_guard<std::mutex> hold(lock_);
    change(settings_);
  }

  bool TestEnv() {
    std::lock_guard<std::mutex> hold(lock_);
    return settings_.test_env;
  }

  sendcore::SpeedPolicy& speed() { return speed_; }
  // Running tasks hold the counter's address, so this can reach them without |lock_|.
  void ResetConnections() { connection_generation_.fetch_add(1); }

 private:
  // The returned copy keeps the delegate alive for the caller even if init replaces it meanwhile.
  std::shared_ptr<kxRESTfulDelegate> Delegate() {
    std::lock_guard<std::mutex> hold(lock_);
    return delegate_;
  }

  // Stops every task and digest, lets the workers report them, joins them.
  void StopPool() {
    std::unique_ptr<sendcore::WorkerPool> pool;
    {
      std::lock_guard<std::mutex> hold(lock_);
      pool = DetachPoolLocked();
    }
    // Joins outside the lock, for the digests that still need it. With no pool this does nothing,
    // so a second fini is harmless.
    pool.reset();
  }

  // Under |lock_|: stops every task and digest and hands out the pool, which
  // the caller joins without the lock held.
  std::unique_ptr<sendcore::WorkerPool> DetachPoolLocked() {
    for (auto& task : tasks_) task.second->RequestStop();
    for (auto& digest : digests_running_) digest.second->store(true);
    // The move leaves |pool_| null, which Start and StartDigest read as an engine that is not
    // running.
    return std::move(pool_);
  }

  std::mutex lock_;
  sendcore::EngineSettings settings_;
  std::shared_ptr<kxRESTfulDelegate> delegate_;
  std::unique_ptr<sendcore::WorkerPool> pool_;
  std::map<std::string, std::shared_ptr<sendcore::UploadTask>> tasks_;
  // A multimap, since one path can have several digests at once, each with its own flag.
  std::multimap<std::string, std::shared_ptr<std::atomic<bool>>> digests_running_;
  uint64_t last_task_ = 0;
  sendcore::SpeedPolicy speed_;
  std::atomic<uint64_t> connection_generation_{0};
};

kxRESTfulSDK::kxRESTfulSDK() : impl_(std::make_unique<Impl>()) {}
kxRESTfulSDK::~kxRESTfulSDK() = default;

void kxRESTfulSDK::init(const std::string& endpoint, const std::string& testEndpoint,
                        const std::string& userId, const std::string& token,
                        const std::string& clientId, bool verboseLog, uint32_t workers,
                        std::shared_ptr<kxRESTfulDelegate> delegate) {
  sendcore::EngineSettings settings;
  settings.endpoint = endpoint;
  settings.test_endpoint = testEndpoint;
  settings.user_id = userId;
  settings.token = token;
  settings.client_id = clientId;
  impl_->Init(std::move(settings), verboseLog, workers, std::move(delegate));
}

void kxRESTfulSDK::fini() { impl_->Fini(); }

std::string kxRESTfulSDK::createKxUploadTask(int64_t folderId, const std::string& localPath,
                                             const std::string& remoteName,
                                             const std::vector<std::string>& attributes,
                                             const std::string& uploadKey,
                                             const std::string& contentType, int32_t conflictMode,
                                             bool overwrite, const std::string& extraInfo,
                                             uint32_t sliceSize, uint32_t retries,
                                             uint32_t timeoutSeconds) {
  // Values are passed on as given: a 0 or an empty text that stands for a default is not replaced
  // here.
  sendcore::UploadSpec spec;
  spec.folder_id = folderId;
  spec.local_path = localPath;
  spec.remote_name = remoteName;
  spec.attributes = attributes;
  spec.upload_key = uploadKey;
  spec.content_type = contentType;
  spec.conflict_mode = conflictMode;
  spec.overwrite = overwrite;
  spec.extra_info = extraInfo;
  spec.slice_size = sliceSize;
  spec.retries = retries;
  spec.timeout_seconds = timeoutSeconds;
  return impl_->Create(std::move(spec));
}

void kxRESTfulSDK::setTestUploadEnv(bool test) {
  impl_->Change([test](sendcore::EngineSettings& s) { s.test_env = test; });
}

bool kxRESTfulSDK::isTestUploadEnv() { return impl_->TestEnv(); }

void kxRESTfulSDK::startTask(const std::string& taskId) { impl_->Start(taskId); }
void kxRESTfulSDK::stopTask(const std::string& taskId) { impl_->Stop(taskId); }

void kxRESTfulSDK::trialSpeedup(uint32_t seconds) { impl_->speed().TrialFor(seconds); }
void kxRESTfulSDK::vipSpeedup() { impl_->speed().SetVip(true); }
void kxRESTfulSDK::speedDown() { impl_->speed().SetVip(false); }
void kxRESTfulSDK::resetConnection() { impl_->ResetConnections(); }

void kxRESTfulSDK::setIPConfig(const std::string& host, const std::string& ip) {
  impl_->Change([&](sendcore::EngineSettings& s) {
    if (ip.empty())
      s.pinned.erase(host);
    else
      s.pinned[host] = ip;
  });
}

// The flag is never set, so the digest cannot be stopped. The error code is dropped: an empty
// result is the only sign of failure, and it is also what a call before init gets.
std::vector<std::string> kxRESTfulSDK::calcSHA(const std::string& path) {
  std::atomic<bool> never{false};
  int32_t code = 0;
  uint64_t size = 0;
  return impl_->Digest(path, never, nullptr, &code, &size);
}

void kxRESTfulSDK::startCalcSHA(const std::string& path) { impl_->StartDigest(path); }
void kxRESTfulSDK::stopCalcSHA(const std::string& path) { impl_->StopDigest(path); }

int64_t kxRESTfulSDK::getFileSize(const std::string& path) { return impl_->FileSize(path); }

void kxRESTfulSDK::setHTTPProxy(std::string host, uint32_t port, std::string user,
                                std::string password) {
  impl_->Change([&](sendcore::EngineSettings& s) {
    // Host "proxy.local" with port 8080 gives "proxy.local:8080". An empty host clears the text;
    // the user and password are still stored, but HttpClient applies them only when a proxy is
    // set.
    s.proxy = host.empty() ? std::string() : host + ":" + std::to_string(port);
    s.proxy_user = std::move(user);
    s.proxy_password = std::move(password);
  });
}

// The type is kept twice: the settings carry it to runs started later, while the shared speed
// policy changes the cap at once, also for tasks already running.
void kxRESTfulSDK::setNetType(RESTful::uploadNetType type) {
  impl_->Change([type](sendcore::EngineSettings& s) { s.net_type = type; });
  impl_->speed().SetNetType(type);
}

template <>
kxRESTfulSDK* kxUploadSingleton<kxRESTfulSDK>::sharedInstance() {
  // A function-local static is initialised once even when several threads arrive together; the
  // others wait for the pointer.
  static kxRESTfulSDK* instance = [] {
    // Made before the exit handler is registered: the constructor calls curl_global_init, so exit
    // handlers set up during that call are older and run after fini.
    auto* made = new kxRESTfulSDK();
    // The workers digest with OpenSSL and send with libcurl, whose process-wide
    // state the exit handlers registered before this one tear down: a worker
    // still running then crashes the exiting process. Exit handlers run last
    // registered first, so the workers are stopped and joined before that.
    std::atexit([] { kxUploadSingleton<kxRESTfulSDK>::sharedInstance()->fini(); });
    return made;
  }();
  return instance;
}
