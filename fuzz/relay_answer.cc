// The relay's watch over a source's answer stream (answer_framer): where one
// answer ends. The first input byte says whether the request was a HEAD and
// how the stream is cut into reads; the rest is the stream.
#include <cstdint>
#include <string>

#include "answer_framer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool head = data[0] & 1;
  const size_t piece = 1 + (data[0] >> 1);  // 1 to 128 bytes a read
  ++data;
  --size;
  flowpipe::answer_framer framer;
  framer.reset(head);
  size_t off = 0;
  while (off < size) {
    const size_t n = size - off < piece ? size - off : piece;
    size_t used = 0;
    const auto r = framer.feed(reinterpret_cast<const char*>(data) + off, n, &used);
    if (used > n) __builtin_trap();
    if (r == flowpipe::answer_framer::result::bad_answer) return 0;
    if (r == flowpipe::answer_framer::result::complete) {
      if (used == 0) __builtin_trap();  // an answer has at least its head
      // The next answer on the same connection starts right after.
      off += used;
      framer.reset(head);
      continue;
    }
    if (used != n) __builtin_trap();
    off += n;
  }
  return 0;
}
