// The download engine behind OVHttp.h: one worker thread, one libcurl multi
// handle, one temporary file per transfer.
//
// Thread: Engine's public operations from any thread; everything named
// "Worker" only on the worker thread.
#include "ovhttp/OVHttp.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "win/utf.h"

struct OVHttpResponse {
  bool success = false;
  long status = 0;
  std::string error;
  long long size = 0;
};

namespace {

constexpr long kStallSeconds = 30;
constexpr long kConnectSeconds = 30;
constexpr long kMaxRedirects = 5;

// An error text without the query of any address it may quote.
std::string WithoutQuery(std::string text) {
  const size_t q = text.find('?');
  if (q != std::string::npos) text.erase(q);
  return text;
}

bool StartsWithNoCase(const std::string& s, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return s.size() >= n && g_ascii_strncasecmp(s.c_str(), prefix, n) == 0;
}

struct Download {
  UINT id = 0;
  std::string url;
  std::string target;
  std::string temp;
  int fd = -1;
  DWORD timeoutSeconds = 0;
  bool overwrite = true;
  IOVHttpCallback* done = nullptr;
  GMainContext* context = nullptr;  // null: the completion runs on the worker
  CURL* easy = nullptr;
  bool writeFailed = false;
  int writeErrno = 0;
  std::string caFile;
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  OVHttpResponse response;

  ~Download() {
    if (easy) curl_easy_cleanup(easy);
    if (fd >= 0) close(fd);
    if (!temp.empty()) unlink(temp.c_str());
    if (done) done->Destroy();
    if (context) g_main_context_unref(context);
  }
};

class Engine;

// The completion on its way to the caller's context. The download leaves the
// engine's books once, by whichever comes first: the worker after posting,
// or the completion when it runs before the worker got there.
struct Delivery {
  std::unique_ptr<Download> download;
  Engine* engine;
  std::shared_ptr<bool> handedOn;  // under the engine's m_lock
};

gboolean RunDelivery(gpointer data);

void FreeDelivery(gpointer data) { delete static_cast<Delivery*>(data); }

size_t WriteBody(char* bytes, size_t size, size_t count, void* user) {
  Download* d = static_cast<Download*>(user);
  const size_t total = size * count;
  size_t written = 0;
  while (written < total) {
    const ssize_t n = write(d->fd, bytes + written, total - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      d->writeFailed = true;
      d->writeErrno = errno;
      return 0;  // libcurl ends the transfer with CURLE_WRITE_ERROR
    }
    written += static_cast<size_t>(n);
  }
  return total;
}

// A new file beside the target, created exclusively (mode 0666 less the
// umask, as any new file); "" and errno set when none can be made.
std::string MakeTempFile(const std::string& target, int* fd) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int attempt = 0; attempt < 16; ++attempt) {
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      for (unsigned char& c : random) c = static_cast<unsigned char>(g_random_int());
    }
    std::string name = target + ".";
    for (unsigned char c : random) name += kDigits[c % 36];
    name += ".part";
    *fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (*fd >= 0) return name;
    if (errno != EEXIST) return std::string();
  }
  return std::string();
}

// True on the worker thread (for completions that run there).
thread_local bool t_onWorker = false;

class Engine {
 public:
  BOOL Startup() {
    if (t_onWorker) {
      // A completion on the worker: the worker exists, so this only counts.
      // Should a Cleanup on another thread be stopping the worker, that
      // Cleanup holds m_lifeLock until the worker has ended and then starts
      // a new one for this count (it cannot wait for us here).
      std::lock_guard<std::mutex> l(m_lock);
      ++m_starts;
      return TRUE;
    }
    std::lock_guard<std::mutex> life(m_lifeLock);
    static std::once_flag curlOnce;
    std::call_once(curlOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::lock_guard<std::mutex> l(m_lock);
    if (m_starts++ > 0) return TRUE;
    m_multi = curl_multi_init();
    if (!m_multi) {
      m_starts = 0;
      return FALSE;
    }
    m_stopping = false;
    m_thread = std::thread([this] { WorkerRun(); });
    return TRUE;
  }

  void Cleanup() {
    if (t_onWorker) {
      // A completion on the worker that is not ending the last start (or
      // ends one it made while another thread's Cleanup stops the worker):
      // only the count changes, without waiting for m_lifeLock, which that
      // Cleanup holds until the worker has ended.
      std::lock_guard<std::mutex> l(m_lock);
      if (m_starts == 0) return;
      if (m_stopping || m_starts > 1) {
        --m_starts;
        return;
      }
    }
    std::lock_guard<std::mutex> life(m_lifeLock);
    {
      std::lock_guard<std::mutex> l(m_lock);
      if (m_starts == 0 || --m_starts > 0) return;
      m_stopping = true;
      curl_multi_wakeup(m_multi);
    }
    m_thread.join();
    std::lock_guard<std::mutex> l(m_lock);
    if (m_starts > 0) {
      // A completion on the stopping worker started the library again:
      // what it queued runs on a new worker.
      m_stopping = false;
      m_thread = std::thread([this] { WorkerRun(); });
      return;
    }
    curl_multi_cleanup(m_multi);
    m_multi = nullptr;
  }

  UINT Start(const char* url, DWORD timeoutSeconds, LPCWSTR localPath, IOVHttpCallback* done, BOOL overwrite,
             BOOL postToCaller) {
    auto d = std::make_unique<Download>();
    d->done = done;
    d->url = url;
    d->target = Utf16ToUtf8(localPath);
    d->timeoutSeconds = timeoutSeconds;
    d->overwrite = overwrite != FALSE;
    if (postToCaller) d->context = g_main_context_ref_thread_default();
    do {
      d->id = m_nextId.fetch_add(1);
    } while (d->id == 0);
    const UINT id = d->id;
    ++m_active;

    std::string refusal;
    if (d->target.empty()) refusal = "no local path";
    else if (!StartsWithNoCase(d->url, "http://") && !StartsWithNoCase(d->url, "https://"))
      refusal = "only http and https addresses are downloaded";
    std::unique_lock<std::mutex> l(m_lock);
    if (refusal.empty() && m_starts == 0) refusal = "OVHttp is not started";
    if (!refusal.empty()) {
      l.unlock();
      d->response.error = refusal;
      Deliver(std::move(d));
      return id;
    }
    d->caFile = m_caFile;
    m_live.insert(id);
    m_queued.push_back(std::move(d));
    curl_multi_wakeup(m_multi);
    return id;
  }

  BOOL Cancel(UINT id) {
    std::lock_guard<std::mutex> l(m_lock);
    if (!m_live.count(id)) return FALSE;
    m_cancels.insert(id);
    curl_multi_wakeup(m_multi);
    return TRUE;
  }

  UINT ActiveCount() const { return m_active.load(); }

  void SetCAFile(const char* file) {
    std::lock_guard<std::mutex> l(m_lock);
    m_caFile = file ? file : "";
  }

  // The download's completion has been handed on: it is no longer running
  // nor counted. Only the first call for a download (per *once) counts;
  // a later one returns after the first has finished, as both hold m_lock.
  void HandedOn(UINT id, bool* once) {
    std::lock_guard<std::mutex> l(m_lock);
    if (*once) return;
    *once = true;
    m_live.erase(id);
    m_cancels.erase(id);
    --m_active;
  }

 private:
  // Hands the completion on: posted to the caller's context, or called here.
  void Deliver(std::unique_ptr<Download> d) {
    if (d->easy) {
      curl_easy_cleanup(d->easy);
      d->easy = nullptr;
    }
    if (d->fd >= 0) {
      close(d->fd);
      d->fd = -1;
    }
    if (!d->temp.empty()) {
      unlink(d->temp.c_str());
      d->temp.clear();
    }
    const UINT id = d->id;
    auto handedOn = std::make_shared<bool>(false);
    if (d->context) {
      // The completion may run on the caller's thread before the lines
      // after g_source_attach; it then leaves the books itself (RunDelivery).
      GMainContext* context = d->context;
      auto* delivery = new Delivery{std::move(d), this, handedOn};
      GSource* source = g_idle_source_new();
      g_source_set_priority(source, G_PRIORITY_DEFAULT);
      g_source_set_callback(source, RunDelivery, delivery, FreeDelivery);
      g_source_attach(source, context);
      g_source_unref(source);
    } else {
      IOVHttpCallback* done = d->done;
      d->done = nullptr;
      done->Invoke(d->id, &d->response);
      done->Destroy();
    }
    HandedOn(id, handedOn.get());
  }

  void WorkerRun() {
    t_onWorker = true;
    for (;;) {
      std::deque<std::unique_ptr<Download>> starting;
      std::set<UINT> cancels;
      bool stopping;
      {
        std::lock_guard<std::mutex> l(m_lock);
        starting.swap(m_queued);
        cancels.swap(m_cancels);
        stopping = m_stopping;
      }
      for (auto& d : starting) {
        if (cancels.count(d->id)) {
          d->response.error = "cancelled";
          Deliver(std::move(d));
        } else {
          WorkerBegin(std::move(d));
        }
      }
      for (UINT id : cancels) {
        auto it = m_running.find(id);
        if (it != m_running.end()) WorkerEnd(it, "cancelled");
      }
      if (stopping) {
        while (!m_running.empty()) WorkerEnd(m_running.begin(), "OVHttp stopped");
        return;
      }
      int still = 0;
      curl_multi_perform(m_multi, &still);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Download* d = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&d));
        const CURLcode result = msg->data.result;
        auto it = m_running.find(d->id);
        if (it != m_running.end()) WorkerDone(it, result);
      }
      curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
    }
  }

  void WorkerBegin(std::unique_ptr<Download> d) {
    struct stat st;
    if (!d->overwrite && stat(d->target.c_str(), &st) == 0) {
      d->response.error = "the local file exists";
      Deliver(std::move(d));
      return;
    }
    d->temp = MakeTempFile(d->target, &d->fd);
    if (d->temp.empty()) {
      d->response.error = std::string("the local file cannot be written: ") + std::strerror(errno);
      Deliver(std::move(d));
      return;
    }
    CURL* e = curl_easy_init();
    if (!e) {
      d->response.error = "out of memory";
      Deliver(std::move(d));
      return;
    }
    d->easy = e;
    curl_easy_setopt(e, CURLOPT_URL, d->url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!d->caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, d->caFile.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    if (d->timeoutSeconds) curl_easy_setopt(e, CURLOPT_TIMEOUT, static_cast<long>(d->timeoutSeconds));
    curl_easy_setopt(e, CURLOPT_USERAGENT, "OVHttp/1.0");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, d.get());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, d->errorBuffer);
    curl_easy_setopt(e, CURLOPT_PRIVATE, d.get());
    if (curl_multi_add_handle(m_multi, e) != CURLM_OK) {
      d->response.error = "the transfer cannot be started";
      Deliver(std::move(d));
      return;
    }
    m_running[d->id] = std::move(d);
  }

  typedef std::map<UINT, std::unique_ptr<Download>>::iterator Running;

  void WorkerDone(Running it, CURLcode result) {
    std::unique_ptr<Download> d = std::move(it->second);
    m_running.erase(it);
    curl_multi_remove_handle(m_multi, d->easy);
    long status = 0;
    curl_easy_getinfo(d->easy, CURLINFO_RESPONSE_CODE, &status);
    d->response.status = status;
    if (result != CURLE_OK) {
      if (d->writeFailed) d->response.error = std::string("the local file cannot be written: ") + std::strerror(d->writeErrno);
      else d->response.error = WithoutQuery(d->errorBuffer[0] ? d->errorBuffer : curl_easy_strerror(result));
    } else if (status < 200 || status > 299) {
      d->response.error = "HTTP status " + std::to_string(status);
    } else if (fsync(d->fd) != 0) {
      // Still open: the download's end closes it and removes the file.
      d->response.error = std::string("the local file cannot be written: ") + std::strerror(errno);
    } else if (close(std::exchange(d->fd, -1)) != 0) {
      d->response.error = std::string("the local file cannot be written: ") + std::strerror(errno);
    } else {
      if (rename(d->temp.c_str(), d->target.c_str()) != 0) {
        d->response.error = std::string("the local file cannot be replaced: ") + std::strerror(errno);
      } else {
        d->temp.clear();
        struct stat st;
        d->response.success = true;
        d->response.size = stat(d->target.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
      }
    }
    Deliver(std::move(d));
  }

  void WorkerEnd(Running it, const char* why) {
    std::unique_ptr<Download> d = std::move(it->second);
    m_running.erase(it);
    curl_multi_remove_handle(m_multi, d->easy);
    d->response.error = why;
    Deliver(std::move(d));
  }

  std::mutex m_lifeLock;  // start and stop
  std::mutex m_lock;
  int m_starts = 0;                                     // under m_lock
  bool m_stopping = false;                              // under m_lock
  CURLM* m_multi = nullptr;                             // set under m_lock; used by the worker
  std::deque<std::unique_ptr<Download>> m_queued;       // under m_lock
  std::set<UINT> m_cancels;                             // under m_lock
  std::set<UINT> m_live;                                // under m_lock: accepted, not yet handed on
  std::string m_caFile;                                 // under m_lock
  std::thread m_thread;
  std::map<UINT, std::unique_ptr<Download>> m_running;  // worker
  std::atomic<UINT> m_nextId{1};
  std::atomic<UINT> m_active{0};
};

gboolean RunDelivery(gpointer data) {
  Delivery* delivery = static_cast<Delivery*>(data);
  Download* d = delivery->download.get();
  delivery->engine->HandedOn(d->id, delivery->handedOn.get());
  IOVHttpCallback* done = d->done;
  d->done = nullptr;
  done->Invoke(d->id, &d->response);
  done->Destroy();
  return G_SOURCE_REMOVE;
}

// Never destroyed: a worker still running at exit must not meet a
// destroyed engine.
Engine& TheEngine() {
  static Engine* engine = new Engine;
  return *engine;
}

}  // namespace

BOOL OVHttpStartup() { return TheEngine().Startup(); }

void OVHttpCleanup() { TheEngine().Cleanup(); }

UINT OVBigFileAsyncDownload(const char* url, DWORD timeoutSeconds, LPCWSTR localPath, IOVHttpCallback* onComplete,
                            IOVHttpCallback* reserved1, IOVHttpCallback* reserved2, IOVHttpCallback* reserved3,
                            BOOL overwrite, BOOL postToCaller) {
  for (IOVHttpCallback* r : {reserved1, reserved2, reserved3})
    if (r) r->Destroy();
  if (!url || !localPath || !onComplete) {
    if (onComplete) onComplete->Destroy();
    return 0;
  }
  return TheEngine().Start(url, timeoutSeconds, localPath, onComplete, overwrite, postToCaller);
}

BOOL OVHttpCancel(UINT downloadId) { return TheEngine().Cancel(downloadId); }

UINT OVHttpActiveCount() { return TheEngine().ActiveCount(); }

void OVHttpSetCAFile(const char* pemFile) { TheEngine().SetCAFile(pemFile); }

BOOL OVIsSuccess(OVHTTPRESPONSE response) { return response && response->success ? TRUE : FALSE; }

long OVGetStatusCode(OVHTTPRESPONSE response) { return response ? response->status : 0; }

const char* OVGetErrorText(OVHTTPRESPONSE response) { return response ? response->error.c_str() : ""; }

long long OVGetFileSize(OVHTTPRESPONSE response) { return response ? response->size : 0; }
