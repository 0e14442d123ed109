// Requests sent from an attached loop thread (KlsSDK::attachLoop): answered,
// timed out, cancelled and torn down on that thread without waking the SDK's
// worker, while requests from other threads keep ending on the worker; a kept
// connection moves between the two sides.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "drive_service_process.h"
#include "klssdk/kls_sdk.h"
#include "kls_test_support.h"
#include "testing/net/loopback_listener.h"

namespace {

using kls_test::Events;
using testing_support::DriveServiceProcess;

class Transfer : public KlsTransferCallback {
 public:
  explicit Transfer(Events* events, std::function<void()> on_end = nullptr)
      : events_(events), on_end_(std::move(on_end)) {}
  void didRequestTimeout() override { events_->Add("requestTimeout"); }
  void didReceivedData(std::shared_ptr<KlsData> data, const KlsErrorInfos& e) override {
    events_->Add("received " + std::to_string(e.bizCode) + " " + std::to_string(data->data.length()));
    End();
  }
  void didSendDataFail(const KlsErrorInfos& e) override {
    events_->Add("fail " + std::to_string(e.sdkCode) + " " + std::to_string(e.klsCode));
    End();
  }
  void didSendDataTimeout() override {
    events_->Add("timeout");
    End();
  }
  void didSendDataStatusChanged(int32_t status) override { events_->Add("status " + std::to_string(status)); }
  bool wantsStatusChanges() override { return true; }

 private:
  void End() {
    if (on_end_) on_end_();
  }
  Events* events_;
  std::function<void()> on_end_;
};

int64_t Send(KlsSDK* sdk, const std::shared_ptr<KlsTransferCallback>& cb, uint32_t timeout_ms = 10000) {
  kx::strutf8 data(std::string("\x0a\x04\xca\x89\x01\x00", 6));
  kx::strutf8 cmd("cirrola.disk_get.2201");
  return sdk->sendRequest(data, cmd, timeout_ms, cb);
}

bool WaitUntil(const std::function<bool()>& done, int max_ms = 30000) {
  for (int waited = 0; waited < max_ms; waited += 5) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// Plays an event loop's part: attached to the SDK, it waits on a duplicate
// of the SDK's descriptor, runs runLoopEvents when that is readable and runs
// the tasks handed to it in between. Holds the SDK weakly.
class LoopThread {
 public:
  explicit LoopThread(const std::shared_ptr<KlsSDK>& sdk) : sdk_(sdk) {
    thread_ = std::thread([this] { Run(); });
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return started_; });
  }
  ~LoopThread() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  bool attached() const { return fd_ >= 0; }
  std::thread::id id() const { return id_; }
  // Times the SDK's descriptor was readable.
  int runs() const { return runs_.load(); }

  // Runs |task| on the loop thread and waits until it has run.
  void Do(std::function<void()> task) {
    std::unique_lock<std::mutex> hold(lock_);
    tasks_.push_back(std::move(task));
    const size_t target = ++queued_;
    changed_.wait(hold, [&] { return done_ >= target; });
  }

 private:
  void Run() {
    {
      std::shared_ptr<KlsSDK> sdk = sdk_.lock();
      const int fd = sdk ? sdk->attachLoop() : -1;
      std::lock_guard<std::mutex> hold(lock_);
      fd_ = fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 0);
      id_ = std::this_thread::get_id();
      started_ = true;
      changed_.notify_all();
    }
    for (;;) {
      std::vector<std::function<void()>> tasks;
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (stop_) return;
        tasks.swap(tasks_);
      }
      for (auto& t : tasks) {
        t();
        std::lock_guard<std::mutex> hold(lock_);
        ++done_;
        changed_.notify_all();
      }
      pollfd p{fd_, POLLIN, 0};
      if (fd_ >= 0 && poll(&p, 1, 2) > 0 && (p.revents & POLLIN)) {
        ++runs_;
        if (std::shared_ptr<KlsSDK> sdk = sdk_.lock()) sdk->runLoopEvents();
      } else if (fd_ < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
  }

  std::weak_ptr<KlsSDK> sdk_;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::function<void()>> tasks_;  // guarded by lock_
  size_t queued_ = 0, done_ = 0;               // guarded by lock_
  bool started_ = false, stop_ = false;        // guarded by lock_
  int fd_ = -1;                                // set before started_
  std::atomic<int> runs_{0};
  std::thread::id id_;                         // set before started_
};

class KlsLoopTest : public kls_test::ServiceSuite<KlsLoopTest> {
 protected:
  void SetUp() override {
    if (!DriveServiceProcess::Available()) GTEST_SKIP() << "no lite schema";
    ASSERT_NE(service_, nullptr);
    service_->Post("/test/reset", "");
    sdk_ = std::make_shared<KlsSDK>();
    kx::strutf8 host("127.0.0.1");
    sdk_->setDebugIP(host, service_->port());
  }
  // The next |times| requests are held: answered after |delay_ms|, or never (-1).
  void Silence(int times, int delay_ms = -1) {
    Json::Value c;
    c["command"] = "*";
    c["action"] = "silence";
    c["times"] = times;
    if (delay_ms >= 0) c["delayMs"] = delay_ms;
    service_->PostJson("/test/script", c);
  }

  std::shared_ptr<KlsSDK> sdk_;
};

// One request at a time from the loop thread, as a script sends them: each
// ends on the loop thread, and the worker is not woken for the answers. A
// request from another thread meanwhile still ends on the worker.
TEST_F(KlsLoopTest, AnswersOfLoopRequestsComeOnTheLoopThreadWithoutWakingTheWorker) {
  LoopThread loop(sdk_);
  ASSERT_TRUE(loop.attached());
  EXPECT_EQ(sdk_->attachLoop(), -1);  // one loop thread per SDK
  Events warm;
  loop.Do([&] { Send(sdk_.get(), std::make_shared<Transfer>(&warm)); });
  ASSERT_TRUE(warm.WaitFor(2));  // the connection is made and kept

  constexpr int kCalls = 40;
  std::vector<std::unique_ptr<Events>> events;
  const uint64_t wakeups = sdk_->workerWakeupsForTesting();
  for (int i = 0; i < kCalls; ++i) {
    events.push_back(std::make_unique<Events>());
    Events* e = events.back().get();
    loop.Do([&, e] { Send(sdk_.get(), std::make_shared<Transfer>(e)); });
    ASSERT_TRUE(e->WaitFor(2));
  }
  // Answers never wake the worker; its time-out timer may fire once.
  EXPECT_LE(sdk_->workerWakeupsForTesting() - wakeups, 2u);
  for (const auto& e : events) {
    const auto lines = e->lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "status 1");
    EXPECT_EQ(lines[1], "received 0 6");
    for (const auto& t : e->threads()) EXPECT_EQ(t, loop.id());
  }

  Events other;
  Send(sdk_.get(), std::make_shared<Transfer>(&other));
  ASSERT_TRUE(other.WaitFor(2));
  EXPECT_EQ(other.lines()[1], "received 0 6");
  for (const auto& t : other.threads()) {
    EXPECT_NE(t, loop.id());
    EXPECT_NE(t, std::this_thread::get_id());
  }
  EXPECT_TRUE(WaitUntil([&] { return sdk_->pendingForTesting() == 0; }));
}

// A loop request whose answer fails by its head (a failure status, 100 MB
// announced, the body never sent) ends at that head, on the loop thread; the
// next request on the loop thread is answered as usual.
TEST_F(KlsLoopTest, LoopRequestFailingByItsHeadEndsThereOnTheLoopThread) {
  LoopThread loop(sdk_);
  ASSERT_TRUE(loop.attached());
  Json::Value c;
  c["command"] = "*";
  c["action"] = "bulk";
  c["bytes"] = 100000000;
  c["status"] = 500;
  c["hold"] = true;
  service_->PostJson("/test/script", c);
  Events failed, next;
  // Generous: a head that is not acted on would show as this time-out.
  loop.Do([&] { Send(sdk_.get(), std::make_shared<Transfer>(&failed), 30000); });
  ASSERT_TRUE(failed.WaitFor(2));
  EXPECT_EQ(failed.lines(), (std::vector<std::string>{"status 1", "fail -610 500"}));
  loop.Do([&] { Send(sdk_.get(), std::make_shared<Transfer>(&next)); });
  ASSERT_TRUE(next.WaitFor(2));
  EXPECT_EQ(next.lines()[1], "received 0 6");
  for (auto* e : {&failed, &next}) {
    for (const auto& t : e->threads()) EXPECT_EQ(t, loop.id());
  }
  EXPECT_TRUE(WaitUntil([&] { return sdk_->pendingForTesting() == 0; }));
}

// A time-out (found by the worker, which runs the timers) and a cancel (made
// from another thread) of a loop request are reported once, on the loop
// thread, and a late answer after them reports nothing.
TEST_F(KlsLoopTest, TimeOutAndCancelOfLoopRequestsAreReportedOnceOnTheLoopThread) {
  LoopThread loop(sdk_);
  ASSERT_TRUE(loop.attached());
  Silence(2, 800);
  Events timed, cancelled;
  loop.Do([&] { Send(sdk_.get(), std::make_shared<Transfer>(&timed), 200); });
  int64_t id = 0;
  loop.Do([&] { id = Send(sdk_.get(), std::make_shared<Transfer>(&cancelled)); });
  service_->WaitReceived(2);
  sdk_->cancelRequest(id);
  ASSERT_TRUE(timed.WaitFor(2));
  ASSERT_TRUE(cancelled.WaitFor(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // the late answers come and go
  EXPECT_EQ(timed.lines(), (std::vector<std::string>{"status 1", "timeout"}));
  EXPECT_EQ(cancelled.lines(), (std::vector<std::string>{"status 1", "fail -801 0"}));
  for (auto* e : {&timed, &cancelled}) {
    for (const auto& t : e->threads()) EXPECT_EQ(t, loop.id());
  }
  EXPECT_EQ(sdk_->pendingForTesting(), 0u);
}

// Teardown with loop requests in flight: destroyed from another thread, or
// from the loop thread inside one of its own callbacks, every request still
// ends exactly once with a cancelled failure.
TEST_F(KlsLoopTest, DestroyedWithLoopRequestsInFlightEndsEachOnce) {
  for (const bool from_callback : {false, true}) {
    SCOPED_TRACE(from_callback ? "released in a loop callback" : "released on another thread");
    service_->Post("/test/reset", "");
    if (!sdk_) {
      sdk_ = std::make_shared<KlsSDK>();
      kx::strutf8 host("127.0.0.1");
      sdk_->setDebugIP(host, service_->port());
    }
    std::weak_ptr<KlsSDK> weak = sdk_;
    LoopThread loop(sdk_);
    ASSERT_TRUE(loop.attached());
    Events dropping;
    if (from_callback) {
      // This one is answered; its callback lets the last reference go.
      auto held = std::make_shared<std::shared_ptr<KlsSDK>>(sdk_);
      Silence(1, 300);
      loop.Do([&, held] { Send(sdk_.get(), std::make_shared<Transfer>(&dropping, [held] { held->reset(); })); });
    }
    Silence(3);
    std::vector<std::unique_ptr<Events>> silent(3);
    for (auto& e : silent) {
      e = std::make_unique<Events>();
      Events* p = e.get();
      loop.Do([&, p] { Send(sdk_.get(), std::make_shared<Transfer>(p)); });
    }
    service_->WaitReceived(from_callback ? 4 : 3);
    sdk_.reset();
    ASSERT_TRUE(WaitUntil([&] { return weak.expired(); }));
    // The last reference may have gone on the loop thread, whose destructor
    // call is still reporting: a task run there after it waits for its end.
    loop.Do([] {});
    for (const auto& e : silent) {
      EXPECT_EQ(e->lines(), (std::vector<std::string>{"status 1", "fail -801 0"}));
    }
    if (from_callback) {
      ASSERT_TRUE(dropping.WaitFor(2));
      EXPECT_EQ(dropping.lines()[1], "received 0 6");
      EXPECT_EQ(dropping.threads()[1], loop.id());
    }
  }
}

// Detaching gives the loop's requests in flight back to the worker: the
// answer of one sent before comes on the worker thread.
TEST_F(KlsLoopTest, DetachedLoopRequestsEndOnTheWorker) {
  auto loop = std::make_unique<LoopThread>(sdk_);
  ASSERT_TRUE(loop->attached());
  Silence(1, 300);
  Events events;
  loop->Do([&] { Send(sdk_.get(), std::make_shared<Transfer>(&events)); });
  const std::thread::id loop_id = loop->id();
  loop->Do([&] { sdk_->detachLoop(); });
  loop.reset();  // nobody reads the loop's descriptor any more
  ASSERT_TRUE(events.WaitFor(2));
  EXPECT_EQ(events.lines()[1], "received 0 6");
  EXPECT_NE(events.threads()[1], loop_id);
  EXPECT_NE(events.threads()[1], std::this_thread::get_id());
}

// A loopback HTTP/1.1 server that answers every request with 200 "abc" and
// keeps connections open, counting those it accepted; told to, it closes a
// connection some time after its last answer.
class KeepAliveServer {
 public:
  KeepAliveServer() {
    const cirrola_testing::LoopbackSocket s = cirrola_testing::ListenLoopback(16);
    if (!s.ok()) throw std::runtime_error("keep-alive server: " + s.error);
    listen_fd_ = s.fd;
    port_ = s.port;
    thread_ = std::thread([this] { Serve(); });
  }
  ~KeepAliveServer() {
    stop_ = true;
    shutdown(listen_fd_, SHUT_RDWR);
    thread_.join();
    close(listen_fd_);
  }
  uint16_t port() const { return port_; }
  void CloseIdleAfter(int ms) { idle_close_ms_ = ms; }
  int accepted() const { return accepted_.load(); }
  int answered() const { return answered_.load(); }

 private:
  void Serve() {
    using Clock = std::chrono::steady_clock;
    std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}};
    std::vector<std::string> pending{std::string()};
    std::vector<Clock::time_point> last_answer{Clock::time_point::max()};
    auto drop = [&](size_t i) {
      close(fds[i].fd);
      fds.erase(fds.begin() + static_cast<long>(i));
      pending.erase(pending.begin() + static_cast<long>(i));
      last_answer.erase(last_answer.begin() + static_cast<long>(i));
    };
    while (!stop_) {
      if (const int idle_ms = idle_close_ms_.load(); idle_ms > 0) {
        for (size_t i = 1; i < fds.size(); ++i) {
          if (last_answer[i] != Clock::time_point::max() &&
              Clock::now() - last_answer[i] >= std::chrono::milliseconds(idle_ms)) {
            drop(i--);
          }
        }
      }
      if (poll(fds.data(), fds.size(), 10) <= 0) continue;
      if (fds[0].revents) {
        const int c = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) break;
        ++accepted_;
        fds.push_back({c, POLLIN, 0});
        pending.emplace_back();
        last_answer.push_back(Clock::time_point::max());
      }
      for (size_t i = 1; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        char buf[4096];
        const ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) {
          drop(i--);
          continue;
        }
        pending[i].append(buf, static_cast<size_t>(n));
        last_answer[i] = Clock::time_point::max();
        for (;;) {  // every whole request read so far
          const size_t head = pending[i].find("\r\n\r\n");
          if (head == std::string::npos) break;
          size_t body = 0;
          const size_t cl = pending[i].find("Content-Length: ");
          if (cl != std::string::npos && cl < head) body = std::stoul(pending[i].substr(cl + 16));
          if (pending[i].size() < head + 4 + body) break;
          pending[i].erase(0, head + 4 + body);
          static const char kAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc";
          // Counted before it goes out: the client may read it and the test
          // look at the count before this thread runs again.
          ++answered_;
          if (write(fds[i].fd, kAnswer, sizeof kAnswer - 1) != sizeof kAnswer - 1) --answered_;
          last_answer[i] = Clock::now();
        }
      }
    }
    for (size_t i = 1; i < fds.size(); ++i) close(fds[i].fd);
  }

  std::atomic<int> idle_close_ms_{0};  // 0: never
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> answered_{0};
  std::thread thread_;
};

// A keep-alive server, an SDK that sends to it and a loop thread attached
// to the SDK; let go in the reverse order.
class KlsLoopConnectionTest : public ::testing::Test {
 protected:
  static std::shared_ptr<KlsSDK> SdkFor(uint16_t port) {
    auto sdk = std::make_shared<KlsSDK>();
    kx::strutf8 host("127.0.0.1");
    sdk->setDebugIP(host, port);
    return sdk;
  }
  void SetUp() override { ASSERT_TRUE(loop_.attached()); }

  KeepAliveServer server_;
  std::shared_ptr<KlsSDK> sdk_ = SdkFor(server_.port());
  LoopThread loop_{sdk_};
};

// One kept connection serves requests of both sides in turn: its socket
// moves between the loop's set and the worker's, and each answer still comes
// on the side that sent the request.
TEST_F(KlsLoopConnectionTest, KeptConnectionMovesBetweenLoopAndWorkerRequests) {
  for (int i = 0; i < 12; ++i) {
    const bool on_loop = i % 3 != 2;  // loop, loop, worker, ...
    Events e;
    if (on_loop) {
      loop_.Do([&] { Send(sdk_.get(), std::make_shared<Transfer>(&e)); });
    } else {
      Send(sdk_.get(), std::make_shared<Transfer>(&e));
    }
    ASSERT_TRUE(e.WaitFor(2)) << i;
    EXPECT_EQ(e.lines()[1], "received 0 3") << i;
    if (on_loop) {
      EXPECT_EQ(e.threads()[1], loop_.id()) << i;
    } else {
      EXPECT_NE(e.threads()[1], loop_.id()) << i;
    }
  }
  EXPECT_EQ(server_.answered(), 12);
  EXPECT_EQ(server_.accepted(), 1);  // the same connection all along
}

// Sends one request from the loop thread or from this one and waits for its
// answer; false when none came.
bool Exchange(KlsSDK* sdk, LoopThread* loop, bool on_loop) {
  Events e;
  if (on_loop) {
    loop->Do([&] { Send(sdk, std::make_shared<Transfer>(&e)); });
  } else {
    Send(sdk, std::make_shared<Transfer>(&e));
  }
  return e.WaitFor(2, 10) && e.lines()[1] == "received 0 3";
}

// Between two exchanges on a kept connection its socket stays in the epoll
// set of the side that waited on it last, so the loop thread's exchanges
// change no set; each used to cost two changes (an addition when it waited
// for its answer, a removal when it had it). Coming back from the worker's
// side costs a removal and an addition, and if the worker saw an answer come
// that the loop thread had already read, a removal by the worker and an
// addition. Requests from other threads may be started and read by the
// thread that sends them while the worker watches the socket, so their
// changes are not counted.
TEST_F(KlsLoopConnectionTest, LoopExchangesOnAKeptConnectionChangeNoEpollSet) {
  ASSERT_TRUE(Exchange(sdk_.get(), &loop_, true));  // connects
  for (const bool on_loop : {true, false, true}) {
    SCOPED_TRACE(on_loop ? "from the loop thread" : "from another thread");
    const uint64_t changes = sdk_->socketWatchChangesForTesting();
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(Exchange(sdk_.get(), &loop_, on_loop)) << i;
    if (on_loop) {
      EXPECT_LE(sdk_->socketWatchChangesForTesting() - changes, 4u);
    }
  }
  EXPECT_EQ(server_.accepted(), 1);
}

// A kept connection the server closes while it is idle leaves its epoll set
// when that reports it (the side watching it is not woken again and again),
// and the next exchange, on a new connection and often under the same socket
// number, is answered on either side.
TEST_F(KlsLoopConnectionTest, KeptConnectionClosedByTheServerWhileIdle) {
  server_.CloseIdleAfter(30);
  for (int i = 0; i < 6; ++i) {
    const bool on_loop = i % 3 != 2;  // loop, loop, worker, ...
    ASSERT_TRUE(Exchange(sdk_.get(), &loop_, on_loop)) << i;
    const int runs = loop_.runs();
    const uint64_t wakeups = sdk_->workerWakeupsForTesting();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // closed after 30 ms
    EXPECT_LE(loop_.runs() - runs, 3) << i;
    EXPECT_LE(sdk_->workerWakeupsForTesting() - wakeups, 3u) << i;
  }
  EXPECT_EQ(server_.accepted(), 6);
  EXPECT_EQ(server_.answered(), 6);
}

}  // namespace
