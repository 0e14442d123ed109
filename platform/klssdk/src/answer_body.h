// AnswerBody: the body of one answer as it comes in, up to a limit.
//
// A body whose length the head announced goes into one string of that size:
// no regrowth. A body whose size shows only as it comes (a chunked answer)
// grows in a string up to kInline bytes; beyond that it goes into blocks that
// are never moved or copied while it grows, joined into one string only when
// the whole body is taken (each block let go as soon as it is copied). The
// blocks are mapped memory that the kernel is asked to back with huge pages
// where it can: a body read to the limit costs a few dozen page faults
// instead of thousands. A body that would pass the limit lets go of
// everything at once.
//
// Thread ownership: the thread that runs its exchange.
#ifndef KLSSDK_ANSWER_BODY_H_
#define KLSSDK_ANSWER_BODY_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kls {

class AnswerBody {
 public:
  // Below this a body that did not announce its length stays in one string.
  static constexpr size_t kInline = 1u << 20;
  // The size of each block beyond kInline (a multiple of the huge page size).
  static constexpr size_t kBlock = 4u << 20;

  explicit AnswerBody(size_t limit) : limit_(limit) {}
  AnswerBody(const AnswerBody&) = delete;
  AnswerBody& operator=(const AnswerBody&) = delete;
  ~AnswerBody() { Clear(); }

  // The length the answer's head announced: room for it is taken at once
  // (none beyond the limit). Bytes that come beyond it are still kept.
  void Expect(int64_t length);
  // Keeps |n| more bytes; false, with everything kept let go, when the body
  // would pass the limit.
  bool Append(const char* bytes, size_t n);
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The whole body as one string; the body is empty afterwards.
  std::string Take();
  // Lets go of everything kept.
  void Clear();

 private:
  struct Block {
    char* data = nullptr;  // kBlock bytes
    bool mapped = false;   // mapped memory, else from new[]
  };
  // A new, empty block at the end of blocks_.
  void AddBlock();
  static void Free(Block* block);

  const size_t limit_;
  size_t size_ = 0;
  std::string text_;           // the first bytes (all of them for most bodies)
  std::vector<Block> blocks_;  // the rest, kBlock bytes each
  size_t last_used_ = 0;       // bytes used in the last block
};

}  // namespace kls

#endif  // KLSSDK_ANSWER_BODY_H_
