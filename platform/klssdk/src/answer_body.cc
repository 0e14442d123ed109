#include "answer_body.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace kls {
namespace {

constexpr size_t kHugePage = 2u << 20;
static_assert(AnswerBody::kBlock % kHugePage == 0, "blocks are whole huge pages");

// kBlock bytes of mapped memory on a huge-page boundary, with the kernel
// asked for huge pages (it may give small ones); null when none can be mapped.
char* MapBlock() {
  const size_t length = AnswerBody::kBlock + kHugePage;
  void* raw = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1);
  // Only the aligned block stays mapped.
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t end = aligned + AnswerBody::kBlock;
  if (start + length > end) munmap(reinterpret_cast<void*>(end), start + length - end);
  char* block = reinterpret_cast<char*>(aligned);
  madvise(block, AnswerBody::kBlock, MADV_HUGEPAGE);  // advice only: without it the block still serves
  return block;
}

}  // namespace

void AnswerBody::Expect(int64_t length) {
  if (length <= 0 || size_ != 0) return;
  text_.reserve(static_cast<size_t>(std::min<int64_t>(length, static_cast<int64_t>(limit_))));
}

bool AnswerBody::Append(const char* bytes, size_t n) {
  if (n > limit_ - size_) {
    Clear();
    return false;
  }
  if (blocks_.empty() && (text_.size() + n <= text_.capacity() || text_.size() + n <= kInline)) {
    text_.append(bytes, n);
    size_ += n;
    return true;
  }
  while (n > 0) {
    if (blocks_.empty() || last_used_ == kBlock) AddBlock();
    const size_t take = std::min(n, kBlock - last_used_);
    std::memcpy(blocks_.back().data + last_used_, bytes, take);
    last_used_ += take;
    size_ += take;
    bytes += take;
    n -= take;
  }
  return true;
}

std::string AnswerBody::Take() {
  if (blocks_.empty()) {
    std::string whole = std::move(text_);
    Clear();
    return whole;
  }
  std::string whole;
  whole.reserve(size_);
  whole.append(text_);
  std::string().swap(text_);
  // Each block goes as soon as it is copied: the body is never held twice.
  for (size_t i = 0; i < blocks_.size(); ++i) {
    whole.append(blocks_[i].data, i + 1 == blocks_.size() ? last_used_ : kBlock);
    Free(&blocks_[i]);
  }
  blocks_.clear();
  Clear();
  return whole;
}

void AnswerBody::Clear() {
  std::string().swap(text_);
  for (Block& b : blocks_) Free(&b);
  blocks_.clear();
  size_ = 0;
  last_used_ = 0;
}

void AnswerBody::AddBlock() {
  Block b;
  b.data = MapBlock();
  b.mapped = b.data != nullptr;
  // Without a mapping, memory as any string would have it (which throws when there is none).
  if (!b.mapped) b.data = new char[kBlock];
  blocks_.push_back(b);
  last_used_ = 0;
}

void AnswerBody::Free(Block* b) {
  if (!b->data) return;
  if (b->mapped) {
    munmap(b->data, kBlock);
  } else {
    delete[] b->data;
  }
  b->data = nullptr;
}

}  // namespace kls
