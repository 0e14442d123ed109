// One HTTP exchange of the SDK, from submission to its one report.
// Thread ownership: built on the submitting thread, then owned by the worker.
#ifndef KLSSDK_JOB_H_
#define KLSSDK_JOB_H_

#include <curl/curl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "answer_body.h"
#include "klssdk/kls_callbacks.h"

namespace kls {

// The most an answer's body may bring.
constexpr size_t kMaxAnswerBytes = 64u << 20;

struct Job {
  enum Kind { kTransfer, kLogin, kPushRegister, kPushPoll, kConfig };

  explicit Job(Kind k) : kind(k) {}
  ~Job() {
    if (easy) curl_easy_cleanup(easy);  // the worker gives its handles back before this
    if (headers) curl_slist_free_all(headers);
  }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  // Transfers, logins and registrations are counted as pending until reported.
  bool counted() const { return kind == kTransfer || kind == kLogin || kind == kPushRegister; }

  Kind kind;
  int64_t id = 0;
  std::string path;          // "/kls/request?cmd=..." etc.
  std::string body;          // what is posted
  std::string content_type;  // of the body
  uint32_t timeout_ms = 0;
  std::string push_token;    // kPushRegister: the token registered
  uint64_t push_generation = 0;  // kPushPoll: the registration it polls for
  bool loop_owned = false;   // a transfer sent from the attached loop thread (set under the multi lock)

  std::shared_ptr<KlsTransferCallback> transfer;
  std::shared_ptr<KlsLoginCallback> login;
  std::shared_ptr<KlsPushCallback> push;

  // State of the running exchange (under the core's multi lock while it runs).
  CURL* easy = nullptr;  // from the kept handles while the exchange runs
  bool sending = false;  // went out; the status change is still to be reported
  curl_slist* headers = nullptr;
  bool via_proxy = false;
  bool too_large = false;
  // The answer's head decided how the exchange ends (a failure that needs no
  // body): the transfer was cut there, its body never read.
  bool decided_by_head = false;
  int64_t announced_length = -1;  // the answer's Content-Length; -1 when none (or chunked)
  bool chunked = false;
  AnswerBody answer{kMaxAnswerBytes};
  std::map<std::string, std::string> answer_headers;  // lower-case names
  char error_text[CURL_ERROR_SIZE] = {0};
};

}  // namespace kls

#endif  // KLSSDK_JOB_H_
