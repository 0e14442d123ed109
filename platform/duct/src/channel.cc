/*
 * Serves one proved client at a time over stream sockets, from a reader thread that polls the
 * listener, the connections and a wake descriptor. A new connection passes a user check, gets a
 * hello with a fresh nonce and has to answer with a token proof; after that its frames are
 * requests for the sink or replies to notifications. Other threads reach the loop through the
 * mutex-guarded outbox, the wake descriptor and the stop flag. Connections belong to the reader
 * thread: they are marked closed while a turn runs and removed at its end.
 */
#include "channel.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "bedrock/json_field.h"
#include "endpoint.h"
#include "frame.h"
#include "line_throttle.h"
#include "log.h"
#include "messages.h"
#include "proof.h"

namespace duct {
namespace {

using Clock = std::chrono::steady_clock;

// Peers that have connected but not yet proved themselves. When one more
// connects, the oldest of them is closed.
constexpr size_t kMaxPendingPeers = 8;
// Log lines about unproved connections that were refused or dropped: any
// local process can cause as many as it likes, so at most one a second is
// written, with the count of those held back.
constexpr std::chrono::seconds kUnprovedLineInterval(1);
// Bytes waiting for a client that does not read.
constexpr size_t kMaxUnsentBytes = 16u << 20;
// Notifications kept while no client is connected.
constexpr size_t kMaxQueued = 1024;

// One socket with its handshake state. Destroying it does not close fd, so a Connection has to go
// through Close before it is discarded.
struct Connection {
  int fd = -1;
  PeerIdentity peer;
  FrameReader reader{kHandshakeFrameLimit};
  std::string out;
  // Bytes of out already sent; out.size() - out_offset are still waiting.
  size_t out_offset = 0;
  bool proved = false;
  bool adopted = false;
  bool closed = false;
  bool end_logged = false;  // the line saying why an unproved peer goes is written
  std::string program_nonce;
  Clock::time_point deadline;
};

std::string Describe(const Connection& c) {
  return (c.adopted ? "launcher connection (process " : "peer process ") + std::to_string(c.peer.pid) +
         (c.adopted ? ")" : "");
}

}  // namespace

// Everything the reader thread owns.
class Channel::Loop {
 public:
  Loop(Channel* owner, Options options, int listen_fd, int wake_fd)
      : m_owner(owner), m_options(std::move(options)), m_listen_fd(listen_fd), m_wake_fd(wake_fd) {}

  // OPENSSL_cleanse is used because a plain memset just before destruction may be optimised away.
  ~Loop() { OPENSSL_cleanse(&m_options.token[0], m_options.token.size()); }

  void Run() {
    // A handed-down socket enters through Admit like an accepted one, so it too must pass the user
    // check and prove the token. Its number is then cleared, as Admit has either closed it or
    // given it to a Connection.
    if (m_options.adopted_fd >= 0) {
      Admit(m_options.adopted_fd, /*adopted=*/true);
      m_options.adopted_fd = -1;
    }
    while (!m_owner->m_stop.load()) {
      std::vector<pollfd> fds;
      fds.push_back({m_wake_fd, POLLIN, 0});
      if (m_listen_fd >= 0) fds.push_back({m_listen_fd, POLLIN, 0});
      // Index of the first connection in fds: 2 with a listener (wake, listener, connections), 1
      // without.
      size_t first_conn = fds.size();
      for (auto& c : m_conns) {
        short events = POLLIN;
        if (c->out.size() > c->out_offset) events |= POLLOUT;
        fds.push_back({c->fd, events, 0});
      }
      int timeout = NextTimeout();
      int n = poll(fds.data(), fds.size(), timeout);
      if (n < 0) {
        if (errno == EINTR) continue;
        LogWarning("Channel::Loop", "poll failed: %s; the channel stops", std::strerror(errno));
        break;
      }
      if (fds[0].revents) DrainWake();
      if (m_owner->m_stop.load()) break;
      if (m_listen_fd >= 0 && fds[1].revents) AcceptAll();
      // Connections admitted above are polled next time round.
      size_t count = fds.size() - first_conn;
      // fds[first_conn + i] belongs to m_conns[i] because nothing is erased from m_conns before
      // Reap. Accepting a peer or handling an earlier entry may have closed this one, hence the
      // check of c.closed.
      for (size_t i = 0; i < count && i < m_conns.size(); ++i) {
        Connection& c = *m_conns[i];
        short re = fds[first_conn + i].revents;
        if (c.closed || !re) continue;
        // A hang-up goes to ReadFrom too: recv hands over what still lies in the socket before it
        // reports the end, so a last frame is not lost.
        if (re & (POLLIN | POLLHUP | POLLERR)) ReadFrom(c);
        if (!c.closed && (re & POLLOUT)) Flush(c);
        if (m_owner->m_stop.load()) break;
      }
      // The order matters. Expiry comes before the count line, so that lines it holds back are
      // counted. The outbox follows the reading, so that a client proved in this turn gets what
      // was queued earlier, whose wake may be long drained. Reap comes last because the steps
      // above rely on the entries staying in place.
      ExpireHandshakes();
      WriteHeldBackCount();
      MoveQueuedToClient();
      Reap();
    }
    Shutdown();
  }

 private:
  int NextTimeout() const {
    // -1 lets poll wait without limit; the nearest handshake deadline or due count line shortens
    // that.
    int timeout = -1;
    auto now = Clock::now();
    for (auto& c : m_conns) {
      if (c->proved || c->closed) continue;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c->deadline - now).count();
      // The cast drops the fraction, so 1 ms is added: with 249.6 ms left, 249 becomes 250, and
      // poll does not return just short of the deadline and spin. A deadline already past gives 0.
      int ms = left < 0 ? 0 : static_cast<int>(left) + 1;
      if (timeout < 0 || ms < timeout) timeout = ms;
    }
    auto due = m_unproved_lines.CountLineDue();
    if (due != LineThrottle::Clock::time_point::max()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
      int ms = left < 0 ? 0 : static_cast<int>(left) + 1;
      if (timeout < 0 || ms < timeout) timeout = ms;
    }
    return timeout;
  }

  // The line saying why an unproved connection was refused or dropped.
  void LogUnproved(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    uint64_t held_back = 0;
    if (!m_unproved_lines.Allow(Clock::now(), &held_back)) return;
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    WriteUnprovedLine(text, held_back);
  }

  // The line saying why a connection ends: for an unproved one as above,
  // for the proved client always.
  void LogEnd(Connection& c, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    uint64_t held_back = 0;
    // The throttle is not asked about a proved client, so its lines use up none of the allowance
    // for unproved peers.
    bool write = c.proved || m_unproved_lines.Allow(Clock::now(), &held_back);
    // Set even when the line is held back, so that a failing write in Refuse is not logged or
    // counted a second time.
    c.end_logged = true;
    if (!write) return;
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    if (c.proved) LogWarning("Channel::Loop", "%s", text.c_str());
    else WriteUnprovedLine(text, held_back);
  }

  void WriteUnprovedLine(const std::string& text, uint64_t held_back) {
    if (held_back == 0) {
      LogWarning("Channel::Loop", "%s", text.c_str());
    } else {
      LogWarning("Channel::Loop", "%s (and %llu more unproved connections refused or dropped since the last line)",
                 text.c_str(), static_cast<unsigned long long>(held_back));
    }
  }

  // The count of the lines about unproved connections held back, once a
  // second has passed since the last line (at the end, at once).
  void WriteHeldBackCount() {
    uint64_t held_back = 0;
    bool due = m_shutting_down ? m_unproved_lines.TakeRest(&held_back)
                               : m_unproved_lines.TakeCountLine(Clock::now(), &held_back);
    if (!due) return;
    LogWarning("Channel::Loop", "%llu more unproved connections refused or dropped since the last line",
               static_cast<unsigned long long>(held_back));
  }

  void DrainWake() {
    uint64_t value;
    // One read resets the eventfd to 0 however many wakes have added up; the next fails with
    // EAGAIN and ends the loop.
    while (read(m_wake_fd, &value, sizeof value) > 0) {
    }
  }

  void AcceptAll() {
    for (;;) {
      // Non-blocking because ReadFrom and Flush repeat their calls until EAGAIN; a call that
      // blocked would hold up the whole channel.
      int fd = accept4(m_listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED) {
          LogWarning("Channel::Loop", "accept failed: %s", std::strerror(errno));
        }
        return;
      }
      Admit(fd, /*adopted=*/false);
    }
  }

  // A new connection: the peer's user first, then the program's hello.
  void Admit(int fd, bool adopted) {
    // Held by pointer so that its address stays the same while m_conns grows; m_client and the
    // references passed around depend on that.
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->adopted = adopted;
    std::string error;
    if (!CheckPeerUser(fd, &c->peer, &error)) {
      LogUnproved("refused a %s: %s", adopted ? "handed-down connection" : "connection", error.c_str());
      close(fd);
      return;
    }
    // Peers that stay silent must not lock the real client out: the oldest
    // unproved peer makes room for the new one.
    size_t pending = 0;
    Connection* oldest = nullptr;
    for (auto& other : m_conns) {
      if (other->proved || other->closed) continue;
      if (!oldest) oldest = other.get();
      ++pending;
    }
    // m_conns is in arrival order, so the first unproved entry is the oldest. With 8 pending, that
    // one is closed and the newcomer brings the count back to 8.
    if (pending >= kMaxPendingPeers) Refuse(*oldest, "too many peers in their handshake; the oldest is closed");
    // Made anew for each connection and included in the proof, which ties the client's answer to
    // this handshake.
    c->program_nonce = NewNonce();
    c->deadline = Clock::now() + std::chrono::milliseconds(m_options.handshake_timeout_ms);
    Json::Value hello(Json::objectValue);
    hello["type"] = "hello";
    hello["version"] = 1;
    hello["kind"] = m_options.kind;
    hello["nonce"] = c->program_nonce;
    m_conns.push_back(std::move(c));
    Send(*m_conns.back(), hello);
  }

  // Reads until the socket is empty and passes each piece through TakeFrames. It leaves at EAGAIN,
  // at the end of the stream, on an error, or when TakeFrames says to stop.
  void ReadFrom(Connection& c) {
    char buf[65536];
    for (;;) {
      ssize_t n = recv(c.fd, buf, sizeof buf, 0);
      if (n > 0) {
        c.reader.Append(buf, static_cast<size_t>(n));
        if (!TakeFrames(c)) return;
        continue;
      }
      if (n == 0) {
        // An end inside a frame means lost data and is reported as such even for the proved
        // client. Between frames it is an ordinary goodbye from a proved client and an unfinished
        // handshake from another peer.
        if (c.reader.InFrame()) {
          LogEnd(c, "%s closed the connection in the middle of a frame (%s arrived); dropped", Describe(c).c_str(),
                 c.reader.DescribePartial().c_str());
        } else if (c.proved) {
          LogInfo("Channel::Loop", "the desktop client closed the connection");
        } else {
          LogEnd(c, "%s closed the connection before finishing the handshake", Describe(c).c_str());
        }
        Close(c);
        return;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      LogEnd(c, "reading from %s failed: %s; dropped", Describe(c).c_str(), std::strerror(errno));
      Close(c);
      return;
    }
  }

  // False once the connection has been closed.
  bool TakeFrames(Connection& c) {
    std::string payload, error;
    for (;;) {
      switch (c.reader.Next(&payload, &error)) {
        case FrameReader::Status::kNeedMore:
          return true;
        case FrameReader::Status::kError:
          LogEnd(c, "%s sent a bad frame: %s; connection dropped", Describe(c).c_str(), error.c_str());
          Close(c);
          return false;
        case FrameReader::Status::kFrame:
          HandleFrame(c, payload);
          OPENSSL_cleanse(&payload[0], payload.size());
          // Also left when a slot has stopped the channel: frames buffered behind that request are
          // not handled.
          if (c.closed || m_owner->m_stop.load()) return false;
          break;
      }
    }
  }

  void Drop(Connection& c, const std::string& why) {
    LogEnd(c, "%s: %s; connection dropped", Describe(c).c_str(), why.c_str());
    Close(c);
  }

  void HandleFrame(Connection& c, const std::string& payload) {
    if (!IsValidUtf8(payload)) {
      Drop(c, "frame of " + std::to_string(payload.size()) + " bytes is not UTF-8 text");
      return;
    }
    Json::Value msg;
    std::string error;
    if (!ParseObject(payload, &msg, &error)) {
      Drop(c, "malformed JSON frame of " + std::to_string(payload.size()) + " bytes (" + error + ")");
      return;
    }
    std::string kind;
    kx::json::Fields(msg).Read("type", &kind);  // of another type: no kind, refused below
    // Until the proof has succeeded, whatever arrives is judged as a hello, so no request reaches
    // the sink. A second hello from a proved client falls to the last branch and costs it the
    // connection.
    if (!c.proved) {
      HandleHello(c, kind, msg);
    } else if (kind == "request") {
      HandleRequest(c, msg);
    } else if (kind == "reply") {
      HandleReply(c, msg);
    } else {
      Drop(c, "unexpected message type" + (kind.empty() ? std::string() : " " + PeerName(kind)));
    }
  }

  // Only for peers that have not proved themselves.
  void Refuse(Connection& c, const std::string& reason) {
    LogEnd(c, "refused %s: %s", Describe(c).c_str(), reason.c_str());
    Json::Value refused(Json::objectValue);
    refused["type"] = "refused";
    refused["reason"] = reason;
    // Send may itself close the connection on a write error; the Close after it then returns at
    // once.
    Send(c, refused);
    Close(c);
  }

  void HandleHello(Connection& c, const std::string& kind, const Json::Value& msg) {
    if (kind != "hello") {
      Refuse(c, "the first message was not the client's hello");
      return;
    }
    kx::json::Fields hello(msg);
    int32_t version = 0;
    if (!hello.Read("version", &version) || version != 1) {
      Refuse(c, "unsupported protocol version");
      return;
    }
    std::string client_nonce, proof;
    if (!hello.Read("nonce", &client_nonce) || !IsHexDigest(client_nonce)) {
      Refuse(c, "the hello carries no valid nonce");
      return;
    }
    if (!hello.Read("proof", &proof)) {
      Refuse(c, "the hello carries no token proof");
      return;
    }
    // Both proofs are made from the token, the channel kind and the two nonces; the role tells the
    // client's from the program's.
    if (!CheckProof(m_options.token, ProofRole::kClient, m_options.kind, c.program_nonce, client_nonce, proof)) {
      Refuse(c, "wrong token proof");
      return;
    }
    Json::Value welcome(Json::objectValue);
    welcome["type"] = "welcome";
    welcome["proof"] = MakeProof(m_options.token, ProofRole::kProgram, m_options.kind, c.program_nonce, client_nonce);
    c.proved = true;
    c.reader.SetLimit(kFrameLimit);
    // The old client is closed while m_client still points to it, because that is what makes Close
    // clear m_waiting. With m_client changed first, the new client could answer notifications sent
    // to the old one.
    if (m_client && m_client != &c) {
      LogWarning("Channel::Loop", "a newly proved client replaces the previous connection");
      Close(*m_client);
    }
    m_client = &c;
    LogInfo("Channel::Loop", "%s proved the token; serving it", Describe(c).c_str());
    // Written before MoveQueuedToClient runs for this client, so the welcome goes ahead of the
    // queued notifications.
    Send(c, welcome);
  }

  void HandleRequest(Connection& c, const Json::Value& msg) {
    kx::json::Fields request(msg);
    uint32_t id = 0;
    if (!request.Read("id", &id)) {
      Drop(c, "request without a usable id");
      return;
    }
    std::string client, slot;
    kx::json::Object args;
    const Json::Value* args_member = kx::json::Find(msg, "args");
    // Missing or null arguments count as an empty object. Arguments of another type get an error
    // reply, and the connection stays.
    const bool no_args = !args_member || args_member->isNull();
    Json::Value reply(Json::objectValue);
    reply["type"] = "reply";
    reply["id"] = id;
    std::string error;
    int code = 0;
    bool done = false;
    if (!request.Read("client", &client) || !request.Read("slot", &slot)) {
      error = "the request names no client and slot";
    } else if (!no_args && !kx::json::As(*args_member, &args)) {
      error = "the request's arguments are not an object";
    } else {
      const Json::Value empty(Json::objectValue);
      // The slot runs here on the reader thread, so the channel stands still until it returns. An
      // exception that left the thread function would end the process, so it becomes an error
      // reply.
      try {
        done = m_owner->m_sink->OnRequest(client, slot, no_args ? empty : *args.value, &code, &error);
      } catch (const std::exception& e) {
        error = std::string("the slot failed: ") + e.what();
      } catch (...) {
        error = "the slot failed";
      }
    }
    if (done) {
      reply["code"] = code;
    } else {
      LogWarning("Channel::Loop", "request %u not served: %s", id, error.c_str());
      reply["error"] = error;
    }
    // A slot may have called Stop. The loop shuts down after this handler returns, so the reply is
    // still given a write.
    if (!c.closed) Send(c, reply);
  }

  void HandleReply(Connection& c, const Json::Value& msg) {
    kx::json::Fields answer(msg);
    uint32_t id = 0;
    int32_t code = 0;
    // A missing or null code leaves 0; a code that cannot be read as an integer drops the
    // connection.
    const Json::Value* code_member = kx::json::Find(msg, "code");
    if (!answer.Read("id", &id) ||
        !(!code_member || code_member->isNull() || kx::json::As(*code_member, &code))) {
      Drop(c, "answer without a usable id or code");
      return;
    }
    auto it = m_waiting.find(id);
    if (it == m_waiting.end()) {
      LogWarning("Channel::Loop", "answer to unknown notification %u ignored", id);
      return;
    }
    // Taken out of the map before the completion runs, so a second answer with the same id is
    // reported as unknown.
    Waiting w = std::move(it->second);
    m_waiting.erase(it);
    if (!w.on_reply) return;
    try {
      w.on_reply(w.name, code);
    } catch (...) {
      LogWarning("Channel::Loop", "the completion of \"%s\" failed", w.name.c_str());
    }
  }

  void Send(Connection& c, const Json::Value& msg) { Queue(c, EncodeFrame(WriteJson(msg))); }

  void Queue(Connection& c, std::string frame) {
    if (c.closed) return;
    // Counts what is unsent plus the new frame: with 20 MiB in out and 12 MiB of it sent, 8 MiB
    // wait, and a frame of up to 8 MiB still fits.
    if (c.out.size() - c.out_offset + frame.size() > kMaxUnsentBytes) {
      Drop(c, "the client does not read what is sent to it");
      return;
    }
    if (c.out_offset == c.out.size()) {
      c.out.clear();
      c.out_offset = 0;
    }
    c.out += frame;
    // Frames can carry login tickets, so this copy is wiped once out holds the bytes.
    OPENSSL_cleanse(&frame[0], frame.size());
    Flush(c);
  }

  void Flush(Connection& c) {
    while (!c.closed && c.out_offset < c.out.size()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE,
      // which by default would end the process.
      ssize_t n = send(c.fd, c.out.data() + c.out_offset, c.out.size() - c.out_offset, MSG_NOSIGNAL);
      if (n > 0) {
        c.out_offset += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // The rest stays in out; Run sees it, polls this connection for POLLOUT and comes back here.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (c.proved) {
        LogWarning("Channel::Loop", "writing to the desktop client failed: %s; dropped", std::strerror(errno));
      } else if (!c.end_logged) {
        LogEnd(c, "writing to %s failed: %s; dropped", Describe(c).c_str(), std::strerror(errno));
      }
      Close(c);
      return;
    }
    if (c.out_offset == c.out.size()) {
      OPENSSL_cleanse(&c.out[0], c.out.size());
      c.out.clear();
      c.out_offset = 0;
    }
  }

  void ExpireHandshakes() {
    auto now = Clock::now();
    for (auto& c : m_conns) {
      if (!c->proved && !c->closed && now >= c->deadline) {
        Refuse(*c, "no handshake within " + std::to_string(m_options.handshake_timeout_ms) + " ms");
      }
    }
  }

  void MoveQueuedToClient() {
    if (!m_client) return;
    std::deque<Outgoing> items;
    {
      std::lock_guard<std::mutex> lock(m_owner->m_mutex);
      // Taken in one swap, so that Post does not wait for the lock while frames are written.
      items.swap(m_owner->m_outbox);
    }
    size_t sent = 0;
    for (; sent < items.size() && m_client; ++sent) {
      Outgoing& item = items[sent];
      // Registered before the write: if writing closes the connection, Close clears this entry
      // with the others. Items without a completion are entered too, so that their answers are
      // recognised.
      m_waiting[item.id] = Waiting{item.name, std::move(item.on_reply)};
      Queue(*m_client, std::move(item.frame));
    }
    if (sent < items.size()) {
      // The client went away while being written to: the rest waits for
      // the next one, in its order.
      std::lock_guard<std::mutex> lock(m_owner->m_mutex);
      // Pushed to the front from the last to the first, ahead of anything posted meanwhile. With 5
      // items and the client lost at index 1, sent is 2 and items 4, 3, 2 go back, leaving 2 in
      // front. Item 1 is not sent again.
      for (size_t i = items.size(); i-- > sent;) m_owner->m_outbox.push_front(std::move(items[i]));
    }
  }

  // Releases the socket but leaves the object in m_conns for Reap, because callers further up
  // still use their reference. A second call does nothing.
  void Close(Connection& c) {
    if (c.closed) return;
    c.closed = true;
    close(c.fd);
    c.fd = -1;
    if (m_client == &c) {
      m_client = nullptr;
      if (!m_waiting.empty()) {
        if (!m_shutting_down) {
          LogWarning("Channel::Loop", "%zu notification(s) stay unanswered: the client is gone", m_waiting.size());
        }
        // The completions are discarded without being called.
        m_waiting.clear();
      }
      // Without a listener the handed-down socket was the one way in. Shutdown has closed the
      // listener by this point too, so its flag is checked as well.
      if (m_listen_fd < 0 && !m_shutting_down) {
        LogWarning("Channel::Loop",
                   "the launcher's connection has ended; no other client can reach this channel");
      }
    }
    if (!c.out.empty()) OPENSSL_cleanse(&c.out[0], c.out.size());
  }

  void Reap() {
    for (auto it = m_conns.begin(); it != m_conns.end();) {
      if ((*it)->closed) it = m_conns.erase(it);
      else ++it;
    }
  }

  void Shutdown() {
    // Set before the closes below: it silences the warnings in Close and makes WriteHeldBackCount
    // write at once.
    m_shutting_down = true;
    // The endpoint goes first: a client that sees its connection end must
    // not find the endpoint still there and connect again.
    if (m_listen_fd >= 0) {
      close(m_listen_fd);
      unlink(m_options.listen_path.c_str());
      m_listen_fd = -1;
    }
    for (auto& c : m_conns) Close(*c);
    m_conns.clear();
    WriteHeldBackCount();
  }

  struct Waiting {
    std::string name;
    ReplyHandler on_reply;
  };

  Channel* m_owner;
  Options m_options;
  int m_listen_fd;
  int m_wake_fd;
  std::vector<std::unique_ptr<Connection>> m_conns;
  Connection* m_client = nullptr;  // the proved client, one of m_conns
  LineThrottle m_unproved_lines{kUnprovedLineInterval};
  bool m_shutting_down = false;
  // Notifications handed to the current client, by id, until it answers or goes. Used on the
  // reader thread, hence without a lock.
  std::map<uint32_t, Waiting> m_waiting;
};

Channel::Channel(RequestSink* sink) : m_sink(sink) {}

Channel::~Channel() {
  Stop();
  if (m_thread.joinable()) m_thread.detach();
}

// Takes over options.adopted_fd: a failing return closes it, and on success it passes to the loop.
// A listener is opened when no socket was handed down.
bool Channel::Start(Options options, std::string* error) {
  if (m_running.load() && !m_stop.load()) {
    *error = "the channel is already serving";
    if (options.adopted_fd >= 0) close(options.adopted_fd);
    return false;
  }
  // The thread of an earlier run may have ended and still be joinable, and assigning to a joinable
  // std::thread terminates the process. The reader thread cannot join itself, so a restart from a
  // slot is refused.
  if (m_thread.joinable()) {
    if (m_thread.get_id() == std::this_thread::get_id()) {
      *error = "the channel cannot restart from its own thread";
      if (options.adopted_fd >= 0) close(options.adopted_fd);
      return false;
    }
    m_thread.join();
  }
  int listen_fd = -1;
  if (options.adopted_fd < 0) {
    listen_fd = ListenAt(options.listen_path, error);
    if (listen_fd < 0) return false;
  }
  int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) {
    *error = std::string("eventfd: ") + std::strerror(errno);
    if (listen_fd >= 0) {
      close(listen_fd);
      unlink(options.listen_path.c_str());
    }
    if (options.adopted_fd >= 0) close(options.adopted_fd);
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wake_fd = wake_fd;
  }
  // Stop leaves the flag set, so it is reset before the thread starts; otherwise Run would skip
  // its loop and shut down at once.
  m_stop = false;
  m_running = true;
  auto loop = std::make_shared<Loop>(this, std::move(options), listen_fd, wake_fd);
  m_thread = std::thread([this, loop] {
    pthread_setname_np(pthread_self(), "duct-reader");
    loop->Run();
    {
      // Closed under the mutex that Wake holds while writing, so Wake cannot write to a descriptor
      // number that is closed or already reused.
      std::lock_guard<std::mutex> lock(m_mutex);
      close(m_wake_fd);
      m_wake_fd = -1;
    }
    m_running = false;
  });
  return true;
}

void Channel::Stop() {
  // Set before the wake, so that the loop finds the flag when poll returns.
  m_stop = true;
  Wake();
  // When called from a slot or a completion, Stop returns without joining, and the loop ends once
  // that handler is back.
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

void Channel::Wake() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_wake_fd >= 0) {
    uint64_t one = 1;
    // If the eventfd's counter is too full to add to, it is readable already and poll returns
    // anyway, so the result is not needed.
    ssize_t n = write(m_wake_fd, &one, sizeof one);
    (void)n;
  }
}

void Channel::Post(const std::string& name, Json::Value body, ReplyHandler on_reply) {
  {
    // The id is given out and the frame queued under one lock, so notifications leave in the order
    // of their ids. This works without a running thread too; the frame then waits in the outbox.
    std::lock_guard<std::mutex> lock(m_mutex);
    Json::Value msg(Json::objectValue);
    msg["type"] = "notify";
    msg["id"] = m_next_id;
    msg["name"] = name;
    msg["body"] = std::move(body);
    std::string frame = EncodeFrame(WriteJson(msg));
    // At 1024 entries the oldest makes room for the new one, and its completion is discarded
    // uncalled.
    if (m_outbox.size() >= kMaxQueued) {
      LogWarning("Channel::Post", "no client for %zu notifications; the oldest (\"%s\") is dropped", m_outbox.size(),
                 m_outbox.front().name.c_str());
      OPENSSL_cleanse(&m_outbox.front().frame[0], m_outbox.front().frame.size());
      m_outbox.pop_front();
    }
    m_outbox.push_back(Outgoing{m_next_id, name, std::move(frame), std::move(on_reply)});
    // After 4294967295 the counter wraps to 0, which is skipped, so the next id is 1.
    if (++m_next_id == 0) m_next_id = 1;
  }
  // Called after the lock is released, because Wake locks the same non-recursive mutex.
  Wake();
}

// Discards what still waits in the outbox, with its completions uncalled; notifications already
// handed to the client are not touched.
void Channel::DropQueued() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto& item : m_outbox) OPENSSL_cleanse(&item.frame[0], item.frame.size());
  m_outbox.clear();
}

}  // namespace duct
