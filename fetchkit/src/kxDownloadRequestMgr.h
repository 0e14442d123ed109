// Process-wide routing table: progress, body bytes and the single result of
// each request reach the callbacks its sender registered, by request id,
// whatever transport thread reports them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "kxDownloadSingleton.h"

class kxDownloadRequestMgr : public kxDownloadSingleton<kxDownloadRequestMgr> {
 public:
  using ProgressCallback = std::function<void(uint64_t now, uint64_t total)>;
  using ResultCallback = std::function<void(int code, const std::string& text, std::string& body)>;
  // Receives the body as it arrives instead of collecting it; false when the
  // bytes could not be taken (the transfer should end).
  using StreamSink = std::function<bool(const char* data, size_t length)>;

  void add(uint32_t requestId, ProgressCallback progress, ResultCallback result, StreamSink sink = nullptr);

  // The sink of a request, for a transport that hands the body on itself as
  // it arrives (one lookup per request instead of one per chunk); null when
  // the sender collects the body.
  std::shared_ptr<StreamSink> sinkOf(uint32_t requestId);

  void progressCB(uint32_t requestId, uint64_t now, uint64_t total);
  void dataStreamCB(uint32_t requestId, const uint8_t* data, uint32_t length);
  // The whole body at once, without copying it (the engine's own transport).
  void dataMove(uint32_t requestId, std::string&& body);
  // Calls the result callback under the table's mutex, then forgets the request;
  // then, with the mutex released, runs what the callback left for afterResult.
  void resultCB(uint32_t requestId, int code, const std::string& text);
  // From a result callback: runs job on the same thread once resultCB has let
  // the table go (the job may then start requests of its own). Outside a
  // result callback the job runs at once.
  static void afterResult(std::function<void()> job);

  size_t pending();

 private:
  struct Entry {
    uint32_t id = 0;
    ProgressCallback progress;
    ResultCallback result;
    std::shared_ptr<StreamSink> sink;
    std::string body;
  };
  std::map<uint32_t, Entry> m_entries;
  std::mutex m_mutex;
};
