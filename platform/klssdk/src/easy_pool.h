// EasyPool: the worker's libcurl easy handles, kept between exchanges. A
// handle comes out with the options every exchange of the current settings
// shares (protocols, certificate checks, resolve entries, proxy, socket hooks)
// already set; the job sets only its own (URL, body, headers, time-outs,
// callback data). When the settings change, handles made for the old ones
// are let go as they come back.
//
// Thread ownership: whichever thread holds the SDK's multi lock.
#ifndef KLSSDK_EASY_POOL_H_
#define KLSSDK_EASY_POOL_H_

#include <curl/curl.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kls {

class EasyPool {
 public:
  // What every exchange of a server shares.
  struct Settings {
    bool loopback = false;              // plain HTTP to a loopback address, else HTTPS only
    std::string ca_file;                // test hook: the authorities to trust
    std::vector<std::string> resolve;   // test hook: host:port:address
    std::string proxy_url;              // empty: no proxy, not even the environment's
    std::string proxy_user;
    std::string proxy_password;

    bool operator==(const Settings& o) const {
      return loopback == o.loopback && ca_file == o.ca_file && resolve == o.resolve && proxy_url == o.proxy_url &&
             proxy_user == o.proxy_user && proxy_password == o.proxy_password;
    }
    bool operator!=(const Settings& o) const { return !(*this == o); }
  };

  // Idle handles kept at most; more in use at once are made and let go.
  static constexpr size_t kMaxIdle = 128;
  // The most one read of an answer takes from its socket.
  static constexpr long kReadBytes = 64 * 1024;

  // Set on every handle: how its connections' sockets are opened and closed.
  struct SocketHooks {
    curl_opensocket_callback open = nullptr;
    curl_closesocket_callback close = nullptr;
    void* data = nullptr;
  };

  EasyPool() = default;
  explicit EasyPool(const SocketHooks& hooks) : hooks_(hooks) {}
  EasyPool(const EasyPool&) = delete;
  EasyPool& operator=(const EasyPool&) = delete;
  ~EasyPool();

  // A handle with |settings| applied; null when libcurl has none to give.
  CURL* Take(const Settings& settings);
  // Takes back a handle from Take once its exchange is over (no longer in a
  // multi handle). Null is ignored.
  void Give(CURL* easy);
  // Lets every idle handle go (those in use are let go as they come back).
  void Clear();

  size_t idle() const { return idle_.size(); }

 private:
  // The settings of one generation with the resolve list its handles point to.
  struct Applied {
    explicit Applied(const Settings& s);
    ~Applied();
    Applied(const Applied&) = delete;
    Applied& operator=(const Applied&) = delete;
    Settings settings;
    curl_slist* resolve = nullptr;
  };

  void Apply(CURL* easy, const Applied& applied) const;

  SocketHooks hooks_{};
  std::shared_ptr<const Applied> current_;
  std::vector<CURL*> idle_;  // all made for current_
  std::map<CURL*, std::shared_ptr<const Applied>> lent_;
};

}  // namespace kls

#endif  // KLSSDK_EASY_POOL_H_
