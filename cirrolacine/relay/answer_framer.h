// Finds where one HTTP/1.1 answer ends in the byte stream a source sends, so the
// relay knows when to wait for the player's next request. It only watches: the
// bytes themselves are relayed untouched. Handles answers framed by
// Content-Length (header names in any case), chunked answers, answers that end
// with the connection, answers without a body (HEAD, 204, 304) and interim 1xx
// heads. Owned by one session; used on the relay thread only.
#ifndef CIRROLACINE_RELAY_ANSWER_FRAMER_H_
#define CIRROLACINE_RELAY_ANSWER_FRAMER_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace flowpipe {

class answer_framer {
 public:
  // Longest answer head, and longest chunk-size or trailer line, accepted.
  static constexpr size_t kMaxHeadBytes = 65536;
  static constexpr size_t kMaxLineBytes = 8192;

  enum class result { need_more, complete, bad_answer };

  // Starts watching a new answer to a request with the given method.
  void reset(bool head_request);

  // Looks at the next `size` bytes from the source. `*used` is how many of them
  // belong to the answer (all of them unless the answer completes inside).
  result feed(const char* data, size_t size, size_t* used);

  // True when the answer runs until the source closes the connection; the end of
  // the stream then completes it.
  bool ends_with_close() const { return state_ == state::until_close; }

  // Facts of the answer head, once it was read.
  int status() const { return status_; }
  int64_t content_length() const { return content_length_; }
  bool chunked() const { return chunked_; }
  size_t head_length() const { return head_length_; }
  const std::string& error() const { return error_; }

 private:
  enum class state { head, length_body, chunk_size, chunk_data, chunk_data_end, trailer, until_close, done };

  bool parse_head();
  bool parse_chunk_size();
  result fail(const char* why);

  state state_ = state::head;
  bool head_request_ = false;
  std::string line_;  // head or line gathered so far
  int status_ = 0;
  int64_t content_length_ = -1;
  bool chunked_ = false;
  size_t head_length_ = 0;
  uint64_t remaining_ = 0;  // body or chunk bytes still to come
  std::string error_;
};

}  // namespace flowpipe

#endif  // CIRROLACINE_RELAY_ANSWER_FRAMER_H_
