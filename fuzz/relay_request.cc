// The relay's reading of what the player and the desktop client send: the
// local request target, the request head and its rewrite for the source, and
// the registered source URL. The first input byte picks the source URL's
// length; the rest is the request head the player sent.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "request_rewrite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader in(data, size);
  const std::string url = in.TakeText(in.Take<uint8_t>());
  const std::string stream = in.Rest();

  flowpipe::source_location source;
  std::string error;
  const bool have_source = flowpipe::parse_source_url(url, &source, &error);

  const size_t end = flowpipe::find_head_end(stream.data(), stream.size());
  if (end == 0) return 0;
  const std::string head = stream.substr(0, end);
  std::string method, target;
  if (!flowpipe::parse_request_line(head, &method, &target)) return 0;
  flowpipe::local_target local;
  flowpipe::parse_local_target(target, &local);
  flowpipe::rewritten_request out;
  const std::string path = have_source ? source.path : std::string("/");
  const std::string host = have_source ? source.host : std::string("example.invalid");
  const std::string cookie = flowpipe::fits_header_value(local.token) ? local.token : std::string();
  if (flowpipe::rewrite_request_head(head, path, host, cookie, &out)) {
    // A rewritten head is whole: it ends where its first empty line ends.
    if (flowpipe::find_head_end(out.head.data(), out.head.size()) != out.head.size()) __builtin_trap();
  }
  return 0;
}
