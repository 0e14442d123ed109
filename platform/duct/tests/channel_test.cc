// The program's end of the channel against a small client written here.
// The end-to-end behaviour with the desktop-client stand-in (a real Node
// peer) is in channel_*.test.js.
#include "channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "duct/IpcClientProxy.h"
#include "mainstay/OVLog.h"
#include "frame.h"
#include "handoff.h"
#include "messages.h"
#include "proof.h"
#include "temp_folder.h"

namespace duct {
namespace {

const std::string kToken = "test-token-0123456789abcdef";
constexpr int kKind = 4097;

class TestClient {
 public:
  // Speaks over a connected socket it now owns (the launcher's end of a
  // socket pair).
  explicit TestClient(int fd) : m_fd(fd) {}
  explicit TestClient(const std::string& path) {
    m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
  }
  ~TestClient() {
    if (m_fd >= 0) close(m_fd);
  }

  void Send(const Json::Value& msg) { SendRaw(EncodeFrame(WriteJson(msg))); }
  void SendRaw(const std::string& bytes) {
    ASSERT_EQ(send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }

  // The next frame; false at the end of the stream or after the time-out.
  bool Read(Json::Value* msg, int timeout_ms = 5000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string payload, error;
    for (;;) {
      if (m_reader.Next(&payload, &error) == FrameReader::Status::kFrame) {
        EXPECT_TRUE(ParseObject(payload, msg, &error)) << error;
        return true;
      }
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
      if (left <= 0) return false;
      pollfd p{m_fd, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) return false;
      char buf[4096];
      ssize_t n = recv(m_fd, buf, sizeof buf, 0);
      if (n <= 0) {
        m_eof = true;
        return false;
      }
      m_reader.Append(buf, static_cast<size_t>(n));
    }
  }

  // True when the program ends the connection (without sending more).
  bool ClosedByProgram(int timeout_ms = 5000) {
    Json::Value msg;
    return !Read(&msg, timeout_ms) && m_eof;
  }

  // Reads the program's hello and answers it; returns the program's last
  // message (welcome or refused).
  Json::Value Hello(const std::function<void(Json::Value&, const std::string&)>& tweak = nullptr) {
    Json::Value hello;
    EXPECT_TRUE(Read(&hello));
    return Answer(hello, tweak);
  }

  // Answers the program's hello, read before.
  Json::Value Answer(const Json::Value& hello,
                     const std::function<void(Json::Value&, const std::string&)>& tweak = nullptr) {
    EXPECT_EQ(hello["type"].asString(), "hello");
    EXPECT_EQ(hello["kind"].asInt(), kKind);
    std::string program_nonce = hello["nonce"].asString();
    m_client_nonce = NewNonce();
    Json::Value mine(Json::objectValue);
    mine["type"] = "hello";
    mine["version"] = 1;
    mine["nonce"] = m_client_nonce;
    mine["proof"] = MakeProof(kToken, ProofRole::kClient, kKind, program_nonce, m_client_nonce);
    if (tweak) tweak(mine, program_nonce);
    Send(mine);
    Json::Value answer;
    EXPECT_TRUE(Read(&answer));
    if (answer["type"].asString() == "welcome") {
      EXPECT_TRUE(CheckProof(kToken, ProofRole::kProgram, kKind, program_nonce, m_client_nonce,
                             answer["proof"].asString()))
          << "the program proves the token too";
    }
    return answer;
  }

  // Sends a request to a login slot; Request also reads its reply.
  void SendRequest(uint32_t id, const std::string& slot, Json::Value args = Json::Value(Json::objectValue)) {
    Json::Value r(Json::objectValue);
    r["type"] = "request";
    r["id"] = id;
    r["client"] = "login";
    r["slot"] = slot;
    r["args"] = args;
    Send(r);
  }
  Json::Value Request(uint32_t id, const std::string& slot, Json::Value args = Json::Value(Json::objectValue)) {
    SendRequest(id, slot, std::move(args));
    Json::Value reply;
    EXPECT_TRUE(Read(&reply));
    return reply;
  }

 private:
  int m_fd = -1;
  FrameReader m_reader{kFrameLimit};
  bool m_eof = false;
  std::string m_client_nonce;
};

class RecordingSink : public RequestSink {
 public:
  bool OnRequest(const std::string& client, const std::string& slot, const Json::Value& args, int* code,
                 std::string* error) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      calls.push_back(client + "." + slot);
    }
    if (on_call) on_call(slot);
    if (slot == "missing") {
      *error = "unknown login slot \"missing\"";
      return false;
    }
    *code = args.get("code", 0).asInt();
    return true;
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return calls;
  }

  std::function<void(const std::string&)> on_call;

 private:
  std::mutex m_mutex;
  std::vector<std::string> calls;
};

class ChannelTest : public testing::Test {
 protected:
  void SetUp() override {
    m_dir = cirrola_testing::MakeTempFolder("duct-channel-");
    m_path = m_dir + "/channel-4097.sock";
  }
  void TearDown() override {
    m_channel.Stop();
    std::system(("rm -rf '" + m_dir + "'").c_str());
  }
  void Start(int handshake_timeout_ms = 10000) {
    Channel::Options options;
    options.kind = kKind;
    options.token = kToken;
    options.listen_path = m_path;
    options.handshake_timeout_ms = handshake_timeout_ms;
    std::string error;
    ASSERT_TRUE(m_channel.Start(options, &error)) << error;
  }

  std::string m_dir, m_path;
  RecordingSink m_sink;
  Channel m_channel{&m_sink};
};

TEST_F(ChannelTest, BadHellosAreRefusedWithAReasonAndTheNextClientIsServed) {
  Start();
  struct Case {
    const char* name;
    std::function<void(Json::Value&, const std::string&)> tweak;
    const char* reason;
  };
  std::vector<Case> cases = {
      {"request first", [](Json::Value& m, const std::string&) { m["type"] = "request"; },
       "the first message was not the client's hello"},
      {"version 2", [](Json::Value& m, const std::string&) { m["version"] = 2; }, "unsupported protocol version"},
      {"short nonce", [](Json::Value& m, const std::string&) { m["nonce"] = "abcd"; },
       "the hello carries no valid nonce"},
      {"no proof", [](Json::Value& m, const std::string&) { m.removeMember("proof"); },
       "the hello carries no token proof"},
      {"other token",
       [](Json::Value& m, const std::string& pn) {
         m["proof"] = MakeProof("another-launch-token-000", ProofRole::kClient, kKind, pn, m["nonce"].asString());
       },
       "wrong token proof"},
      {"reflected program proof",
       [](Json::Value& m, const std::string& pn) {
         m["proof"] = MakeProof(kToken, ProofRole::kProgram, kKind, pn, m["nonce"].asString());
       },
       "wrong token proof"},
      {"the token itself", [](Json::Value& m, const std::string&) { m["proof"] = kToken; }, "wrong token proof"},
  };
  for (auto& c : cases) {
    TestClient client(m_path);
    Json::Value answer = client.Hello(c.tweak);
    EXPECT_EQ(answer["type"].asString(), "refused") << c.name;
    EXPECT_EQ(answer["reason"].asString(), c.reason) << c.name;
    EXPECT_TRUE(client.ClosedByProgram()) << c.name;
  }
  TestClient good(m_path);
  EXPECT_EQ(good.Hello()["type"].asString(), "welcome");
  EXPECT_EQ(good.Request(1, "startUp")["code"].asInt(), 0);
  EXPECT_EQ(m_sink.Calls(), std::vector<std::string>{"login.startUp"}) << "no refused peer reached a slot";
}

TEST_F(ChannelTest, SilentPeerIsDroppedWhenTheHandshakeTimeRunsOut) {
  Start(/*handshake_timeout_ms=*/200);
  TestClient silent(m_path);
  Json::Value hello, refused;
  ASSERT_TRUE(silent.Read(&hello));
  ASSERT_TRUE(silent.Read(&refused, 5000));
  EXPECT_EQ(refused["reason"].asString(), "no handshake within 200 ms");
  EXPECT_TRUE(silent.ClosedByProgram());
}

// Silent peers that keep every handshake place taken do not lock the
// client out: each new connection closes the oldest unproved one. The
// handshake time is long, so nothing here waits for it to run out.
TEST_F(ChannelTest, SilentPeersMakeRoomForTheNextClient) {
  Start(/*handshake_timeout_ms=*/600000);
  std::vector<std::unique_ptr<TestClient>> silent;
  std::vector<Json::Value> hellos;
  for (int i = 0; i < 8; ++i) {
    silent.push_back(std::make_unique<TestClient>(m_path));
    hellos.emplace_back();
    ASSERT_TRUE(silent.back()->Read(&hellos.back()));
  }
  TestClient client(m_path);
  EXPECT_EQ(client.Hello()["type"].asString(), "welcome");
  EXPECT_EQ(client.Request(1, "startUp")["code"].asInt(), 0);

  Json::Value refused;
  ASSERT_TRUE(silent[0]->Read(&refused)) << "the oldest silent peer hears why it goes";
  EXPECT_EQ(refused["type"].asString(), "refused");
  EXPECT_EQ(refused["reason"].asString(), "too many peers in their handshake; the oldest is closed");
  EXPECT_TRUE(silent[0]->ClosedByProgram());
  // The others kept their places: the next oldest can still prove itself.
  EXPECT_EQ(silent[1]->Answer(hellos[1])["type"].asString(), "welcome");

  // Round after round: a new batch of silent peers, and again the client.
  for (int i = 0; i < 16; ++i) {
    silent.push_back(std::make_unique<TestClient>(m_path));
    Json::Value hello;
    ASSERT_TRUE(silent.back()->Read(&hello));
  }
  TestClient again(m_path);
  EXPECT_EQ(again.Hello()["type"].asString(), "welcome");
  EXPECT_EQ(again.Request(2, "logOut")["code"].asInt(), 0);
}

// While a slot runs, the reader thread accepts nobody; connections made in
// that time wait in the listen backlog, which holds more than the eight
// handshake places, and each is greeted once the slot has returned.
TEST_F(ChannelTest, ConnectionsWaitInTheBacklogWhileASlotRuns) {
  Start(/*handshake_timeout_ms=*/600000);
  std::promise<void> in_slot, release;
  std::shared_future<void> released = release.get_future().share();
  m_sink.on_call = [&](const std::string& slot) {
    if (slot != "startUp") return;
    in_slot.set_value();
    released.wait();
  };
  TestClient client(m_path);
  ASSERT_EQ(client.Hello()["type"].asString(), "welcome");
  client.SendRequest(1, "startUp");
  ASSERT_EQ(in_slot.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);

  constexpr int kWaiting = 32;
  std::vector<int> fds;
  std::string failures;
  for (int i = 0; i < kWaiting; ++i) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, m_path.c_str(), sizeof addr.sun_path - 1);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      failures += " " + std::to_string(i + 1) + " (" + std::strerror(errno) + ")";
      if (fd >= 0) close(fd);
      continue;
    }
    fds.push_back(fd);
  }
  release.set_value();
  std::vector<std::unique_ptr<TestClient>> waiting;
  for (int fd : fds) {
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    waiting.push_back(std::make_unique<TestClient>(fd));
  }
  ASSERT_EQ(failures, "") << "connections made while the slot ran that were not taken";
  Json::Value reply;
  ASSERT_TRUE(client.Read(&reply));
  EXPECT_EQ(reply["code"].asInt(), 0);
  Json::Value hello;
  for (int i = 0; i < kWaiting; ++i) {
    EXPECT_TRUE(waiting[i]->Read(&hello)) << "connection " << i + 1 << " was greeted";
    EXPECT_EQ(hello["type"].asString(), "hello");
  }
  EXPECT_EQ(waiting.back()->Answer(hello)["type"].asString(), "welcome");
}

// Lines about unproved connections that were refused or dropped, as a
// hostile local process can cause them by the thousand: at most one a
// second reaches the log, and the count of those held back is written, so
// that nothing is hidden.
TEST_F(ChannelTest, RefusedPeersWriteAtMostALineASecondWithTheirCount) {
  const std::string log = m_dir + "/program.zlg";
  OVLog::FlushLog();
  OVLog::SetLogFile(log);
  struct RestoreLog {
    ~RestoreLog() {
      OVLog::FlushLog();
      OVLog::SetLogFile("");
    }
  } restore;
  const auto began = std::chrono::steady_clock::now();
  Start();
  // Peers that go without proving the token, each in its own way.
  const std::vector<std::function<void(TestClient&)>> peers = {
      [](TestClient& peer) {
        Json::Value answer = peer.Hello([](Json::Value& m, const std::string&) { m["proof"] = std::string(64, '0'); });
        EXPECT_EQ(answer["reason"].asString(), "wrong token proof");
      },
      [](TestClient& peer) {
        Json::Value hello;
        EXPECT_TRUE(peer.Read(&hello));
        peer.SendRaw(std::string("\0\0\x20\0", 4) + std::string(64, ' '));  // 8 KiB before the handshake
        EXPECT_TRUE(peer.ClosedByProgram());
      },
      [](TestClient&) {},  // leaves at once
  };
  constexpr uint64_t kRefused = 300;
  for (uint64_t i = 0; i < kRefused; ++i) {
    TestClient peer(m_path);
    peers[i % peers.size()](peer);
  }

  // Every one is written or counted once; the count of the last ones comes
  // on a line of its own a second after the last line. The channel writes
  // no other line about these peers.
  const std::string held_back = "more unproved connections refused or dropped since the last line";
  const std::regex suffix(R"( \(and (\d+) )" + held_back + R"(\)$)");
  const std::regex count_line(R"(: (\d+) )" + held_back + "$");
  uint64_t accounted = 0;
  size_t lines = 0;
  std::string seen;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (accounted < kRefused && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    OVLog::FlushLog();
    std::ifstream in(log);
    std::string line;
    accounted = 0;
    lines = 0;
    seen.clear();
    while (std::getline(in, line)) {
      std::smatch m;
      if (line.find("[Duct]") == std::string::npos) continue;
      if (std::regex_search(line, m, count_line)) {
        accounted += std::stoull(m[1].str());
      } else {
        accounted += 1 + (std::regex_search(line, m, suffix) ? std::stoull(m[1].str()) : 0);
      }
      if (++lines <= 10) seen += line + "\n";
    }
  }
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began).count();
  EXPECT_EQ(accounted, kRefused) << seen;
  EXPECT_GE(lines, 2u) << "the first refusal and the count of the rest";
  EXPECT_LE(lines, static_cast<size_t>(seconds) + 1)
      << lines << " lines in " << seconds << " s, the first:\n" << seen;
}

TEST_F(ChannelTest, NewlyProvedClientReplacesThePreviousOneAndGetsWhatIsQueued) {
  Start();
  TestClient first(m_path);
  ASSERT_EQ(first.Hello()["type"].asString(), "welcome");
  TestClient second(m_path);
  ASSERT_EQ(second.Hello()["type"].asString(), "welcome");
  EXPECT_TRUE(first.ClosedByProgram());

  std::atomic<int> answered{-1};
  m_channel.Post("clientClosed", Json::Value(Json::objectValue), [&](const std::string& name, int code) {
    EXPECT_EQ(name, "clientClosed");
    answered = code;
  });
  Json::Value notify;
  ASSERT_TRUE(second.Read(&notify));
  EXPECT_EQ(notify["type"].asString(), "notify");
  EXPECT_EQ(notify["name"].asString(), "clientClosed");
  EXPECT_EQ(answered.load(), -1) << "no completion before the answer";
  Json::Value reply(Json::objectValue);
  reply["type"] = "reply";
  reply["id"] = notify["id"];
  reply["code"] = 7;
  second.Send(reply);
  EXPECT_EQ(second.Request(1, "startUp")["code"].asInt(), 0);  // the answer was read before this request
  EXPECT_EQ(answered.load(), 7);
}

TEST_F(ChannelTest, NotificationsWaitForTheNextClientAfterOneLeaves) {
  Start();
  {
    TestClient gone(m_path);
    ASSERT_EQ(gone.Hello()["type"].asString(), "welcome");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (const char* name : {"loginSuccess", "netProxy", "clientClosed"}) {
    m_channel.Post(name, Json::Value(Json::objectValue), nullptr);
  }
  TestClient next(m_path);
  ASSERT_EQ(next.Hello()["type"].asString(), "welcome");
  std::vector<std::string> names;
  Json::Value n;
  while (names.size() < 3 && next.Read(&n)) names.push_back(n["name"].asString());
  EXPECT_EQ(names, (std::vector<std::string>{"loginSuccess", "netProxy", "clientClosed"}));
}

TEST_F(ChannelTest, RequestErrorsAreAnsweredAndTheConnectionStays) {
  Start();
  TestClient client(m_path);
  ASSERT_EQ(client.Hello()["type"].asString(), "welcome");
  Json::Value reply = client.Request(1, "missing");
  EXPECT_EQ(reply["id"].asUInt(), 1u);
  EXPECT_EQ(reply["error"].asString(), "unknown login slot \"missing\"");
  EXPECT_FALSE(reply.isMember("code"));

  Json::Value args(Json::objectValue);
  args["code"] = 5;
  reply = client.Request(2, "startUp", args);
  EXPECT_EQ(reply["code"].asInt(), 5);

  Json::Value bad(Json::objectValue);
  bad["type"] = "request";
  bad["id"] = 3;
  bad["client"] = "login";
  bad["slot"] = "startUp";
  bad["args"] = "not an object";
  client.Send(bad);
  Json::Value answer;
  ASSERT_TRUE(client.Read(&answer));
  EXPECT_EQ(answer["error"].asString(), "the request's arguments are not an object");

  Json::Value unknown(Json::objectValue);
  unknown["type"] = "bogus";
  client.Send(unknown);
  EXPECT_TRUE(client.ClosedByProgram()) << "a message of no known type ends the connection";
}

TEST_F(ChannelTest, StopFromASlotAnswersThenEnds) {
  Start();
  m_sink.on_call = [this](const std::string& slot) {
    if (slot == "exit") m_channel.Stop();
  };
  TestClient client(m_path);
  ASSERT_EQ(client.Hello()["type"].asString(), "welcome");
  EXPECT_EQ(client.Request(1, "exit")["code"].asInt(), 0);
  EXPECT_TRUE(client.ClosedByProgram());
  for (int i = 0; i < 100 && m_channel.IsRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(m_channel.IsRunning());
  struct stat st;
  for (int i = 0; i < 100 && stat(m_path.c_str(), &st) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(stat(m_path.c_str(), &st), 0) << "the endpoint is removed";
  // And it can serve again.
  Start();
  TestClient again(m_path);
  EXPECT_EQ(again.Hello()["type"].asString(), "welcome");
}

// A login client whose slots do nothing but startUp, which each test fills in.
class StartUpLogin : public ILoginClient {
 public:
  void OnLogOut() override {}
  void OnRefreshToken() override {}
  void OnReserved3() override {}
  void OnExit() override {}
  void OnReserved5(int, int) override {}
  void OnQueryNetProxy() override {}
  void OnShowLoginView() override {}
  void OnNotifyNetProxyChanged(ProxyType, const _STPROXYOPTION&) override {}
};

// A login client whose startUp slot is slow and then, as a login program's
// slot may, sends a notification through the process's channel.
class NotifyingLogin : public StartUpLogin {
 public:
  void OnStartUp() override {
    entered.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    notify_result = DerAdud::CirrolaIPC::CIpcClientProxy::GetSingletonPtr()->NotifyClientClosed(nullptr);
  }

  std::promise<void> entered;
  std::atomic<int> notify_result{1};
};

// The proxy is destroyed while a slot is still running on the reader thread
// and calls a notification: the channel is closed before the proxy's state
// goes, so the late notification answers -1 and the slot's request is still
// answered before the connection ends.
TEST(ClientProxyTest, DestroyedWhileASlotSendsANotification) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  setenv(kTokenVariable, kToken.c_str(), 1);
  setenv(kSocketVariable, std::to_string(pair[0]).c_str(), 1);
  NotifyingLogin login;
  auto* proxy = new DerAdud::CirrolaIPC::CIpcClientProxy;
  unsetenv(kTokenVariable);
  unsetenv(kSocketVariable);
  proxy->SetLoginClient(&login);
  ASSERT_EQ(proxy->Init(DerAdud::CirrolaIPC::IPC_PROTOCOL_LOGIN), 0);
  ASSERT_EQ(proxy->StartUpListen(), 0);

  TestClient client(pair[1]);
  ASSERT_EQ(client.Hello()["type"].asString(), "welcome");
  client.SendRequest(1, "startUp");
  ASSERT_EQ(login.entered.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  delete proxy;  // while the slot sleeps
  EXPECT_EQ(login.notify_result.load(), -1);
  EXPECT_EQ(DerAdud::CirrolaIPC::CIpcClientProxy::GetSingletonPtr(), nullptr);
  Json::Value reply;
  ASSERT_TRUE(client.Read(&reply));
  EXPECT_EQ(reply["type"].asString(), "reply");
  EXPECT_EQ(reply["code"].asInt(), 0);
  EXPECT_TRUE(client.ClosedByProgram());
}

// A login client whose startUp slot runs for a while and may unregister
// itself; it records whether the slot is still running.
class SlowLogin : public StartUpLogin {
 public:
  void OnStartUp() override {
    running = true;
    entered.set_value();
    if (unregister_itself) DerAdud::CirrolaIPC::CIpcClientProxy::GetSingletonPtr()->SetLoginClient(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    running = false;
  }

  bool unregister_itself = false;
  std::promise<void> entered;
  std::atomic<bool> running{false};
};

// Once SetLoginClient(nullptr) has returned, no slot of the old object runs
// any more, so the object may go: unregistering from another thread waits
// for a slot in flight; a slot that unregisters its own object does not
// wait for itself.
TEST(ClientProxyTest, UnregisteringWaitsForASlotInFlight) {
  for (bool from_the_slot : {false, true}) {
    SCOPED_TRACE(from_the_slot ? "unregistered by the slot" : "unregistered by another thread");
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    setenv(kTokenVariable, kToken.c_str(), 1);
    setenv(kSocketVariable, std::to_string(pair[0]).c_str(), 1);
    auto proxy = std::make_unique<DerAdud::CirrolaIPC::CIpcClientProxy>();
    unsetenv(kTokenVariable);
    unsetenv(kSocketVariable);
    auto login = std::make_unique<SlowLogin>();
    login->unregister_itself = from_the_slot;
    proxy->SetLoginClient(login.get());
    ASSERT_EQ(proxy->Init(DerAdud::CirrolaIPC::IPC_PROTOCOL_LOGIN), 0);
    ASSERT_EQ(proxy->StartUpListen(), 0);
    TestClient client(pair[1]);
    ASSERT_EQ(client.Hello()["type"].asString(), "welcome");
    client.SendRequest(1, "startUp");
    ASSERT_EQ(login->entered.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    if (!from_the_slot) {
      proxy->SetLoginClient(nullptr);
      EXPECT_FALSE(login->running.load()) << "the slot still runs after its object was unregistered";
    }
    Json::Value reply;
    ASSERT_TRUE(client.Read(&reply));
    EXPECT_EQ(reply["code"].asInt(), 0);
    EXPECT_EQ(client.Request(2, "startUp")["error"].asString(), "no login client is registered");
    login.reset();
    proxy.reset();
  }
}

// Notifications made while another thread runs UnInit either go out before
// the channel closes, are dropped with the queue, or answer -1: none may wait
// in the queue and reach the client of the next StartUpListen.
TEST(ClientProxyTest, NotificationsRacingUnInitDoNotReachTheNextClient) {
  const std::string dir = cirrola_testing::MakeTempFolder("duct-proxy-");
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  const std::string saved_runtime = runtime ? runtime : "";
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  setenv(kTokenVariable, kToken.c_str(), 1);
  auto proxy = std::make_unique<DerAdud::CirrolaIPC::CIpcClientProxy>();
  unsetenv(kTokenVariable);
  ASSERT_EQ(proxy->Init(DerAdud::CirrolaIPC::IPC_PROTOCOL_LOGIN), 0);
  const std::string path = dir + "/cirrola-duct/channel-4097.sock";

  int rounds = 0, stale = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_EQ(proxy->StartUpListen(), 0);
    std::atomic<bool> closed{false};
    std::vector<std::thread> posters;
    for (int i = 0; i < 8; ++i) {
      posters.emplace_back([&] {
        while (!closed.load()) proxy->VideoOpenUrl("before-close");
      });
    }
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    proxy->UnInit();
    closed = true;
    for (auto& t : posters) t.join();
    EXPECT_EQ(proxy->VideoOpenUrl("after-close"), -1);

    ASSERT_EQ(proxy->StartUpListen(), 0);
    {
      TestClient client(path);
      ASSERT_EQ(client.Hello()["type"].asString(), "welcome");
      Json::Value msg;
      if (client.Read(&msg, 20)) ++stale;
    }
    proxy->UnInit();
    ++rounds;
  }
  EXPECT_EQ(stale, 0) << "rounds in which a notification made before UnInit reached the next client, of "
                      << rounds;
  proxy.reset();
  if (saved_runtime.empty()) unsetenv("XDG_RUNTIME_DIR");
  else setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace duct
