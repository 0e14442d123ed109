// The program's end of the channel: one reader thread that accepts
// connections (or serves the one handed down by the launcher), checks each
// peer's user, runs the token handshake, hands requests to the sink and
// writes queued notifications to the proved client.
//
// Handshake (frames as in frame.h, JSON objects):
//   program -> {"type":"hello","version":1,"kind":<kind>,"nonce":<hex>}
//   client  -> {"type":"hello","version":1,"nonce":<hex>,"proof":<client proof>}
//   program -> {"type":"welcome","proof":<program proof>}
//           or {"type":"refused","reason":<text>} and the connection ends
// Afterwards:
//   client  -> {"type":"request","id":<n>,"client":"login"|"video","slot":<name>,"args":{...}}
//   program -> {"type":"reply","id":<n>,"code":<int>} or {"type":"reply","id":<n>,"error":<text>}
//   program -> {"type":"notify","id":<n>,"name":<name>,"body":{...}}
//   client  -> {"type":"reply","id":<n>,"code":<int>}
// Proofs: proof.h. A frame that is not UTF-8 JSON, an empty or oversized
// frame, a connection that ends inside a frame or a message of an unknown
// type ends that connection with a log line; the program serves the next.
//
// At most one proved client is served; a newly proved one replaces it.
// Notifications wait in a queue until a proved client is there.
#pragma once

#include <json/value.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace duct {

class RequestSink {
 public:
  // Runs on the reader thread. True with *code once the slot has run;
  // false with *error when the request names no slot or its arguments are
  // wrong (nothing was called).
  virtual bool OnRequest(const std::string& client, const std::string& slot, const Json::Value& args, int* code,
                         std::string* error) = 0;

 protected:
  ~RequestSink() = default;
};

// Runs on the reader thread with the answered notification's name and the
// client's code.
using ReplyHandler = std::function<void(const std::string& name, int code)>;

class Channel {
 public:
  struct Options {
    int kind = 0;
    std::string token;
    // A connected socket handed down by the launcher (the channel closes
    // it), or -1 to listen at listen_path.
    int adopted_fd = -1;
    std::string listen_path;
    int handshake_timeout_ms = 10000;
  };

  explicit Channel(RequestSink* sink);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Starts serving on a new reader thread. False with *error when the
  // socket cannot be set up (adopted_fd is closed then too).
  bool Start(Options options, std::string* error);
  // Ends serving: the thread closes every connection and the listening
  // socket and removes its file. Joins the thread unless called on it.
  void Stop();
  // True while serving and not asked to stop.
  bool IsRunning() const { return m_running.load() && !m_stop.load(); }

  // Queues a notification; thread-safe. Sent when a proved client is
  // connected; on_reply (may be empty) runs when it answers.
  void Post(const std::string& name, Json::Value body, ReplyHandler on_reply);
  // Forgets queued notifications that have not been sent.
  void DropQueued();

 private:
  struct Outgoing {
    uint32_t id;
    std::string name;
    std::string frame;
    ReplyHandler on_reply;
  };
  class Loop;

  void Wake();

  RequestSink* m_sink;
  std::thread m_thread;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_stop{false};

  std::mutex m_mutex;  // guards the members below
  int m_wake_fd = -1;
  uint32_t m_next_id = 1;
  std::deque<Outgoing> m_outbox;
};

}  // namespace duct
