// The inside of one KlsSDK: its settings, its kept state and the worker thread
// that drives every HTTP exchange through one libcurl multi handle (its socket
// interface, over an epoll set of the worker's).
//
// Thread ownership: the public methods may be called from any thread; they
// touch state under |lock_|. The multi handle, the exchanges in it and the
// kept easy handles are used under |multi_lock_| only: a submitting thread
// that finds it free starts its exchange itself (the request leaves at once
// and the worker, asleep in epoll, wakes only for the answer); otherwise the
// worker starts it. Every callback runs with no lock held: on the worker
// thread, or, for a transfer sent from an attached loop thread (AttachLoop),
// on that thread. The worker holds a shared reference to the core, so the
// core outlives its KlsSDK when that is destroyed on the worker thread itself.
//
// Loop-owned transfers: a transfer submitted on the attached loop thread is
// started there at once (waiting for |multi_lock_| if the worker holds it)
// and its sockets go in a second epoll set, |loop_fd_|, which the host's
// event loop watches; the loop thread then reads the answer (RunLoop) and
// reports it. An answer thus wakes the loop thread only. Whoever finds a
// transfer ended (the worker runs libcurl's timers, so time-outs are found
// there; a socket may also serve transfers of both sides over connection
// reuse) hands the ending to the side that owns it: loop endings through
// |loop_endings_| and |loop_wake_fd_| (in the loop set), worker endings
// through |worker_endings_| and |wake_fd_|. Detaching, or the worker's stop,
// makes every transfer the worker's again.
#ifndef KLSSDK_SDK_CORE_H_
#define KLSSDK_SDK_CORE_H_

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "easy_pool.h"
#include "klssdk/kls_callbacks.h"
#include "klssdk/kls_types.h"

namespace kls {

struct Job;

class SdkCore : public std::enable_shared_from_this<SdkCore> {
 public:
  SdkCore();
  SdkCore(const SdkCore&) = delete;
  SdkCore& operator=(const SdkCore&) = delete;
  ~SdkCore();

  // Starts the worker; called once, right after construction.
  void Start();
  // Ends every job with a cancelled failure and stops the worker. Joins it
  // unless called on the worker itself.
  void Shutdown();

  void SetAppInfo(const AppInfo& info);
  bool Initialised() const;
  void SetServer(const std::string& address, uint16_t port);
  void SetProxy(const std::string& address, uint16_t port, const std::string& user,
                const std::string& password);
  void SetLoginType(KlsLoginType type);
  // Bounds logins, push registrations and configuration fetches.
  void SetSessionTimeout(uint32_t ms);
  void AddResolve(const std::string& entry);
  void SetCaFile(const std::string& path);
  void ClearConfigCookie();
  KlsConfigMap ConfigSnapshot();

  kx::strutf8 LoginInfo(int32_t kind);
  void SetLoginInfo(int32_t kind, const kx::strutf8& value);

  int64_t SubmitTransfer(const std::string& data, const std::string& command, uint32_t timeout_ms,
                         std::shared_ptr<KlsTransferCallback> callback);
  // |ticket| is sent only when |with_ticket|; |overlay| goes over the stored information.
  void SubmitLogin(bool with_ticket, const std::string& ticket, const KlsLoginInfoMap& overlay,
                   std::shared_ptr<KlsLoginCallback> callback);
  void SubmitPushRegister(const KlsPushInfo& info, std::shared_ptr<KlsPushCallback> callback);
  void SetPushCallback(std::shared_ptr<KlsPushCallback> callback);
  void SubmitConfigFetch();

  void Cancel(int64_t id);
  void CancelAll(bool clear_session);
  size_t Pending() const;

  // See KlsSDK::attachLoop, runLoopEvents and detachLoop.
  int AttachLoop();
  void RunLoop();
  void DetachLoop();
  uint64_t WorkerWakeups() const { return worker_wakeups_.load(std::memory_order_relaxed); }
  uint64_t SocketWatchChanges() const { return watch_changes_.load(std::memory_order_relaxed); }

 private:
  struct Server {
    std::string base_url;  // "http://127.0.0.1:port" or "https://host:port"; empty: none
    bool usable = false;
    bool loopback = false;
  };
  struct Proxy {
    std::string address;
    uint16_t port = 0;
    std::string user;
    std::string password;
  };

  // What every exchange of the current settings shares, in the form the
  // worker uses; rebuilt when the settings have changed since.
  struct Exchanges {
    Server server;
    EasyPool::Settings easy;
    bool proxy_usable = true;
    bool via_proxy = false;
    std::string app_id_header;       // "X-Kls-App-Id: n"
    std::string app_version_header;  // "X-Kls-App-Version: v", %-encoded
  };

  // A job that could not start, and why.
  struct Refused {
    std::unique_ptr<Job> job;
    KlsErrorInfos errors;
  };

  // A job out of the multi handle, with how it ended, waiting for its report.
  struct Ending {
    std::unique_ptr<Job> job;
    bool finished = false;         // libcurl ended it with |result|; else it failed with |errors|
    CURLcode result = CURLE_OK;
    KlsErrorInfos errors;
  };
  // Which thread reports an ending.
  enum class Side { kWorker, kLoop, kNeither };

  void Run();
  // Any thread: the worker looks at the queues (and stops, cancels) soon.
  void Wake();
  // libcurl's socket and timer callbacks, under |multi_lock_| on any thread.
  static int OnSocket(CURL* easy, curl_socket_t socket, int what, void* user, void* socket_user);
  static int OnTimer(CURLM* multi, long timeout_ms, void* user);
  // libcurl's hooks for the sockets of its connections, under |multi_lock_|.
  static curl_socket_t OnOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address);
  static int OnCloseSocket(void* user, curl_socket_t socket);
  // Under |multi_lock_|: |socket| leaves its epoll set and |watched_|.
  void Unwatch(curl_socket_t socket);
  // Under |multi_lock_|: an event of |socket| that nobody waits for (it is
  // parked) takes it out of its set and is dropped; true when so.
  bool DropParked(curl_socket_t socket);
  // Under |multi_lock_|: runs libcurl's timers while they are due at once.
  void RunDueTimers(int* running);
  // Under |multi_lock_|: the worker wakes at |due| at the latest.
  void ArmTimer(std::chrono::steady_clock::time_point due);
  // Worker thread only: |exchanges_| brought up to date.
  const Exchanges& CurrentExchanges();
  int64_t Enqueue(std::unique_ptr<Job> job);
  // Under |multi_lock_|: adds |job|'s exchange to the multi handle, or puts it
  // in |refused|.
  void StartJob(std::unique_ptr<Job> job, std::vector<Refused>* refused);
  // Loop thread, no lock held: starts a loop-owned transfer. False (the job
  // back in |*job|) when the worker has stopped.
  bool StartOnLoop(std::unique_ptr<Job>* job);
  // Under |multi_lock_|: the side that reports |job|'s ending.
  Side OwnerOf(const Job& job) const;
  // Under |multi_lock_|: |ending| goes to |own| when |side| owns it, else to
  // its owner's hand-over list, with that side woken.
  void Route(Side side, Ending ending, std::vector<Ending>* own);
  // Under |multi_lock_|: every transfer libcurl has finished, routed.
  void CollectEndings(Side side, std::vector<Ending>* own);
  // No lock held: the one report of |ending|.
  void Report(Ending ending);
  void WakeLoop();
  std::unique_ptr<Job> EndActive(std::map<CURL*, std::unique_ptr<Job>>::iterator it);
  // The reporting thread: the status change of a transfer that went out, once, before its ending.
  void ReportSending(Job& job);
  void FinishJob(std::unique_ptr<Job> job, CURLcode result);
  // Reports |job|'s failure through its callback. Any thread that owns the job.
  void FailJob(std::unique_ptr<Job> job, const KlsErrorInfos& errors, bool timed_out);
  void Release(std::unique_ptr<Job> job);
  void FinishTransfer(Job& job);
  void FinishLogin(Job& job);
  void FinishPushRegister(Job& job);
  void FinishPushPoll(Job& job);
  void FinishConfig(Job& job);
  std::unique_ptr<Job> MakePushPoll();

  mutable std::mutex lock_;
  // Guarded by lock_.
  AppInfo app_;
  bool initialised_ = false;
  Server server_;
  Proxy proxy_;
  KlsLoginType login_type_ = KlsLoginTypeNone;
  uint32_t session_timeout_ms_ = 15000;
  std::vector<std::string> resolve_;  // test hook: host:port:address
  std::string ca_file_;               // test hook: the authorities to trust
  std::string config_cookie_;
  KlsConfigMap config_;
  KlsLoginInfoMap login_info_;
  std::shared_ptr<KlsPushCallback> push_callback_;
  bool push_registered_ = false;
  std::string push_token_;
  uint64_t push_generation_ = 0;
  std::deque<std::unique_ptr<Job>> incoming_;
  std::vector<int64_t> cancels_;
  bool cancel_all_ = false;
  bool stop_ = false;
  bool closed_ = false;  // the worker has stopped taking jobs
  int64_t next_id_ = 1;
  size_t pending_ = 0;
  uint64_t settings_version_ = 1;  // moves with every change of what Exchanges holds

  // Set up by Start, closed by the destructor.
  int epoll_fd_ = -1;  // the worker waits here: the two below and curl's sockets
  int wake_fd_ = -1;   // eventfd: look at the queues
  int timer_fd_ = -1;  // libcurl's timer
  int loop_fd_ = -1;       // the loop thread waits here: loop_wake_fd_ and the loop-owned sockets
  int loop_wake_fd_ = -1;  // eventfd: endings handed to the loop thread

  // The attached loop thread; a default id when none. Written under
  // |multi_lock_|, read without it (submitters), confirmed under it.
  std::atomic<std::thread::id> loop_thread_{};
  std::atomic<uint64_t> worker_wakeups_{0};  // epoll waits of the worker that returned events
  bool in_loop_run_ = false;                 // loop thread only: RunLoop is reporting

  // False while the worker sleeps (or is about to) in epoll: a submitter then
  // starts its transfer itself or wakes the worker.
  std::atomic<bool> awake_{true};

  std::mutex multi_lock_;  // taken before lock_ when both are held
  // Guarded by multi_lock_.
  CURLM* curl_ = nullptr;  // from Start until the worker ends
  struct Watched {
    uint32_t events = 0;
    int set = -1;  // epoll_fd_ or loop_fd_
    // libcurl waits for nothing on it (a kept connection between exchanges),
    // but it stays in its set so that the next exchange costs no change.
    bool parked = false;
  };
  std::map<curl_socket_t, Watched> watched_;  // sockets in an epoll set, with their events
  // Sockets of libcurl's connections, made and closed through the hooks
  // above: only these may stay parked, since only their closing is seen.
  std::set<curl_socket_t> connections_;
  std::atomic<uint64_t> watch_changes_{0};  // epoll_ctl calls on libcurl's sockets
  bool loop_attached_ = false;                 // loop-owned transfers are the loop thread's
  std::vector<Ending> loop_endings_;           // for the loop thread to report
  std::vector<Ending> worker_endings_;         // for the worker to report
  bool in_action_ = false;   // a holder of the lock runs due timers before letting go
  bool timers_due_ = false;  // libcurl asked for its timers to run now
  bool timer_armed_ = false;  // the timer will fire, at |timer_due_|
  std::chrono::steady_clock::time_point timer_due_;
  std::map<CURL*, std::unique_ptr<Job>> active_;
  EasyPool pool_{EasyPool::SocketHooks{&SdkCore::OnOpenSocket, &SdkCore::OnCloseSocket, this}};
  Exchanges exchanges_;
  uint64_t exchanges_version_ = 0;
  bool poll_active_ = false;

  // Worker thread only.
  std::chrono::steady_clock::time_point next_poll_;

  std::thread worker_;
  std::thread::id worker_id_;
};

}  // namespace kls

#endif  // KLSSDK_SDK_CORE_H_
