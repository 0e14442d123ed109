/*
 * Manages a heap block and the single cursor that writing and reading share. Writers call Grow,
 * which reallocates when the cursor plus the new bytes would pass the end; readers ask Available
 * first. Because there is one cursor, a caller must seek back before reading what it wrote. The
 * bounds checks use the capacity, so the caller has to keep track of how much was really written.
 */
#include "corekit/records/mem_buffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace DerAdud {

const int CMemBuffer::ms_allocUnit = 64;

CMemBuffer::CMemBuffer() { Realloc(ms_allocUnit); }

CMemBuffer::CMemBuffer(const void* data, int length) {
  // With m_size still 0 the growth candidate is 64, so the block gets exactly the larger of length
  // and 64 bytes. The cursor ends at the start, ready for reading; a write at that point
  // overwrites the copied data.
  Realloc(length > ms_allocUnit ? length : ms_allocUnit);
  if (data && length > 0) std::memcpy(m_data, data, static_cast<size_t>(length));
  m_cursor = m_data;
}

CMemBuffer::CMemBuffer(const CMemBuffer& o) {
  Realloc(o.m_size > ms_allocUnit ? o.m_size : ms_allocUnit);
  if (o.m_data && o.m_size > 0) std::memcpy(m_data, o.m_data, static_cast<size_t>(o.m_size));
  // The copy starts at offset 0 and does not take over the source's cursor position.
  m_cursor = m_data;
}

CMemBuffer& CMemBuffer::operator=(const CMemBuffer& o) {
  // Freeing the block first would destroy the source, so self-assignment only rewinds, the same
  // cursor result as the normal path.
  if (this == &o) {
    m_cursor = m_data;
    return *this;
  }
  std::free(m_data);
  // Cleared before Realloc so that it starts from an empty state, and so that a bad_alloc leaves
  // no dangling pointer for the destructor.
  m_data = m_cursor = nullptr;
  m_size = 0;
  Realloc(o.m_size > ms_allocUnit ? o.m_size : ms_allocUnit);
  if (o.m_data && o.m_size > 0) std::memcpy(m_data, o.m_data, static_cast<size_t>(o.m_size));
  m_cursor = m_data;
  return *this;
}

CMemBuffer::~CMemBuffer() { std::free(m_data); }

// Doubles below 1024 bytes and adds half from there on (64 to 128, 1024 to 1536), unless the
// request is larger. The cursor is carried over as an offset because realloc may move the block.
// On failure the old block and all members stay as they were.
void CMemBuffer::Realloc(int requested) {
  int candidate;
  if (m_size == 0)
    candidate = ms_allocUnit;
  else if (m_size >= 1024)
    candidate = static_cast<int>(static_cast<long long>(m_size) * 3 / 2);
  else
    candidate = m_size * 2;
  const int newSize = requested > candidate ? requested : candidate;
  const ptrdiff_t pos = m_cursor - m_data;
  void* p = std::realloc(m_data, static_cast<size_t>(newSize));
  if (!p) throw std::bad_alloc();  // nothing is written past a block we do not have
  m_data = static_cast<unsigned char*>(p);
  m_cursor = m_data + pos;
  m_size = newSize;
}

void CMemBuffer::Grow(int length) {
  const long long need = static_cast<long long>(GetCursorPos()) + length;
  if (need > m_size) Realloc(static_cast<int>(need));
}

// A small request still grows the block: Resize(10) on 64 bytes gives 128.
void CMemBuffer::Resize(int size) { Realloc(size); }

void CMemBuffer::Seek(int origin, int offset) {
  if (origin == 1) {
    // The cursor stays inside the block: a negative offset (forward) stops
    // at the end as origin 0 does, instead of leaving the block.
    const long long to = static_cast<long long>(GetCursorPos()) - offset;
    // From position 10, offset 4 leads to 6, offset 20 to 0 and offset -5 to 15.
    if (to < 0)
      m_cursor = m_data;
    else if (to > m_size)
      m_cursor = m_data + m_size;
    else
      m_cursor = m_data + to;
  } else if (origin == 0) {
    if (offset < 0)
      m_cursor = m_data;
    else if (offset > m_size)
      m_cursor = m_data + m_size;
    else
      m_cursor = m_data + offset;
  }
}

void CMemBuffer::SetBytes(const void* data, int length) {
  if (!data || length <= 0) return;
  Grow(length);
  std::memcpy(m_cursor, data, static_cast<size_t>(length));
  SeekNext(length);
}

void CMemBuffer::SetBytes(const std::string& s, int length) {
  if (length <= 0) return;
  if (static_cast<size_t>(length) > s.size()) length = static_cast<int>(s.size());  // never past its end
  SetBytes(s.data(), length);
}

void CMemBuffer::SetBytes(const COVStringW& s, int length) {
  if (length <= 0 || s.IsEmpty()) return;
  if (length > s.GetLength()) length = s.GetLength();  // never past its end
  SetBytes(s.GetString(), length * 2);
}

template <>
void CMemBuffer::SetBytes<COVStringW>(const COVStringW& text) {
  // The count is in UTF-16 units, not bytes: a two-unit text takes 4 + 4 bytes, an empty one just
  // the 4 bytes of its zero count.
  const int32_t count = text.GetLength();
  SetBytes(&count, 4);
  if (count != 0) SetBytes(text.GetString(), count * 2);
}

void CMemBuffer::GetBytes(void* out, int length) {
  if (!out || length <= 0) return;
  // On too little data, out and the cursor stay untouched and nothing is reported, so callers
  // should preset out.
  if (!Available(length)) return;
  std::memcpy(out, m_cursor, static_cast<size_t>(length));
  SeekNext(length);
}

void CMemBuffer::GetBytes(std::string& s, int length) {
  s.clear();
  if (length <= 0 || !Available(length)) return;
  s.assign(reinterpret_cast<const char*>(m_cursor), static_cast<size_t>(length));
  SeekNext(length);
}

void CMemBuffer::GetBytes(COVStringW& s, int length) {
  s.Empty();
  // Below 2^30 units the byte count fits int (no buffer holds more anyway).
  if (length <= 0 || length >= (1 << 30) || !Available(length * 2)) return;
  std::u16string t(static_cast<size_t>(length), u'\0');
  std::memcpy(&t[0], m_cursor, static_cast<size_t>(length) * 2);
  s = COVStringW(t);
  SeekNext(length * 2);
}

template <>
void CMemBuffer::GetBytes<COVStringW>(COVStringW& text) {
  if (!Available(4)) {
    text.Empty();
    return;
  }
  int32_t count;
  std::memcpy(&count, m_cursor, 4);
  SeekNext(4);
  text.Empty();
  // A negative, oversized or unavailable count leaves the text empty, with the cursor already past
  // the four count bytes.
  if (count > 0 && count < (1 << 30) && Available(count * 2)) {
    std::u16string t(static_cast<size_t>(count), u'\0');
    std::memcpy(&t[0], m_cursor, static_cast<size_t>(count) * 2);
    text = COVStringW(t);
    SeekNext(count * 2);
  }
}

}  // namespace DerAdud
