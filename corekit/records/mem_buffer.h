// DerAdud::CMemBuffer: a growable byte buffer with one cursor for writing
// and reading. Its size is its capacity (the written length is the cursor
// after writing). Counted wide texts are a 32-bit count of UTF-16 units and
// the units. Owned by its creator; one thread at a time.
#pragma once

#include <string>

#include "corekit/corekit_export.h"
#include "mainstay/OVString.h"

namespace DerAdud {

class COREKIT_API CMemBuffer {
 public:
  static const int ms_allocUnit;  // 64

  CMemBuffer();
  CMemBuffer(const void* data, int length);
  CMemBuffer(const CMemBuffer& o);
  CMemBuffer& operator=(const CMemBuffer& o);
  ~CMemBuffer();

  void SetBytes(const void* data, int length);
  void SetBytes(const std::string& s, int length);
  void SetBytes(const COVStringW& s, int length);
  template <typename T>
  void SetBytes(const T& text);  // COVStringW: counted wide text

  void GetBytes(void* out, int length);
  void GetBytes(std::string& s, int length);
  void GetBytes(COVStringW& s, int length);
  template <typename T>
  void GetBytes(T& text);  // COVStringW: counted wide text

  unsigned char* GetRawData() const { return m_data; }
  int GetSize() const { return m_size; }
  int GetCursorPos() const { return static_cast<int>(m_cursor - m_data); }
  void SeekToBegin() { m_cursor = m_data; }
  void SeekToEnd() { m_cursor = m_data + m_size; }
  // origin 1: back by offset (to 0 at most; a negative offset goes forward,
  // to the end at most); origin 0: to offset from the start, clamped to the
  // capacity (a negative offset goes to 0); other origins: nothing.
  void Seek(int origin, int offset);
  // Reallocates by the growth rule, asking for size bytes; never shrinks.
  void Resize(int size);

 protected:
  void Grow(int length);
  void SeekNext(int length) { m_cursor += length; }
  static int Align(int value, int unit) { return value + (unit - value % unit) % unit; }
  bool Available(int length) const { return length >= 0 && GetCursorPos() + static_cast<long long>(length) <= m_size; }

 private:
  void Realloc(int requested);

  unsigned char* m_data = nullptr;
  unsigned char* m_cursor = nullptr;
  int m_size = 0;
};

template <>
COREKIT_API void CMemBuffer::SetBytes<COVStringW>(const COVStringW& text);
template <>
COREKIT_API void CMemBuffer::GetBytes<COVStringW>(COVStringW& text);

}  // namespace DerAdud
