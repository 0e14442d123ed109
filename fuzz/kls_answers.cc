// The network-service SDK's reading of its server's answers, through its
// public interface against a loopback server of this process that answers
// with the input: a push registration, a push poll (after a registration
// that succeeds), or a request's answer.
//
// Input: one byte picking the exchange (0 registration, 1 poll, 2 request),
// then the answer's body. For a request, the body may start with header
// lines ending with an empty line ("\n\n"), sent with the answer.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fuzz_support.h"
#include "klssdk/kls_sdk.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the server answers, and what it has seen; guarded by mutex.
struct Script {
  std::mutex mutex;
  std::condition_variable changed;
  std::string register_body;
  std::string poll_body;
  bool answer_poll = false;  // the first poll is answered with poll_body (even empty)
  std::string request_head;
  std::string request_body;
  int polls = 0;          // polls received
  bool answered = false;  // the input's answer was sent
  bool read = false;      // ... and the SDK closed its connection: it was read whole
  int callbacks = 0;
  bool closing = false;   // held polls end
};

Script g_script;
int g_listen = -1;
int g_stop[2] = {-1, -1};  // a byte here ends the input's acceptor at once
uint16_t g_port = 0;

void Answer(int fd, const std::string& head, const std::string& body) {
  const std::string text = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\nConnection: close\r\n" + head + "\r\n" + body;
  fuzz::WriteAll(fd, text);
}

// Waits (bounded) until the SDK closes the connection after reading an answer
// sent with "Connection: close": its reading of the answer is done then.
void AwaitClose(int fd) {
  char scrap[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return;
    const ssize_t n = ::recv(fd, scrap, sizeof scrap, 0);
    if (n <= 0) return;
  }
}

void Serve(int fd) {
  std::string path, request;
  if (fuzz::ReadHttpRequest(fd, &path, &request)) {
    std::unique_lock<std::mutex> hold(g_script.mutex);
    if (path == "/kls/push/register") {
      const std::string body = g_script.register_body;
      hold.unlock();
      Answer(fd, "", body);
      hold.lock();
      if (!g_script.answer_poll) g_script.answered = true;
    } else if (path == "/kls/push/poll") {
      ++g_script.polls;
      g_script.changed.notify_all();
      if (g_script.polls == 1 && g_script.answer_poll) {
        const std::string body = g_script.poll_body;
        hold.unlock();
        Answer(fd, "", body);
        AwaitClose(fd);
        hold.lock();
        g_script.answered = true;
        g_script.read = true;
      } else {
        // Held until events come, as the service does: here, until the SDK goes.
        g_script.changed.wait(hold, [] { return g_script.closing; });
      }
    } else if (path == "/kls/request") {
      const std::string head = g_script.request_head, body = g_script.request_body;
      hold.unlock();
      Answer(fd, head, body);
      hold.lock();
      g_script.answered = true;
    } else {
      hold.unlock();
      Answer(fd, "", "{}");
      hold.lock();
    }
    g_script.changed.notify_all();
  }
  close(fd);
}

struct Push : KlsPushCallback {
  void didRequestTimeout() override { Note(); }
  void onPushTexts(const kx::strutf8&, const kx::strutf8&) override { Note(); }
  void onPushNotice() override { Note(); }
  void onPushError(const KlsErrorInfos&) override { Note(); }
  static void Note() {
    std::lock_guard<std::mutex> hold(g_script.mutex);
    ++g_script.callbacks;
    g_script.changed.notify_all();
  }
};

struct Transfer : KlsTransferCallback {
  void didRequestTimeout() override { Push::Note(); }
  void didReceivedData(std::shared_ptr<KlsData>, const KlsErrorInfos&) override { Push::Note(); }
  void didSendDataFail(const KlsErrorInfos&) override { Push::Note(); }
  void didSendDataTimeout() override { Push::Note(); }
  void didSendDataStatusChanged(int32_t) override {}
  bool wantsStatusChanges() override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_listen = fuzz::ListenOnLoopback(&g_port);
  if (::pipe2(g_stop, O_CLOEXEC) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const int kind = data[0] % 3;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  {
    std::lock_guard<std::mutex> hold(g_script.mutex);
    g_script.register_body = kind == 0 ? body : std::string("{\"ok\":true}");
    g_script.poll_body = kind == 1 ? body : std::string();
    g_script.answer_poll = kind == 1;
    g_script.request_head.clear();
    g_script.request_body = body;
    if (kind == 2) {
      const size_t end = body.find("\n\n");
      if (end != std::string::npos) {
        std::string head = body.substr(0, end + 1);
        std::string fixed;
        for (size_t i = 0; i < head.size(); ++i) {
          if (head[i] == '\r') continue;
          if (head[i] == '\n') fixed += "\r\n";
          else fixed += head[i];
        }
        g_script.request_head = fixed;
        g_script.request_body = body.substr(end + 2);
      }
    }
    g_script.polls = 0;
    g_script.answered = false;
    g_script.read = false;
    g_script.callbacks = 0;
    g_script.closing = false;
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> served;
  std::mutex served_mutex;
  std::thread acceptor([&] {
    while (!stop.load()) {
      pollfd p[2] = {{g_listen, POLLIN, 0}, {g_stop[0], POLLIN, 0}};
      if (::poll(p, 2, 1000) <= 0 || !(p[0].revents & POLLIN)) continue;
      const int fd = accept4(g_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard<std::mutex> hold(served_mutex);
      served.emplace_back(Serve, fd);
    }
  });
  {
    auto sdk = std::make_unique<KlsSDK>();
    kx::strutf8 host("127.0.0.1");
    sdk->setDebugIP(host, g_port);
    if (kind == 2) {
      kx::strutf8 payload("\x0a\x01\x01", 3);
      kx::strutf8 command("cirrola.disk_get.2201");
      sdk->sendRequest(payload, command, 5000, std::make_shared<Transfer>());
    } else {
      KlsPushInfo info;
      info.deviceToken = "device";
      sdk->registerPush(info, std::make_shared<Push>());
    }
    // Until the answer was read: a callback came, or the SDK went on to
    // its next poll, or (a poll answer that leads to neither, retried later)
    // it closed the poll's connection, having read the answer whole.
    std::unique_lock<std::mutex> hold(g_script.mutex);
    const auto limit = Clock::now() + std::chrono::seconds(20);
    g_script.changed.wait_until(hold, limit, [&] {
      if (kind == 1) return g_script.answered && (g_script.polls >= 2 || g_script.callbacks > 0 || g_script.read);
      return g_script.callbacks > 0 || (kind == 0 && g_script.polls >= 1);
    });
    g_script.closing = true;
    g_script.changed.notify_all();
    hold.unlock();
    sdk.reset();
  }
  stop = true;
  if (::write(g_stop[1], "x", 1) != 1) std::abort();
  acceptor.join();
  char drained;
  if (::read(g_stop[0], &drained, 1) != 1) std::abort();
  {
    std::lock_guard<std::mutex> hold(g_script.mutex);
    g_script.closing = true;
    g_script.changed.notify_all();
  }
  for (auto& t : served) t.join();
  return 0;
}
