/*
 * Turns payloads into length-prefixed frames and cuts them out of a byte stream again. FrameReader
 * collects bytes through Append and hands out one frame per call of Next, so a caller repeats Next
 * until it stops returning kFrame. A bad length ends the reader for good, because nothing in the
 * stream marks where the next frame would start.
 */
#include "frame.h"

#include "win/utf.h"

namespace duct {
namespace {

// Goes through unsigned char because a plain char may be signed, and a byte such as 0xFF would
// then widen to a negative value. Bytes 00 00 01 2C give 300.
uint32_t ReadBigEndian32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

}  // namespace

std::string EncodeFrame(const std::string& payload) {
  uint32_t n = static_cast<uint32_t>(payload.size());
  std::string frame;
  frame.reserve(kFrameHeaderBytes + payload.size());
  frame += static_cast<char>((n >> 24) & 0xFF);
  frame += static_cast<char>((n >> 16) & 0xFF);
  frame += static_cast<char>((n >> 8) & 0xFF);
  frame += static_cast<char>(n & 0xFF);
  frame += payload;
  return frame;
}

void FrameReader::Append(const char* data, size_t size) {
  if (m_failed) return;
  // Drop what has been read before the buffer grows again.
  if (m_offset > 0 && (m_offset == m_buffer.size() || m_offset >= 64 * 1024)) {
    // Erasing moves the unread bytes to the front, so it waits until nothing is unread or at least
    // 64 KiB has been consumed, rather than moving them on each call.
    m_buffer.erase(0, m_offset);
    m_offset = 0;
  }
  m_buffer.append(data, size);
}

FrameReader::Status FrameReader::Next(std::string* payload, std::string* error) {
  if (m_failed) {
    *error = m_error;
    return Status::kError;
  }
  size_t available = m_buffer.size() - m_offset;
  if (available < kFrameHeaderBytes) return Status::kNeedMore;
  uint32_t length = ReadBigEndian32(m_buffer.data() + m_offset);
  // Judged from the header alone, so an oversized frame is refused before its payload has to be
  // buffered.
  if (length == 0 || length > m_limit) {
    m_failed = true;
    m_error = length == 0 ? std::string("empty frame (length 0)")
                          : "frame of " + std::to_string(length) + " bytes exceeds the limit of " +
                                std::to_string(m_limit) + " bytes";
    m_buffer.clear();
    m_offset = 0;
    *error = m_error;
    return Status::kError;
  }
  // m_offset stays at the header, so the next call reads the same length again once more bytes are
  // there.
  if (available - kFrameHeaderBytes < length) return Status::kNeedMore;
  payload->assign(m_buffer, m_offset + kFrameHeaderBytes, length);
  m_offset += kFrameHeaderBytes + length;
  return Status::kFrame;
}

// Meant for a stream that stopped after Next returned kNeedMore: 104 unread bytes with a length of
// 2000 give "100 of 2000 payload bytes".
std::string FrameReader::DescribePartial() const {
  size_t available = m_buffer.size() - m_offset;
  if (available < kFrameHeaderBytes) {
    return std::to_string(available) + " of " + std::to_string(kFrameHeaderBytes) + " header bytes";
  }
  uint32_t length = ReadBigEndian32(m_buffer.data() + m_offset);
  return std::to_string(available - kFrameHeaderBytes) + " of " + std::to_string(length) + " payload bytes";
}

bool IsValidUtf8(const std::string& text) {
  // The converters replace every ill-formed sequence with U+FFFD, whose
  // encoding never equals the bytes it replaces: well-formed text, and only
  // that, comes back unchanged.
  return Utf16ToUtf8(Utf8ToUtf16(text)) == text;
}

}  // namespace duct
