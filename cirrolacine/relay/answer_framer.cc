/*
 * Follows an answer with a state machine that gathers the head and the chunk lines byte by byte
 * and skips body bytes by count. Once line_ holds a whole head, parse_head() draws the status and
 * the framing headers from it, and feed() picks the next state from those. remaining_ counts down
 * the body or the current chunk. Everything is kept in members, so the bytes may be split anywhere
 * between calls of feed(); reset() must come before the next answer.
 */
#include "answer_framer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace flowpipe {
namespace {

// ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string trim(const std::string& text) {
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  size_t e = text.find_last_not_of(" \t");
  return text.substr(b, e - b + 1);
}

// Digits only: a sign, an empty text or a list fails and leaves *value alone. Eighteen digits stay
// below the int64_t limit of about 9.2e18, so v cannot overflow.
bool parse_decimal(const std::string& text, int64_t* value) {
  if (text.empty() || text.size() > 18) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

}  // namespace

// Assigning a fresh object puts every field back to its initializer, error_ included;
// head_request_ has to be set after that.
void answer_framer::reset(bool head_request) {
  *this = answer_framer();
  head_request_ = head_request;
}

answer_framer::result answer_framer::fail(const char* why) {
  error_ = why;
  return result::bad_answer;
}

bool answer_framer::parse_head() {
  // line_ holds the head, ending with "\r\n\r\n".
  size_t eol = line_.find("\r\n");
  std::string status_line = line_.substr(0, eol);
  // "HTTP/1.1 200" is the shortest form that passes: the minor version at 7, a space at 8, the
  // code at 9 to 11.
  if (status_line.compare(0, 7, "HTTP/1.") != 0 || status_line.size() < 12 || status_line[8] != ' ') {
    error_ = "answer has no HTTP/1.x status line";
    return false;
  }
  status_ = 0;
  for (size_t i = 9; i < 12; ++i) {
    char c = status_line[i];
    if (c < '0' || c > '9') {
      error_ = "answer has a bad status code";
      return false;
    }
    status_ = status_ * 10 + (c - '0');
  }
  // An interim head may have set these, so each head starts over.
  content_length_ = -1;
  chunked_ = false;
  size_t pos = eol + 2;
  // Stops at the empty line that ends the head. "HTTP/1.1 200 OK" with its two line ends has 19
  // bytes: pos starts at 17, which is 19 - 2, and no header is read.
  while (pos < line_.size() - 2) {
    size_t end = line_.find("\r\n", pos);
    std::string header = line_.substr(pos, end - pos);
    pos = end + 2;
    size_t colon = header.find(':');
    if (colon == std::string::npos) continue;
    std::string name = lower(trim(header.substr(0, colon)));
    std::string value = trim(header.substr(colon + 1));
    if (name == "content-length") {
      int64_t length = 0;
      // A repeated Content-Length is accepted only with the same value.
      if (!parse_decimal(value, &length) || (content_length_ >= 0 && content_length_ != length)) {
        error_ = "answer has a bad Content-Length";
        return false;
      }
      content_length_ = length;
    } else if (name == "transfer-encoding") {
      // The last coding decides whether the answer is chunked.
      std::string codings = lower(value);
      size_t comma = codings.rfind(',');
      std::string last = trim(comma == std::string::npos ? codings : codings.substr(comma + 1));
      chunked_ = last == "chunked";
    }
  }
  return true;
}

bool answer_framer::parse_chunk_size() {
  // line_ holds one chunk-size line without its "\r\n".
  std::string text = line_;
  size_t semi = text.find(';');
  if (semi != std::string::npos) text.resize(semi);
  text = trim(text);
  // Fifteen hex digits are 60 bits, so size cannot overflow. "1A;x=y" is cut to "1A" and gives 26.
  if (text.empty() || text.size() > 15) return false;
  uint64_t size = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    size = size * 16 + static_cast<uint64_t>(digit);
  }
  remaining_ = size;
  return true;
}

// *used is written only with complete and need_more, not with bad_answer.
answer_framer::result answer_framer::feed(const char* data, size_t size, size_t* used) {
  size_t i = 0;
  while (i < size) {
    switch (state_) {
      case state::head: {
        line_.push_back(data[i++]);
        // Counts the current head alone, as line_ is emptied after an interim one.
        head_length_ = line_.size();
        if (line_.size() > kMaxHeadBytes) return fail("answer head too long");
        if (line_.size() < 4 || line_.compare(line_.size() - 4, 4, "\r\n\r\n") != 0) break;
        if (!parse_head()) return result::bad_answer;
        line_.clear();
        if (status_ >= 100 && status_ < 200) {
          break;  // an interim head; the real one follows
        }
        // The order matters: an answer without a body ends here whatever its headers say, and
        // chunked wins over a Content-Length.
        if (head_request_ || status_ == 204 || status_ == 304) {
          state_ = state::done;
        } else if (chunked_) {
          state_ = state::chunk_size;
        } else if (content_length_ >= 0) {
          remaining_ = static_cast<uint64_t>(content_length_);
          // A length of 0 is done at once; in length_body it would take one more byte to notice
          // the end.
          state_ = remaining_ ? state::length_body : state::done;
        } else {
          state_ = state::until_close;
        }
        break;
      }
      case state::length_body:
      case state::chunk_data: {
        // The minimum is taken in 64 bits, so a large remaining_ is not cut before the comparison.
        size_t take = static_cast<size_t>(std::min<uint64_t>(remaining_, size - i));
        i += take;
        remaining_ -= take;
        if (remaining_ == 0) {
          state_ = state_ == state::length_body ? state::done : state::chunk_data_end;
          line_.clear();
        }
        break;
      }
      case state::chunk_size:
      case state::chunk_data_end:
      case state::trailer: {
        line_.push_back(data[i++]);
        // The limit counts the "\r\n" too, as it is tested before the line end is removed.
        if (line_.size() > kMaxLineBytes) return fail("chunk line too long");
        if (line_.size() < 2 || line_.compare(line_.size() - 2, 2, "\r\n") != 0) break;
        line_.resize(line_.size() - 2);
        if (state_ == state::chunk_data_end) {
          if (!line_.empty()) return fail("chunk data not followed by a line end");
          state_ = state::chunk_size;
        } else if (state_ == state::chunk_size) {
          if (!parse_chunk_size()) return fail("bad chunk size");
          // A chunk of size 0 is the last one; only trailer lines follow it.
          state_ = remaining_ ? state::chunk_data : state::trailer;
        } else if (line_.empty()) {
          state_ = state::done;  // the empty line after the trailer fields
        }
        line_.clear();
        break;
      }
      case state::until_close:
        i = size;
        break;
      case state::done:
        break;
    }
    // Bytes after the end stay with the caller: with 10 body bytes to come and 15 given, *used is
    // 10.
    if (state_ == state::done) {
      *used = i;
      return result::complete;
    }
  }
  *used = size;
  return state_ == state::done ? result::complete : result::need_more;
}

}  // namespace flowpipe
