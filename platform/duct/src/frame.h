// Frames of the channel: a 4-byte big-endian payload length followed by the
// payload, one UTF-8 JSON object. A payload is never empty and never longer
// than the reader's limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace duct {

constexpr size_t kFrameHeaderBytes = 4;
// Limit of a frame once the peer has proved itself.
constexpr size_t kFrameLimit = 1 << 20;
// Limit while the handshake runs: a peer that has proved nothing gets no
// large buffers.
constexpr size_t kHandshakeFrameLimit = 4096;

std::string EncodeFrame(const std::string& payload);

// Cuts frames out of a byte stream. Owned by one connection; not
// thread-safe.
class FrameReader {
 public:
  enum class Status { kNeedMore, kFrame, kError };

  explicit FrameReader(size_t limit) : m_limit(limit) {}

  // Applies to frames whose header has not been read yet.
  void SetLimit(size_t limit) { m_limit = limit; }
  void Append(const char* data, size_t size);
  // kFrame: *payload holds the next frame. kError: *error says what is wrong
  // with the stream (empty or oversized frame); the reader stays in error.
  Status Next(std::string* payload, std::string* error);
  // True while part of a frame (header or payload) has been received.
  bool InFrame() const { return m_buffer.size() > m_offset; }
  // What has arrived of the unfinished frame, for a log line:
  // "3 of 4 header bytes" or "100 of 2000 payload bytes".
  std::string DescribePartial() const;

 private:
  size_t m_limit;
  std::string m_buffer;
  size_t m_offset = 0;  // start of the unread bytes in m_buffer
  bool m_failed = false;
  std::string m_error;
};

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool IsValidUtf8(const std::string& text);

}  // namespace duct
