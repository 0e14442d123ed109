// The channel's frames as a peer sends them: the frame cutter over a byte
// stream (the first input byte picks the size of each read, and whether the
// handshake's limit applies), then each frame's text as the channel reads
// it (UTF-8 check, strict JSON object) and the message bodies it carries
// (play request, proxy settings).
#include <cstdint>
#include <string>

#include "frame.h"
#include "messages.h"

namespace {

void ReadMessage(const std::string& payload) {
  if (!duct::IsValidUtf8(payload)) return;
  Json::Value msg;
  std::string error;
  if (!duct::ParseObject(payload, &msg, &error)) return;
  // The arguments of a request sit in "args"; read them the way a slot
  // would, and the message itself as well.
  for (const Json::Value* v : {&msg, &msg["args"]}) {
    if (!v->isObject()) continue;
    VideoPlayRequest request;
    duct::PlayRequestFromJson(*v, &request, &error);
    ProxyType kind = PROXY_TYPE_NONE;
    _STPROXYOPTION options;
    duct::ProxyFromJson(*v, &kind, &options, &error);
    std::string text;
    int32_t n = 0;
    uint64_t u = 0;
    duct::ReadText(*v, "type", &text, &error);
    duct::ReadInt32(*v, "id", &n, &error);
    duct::ReadUint64Text(*v, "uin", &u, &error);
  }
  duct::WriteJson(msg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = 1 + (data[0] & 0x7f) * 8;
  const bool handshake = data[0] & 0x80;
  ++data;
  --size;
  duct::FrameReader reader(handshake ? duct::kHandshakeFrameLimit : duct::kFrameLimit);
  size_t off = 0;
  while (off < size) {
    const size_t n = size - off < piece ? size - off : piece;
    reader.Append(reinterpret_cast<const char*>(data) + off, n);
    off += n;
    for (;;) {
      std::string payload, error;
      const auto status = reader.Next(&payload, &error);
      if (status == duct::FrameReader::Status::kError) return 0;
      if (status == duct::FrameReader::Status::kNeedMore) break;
      ReadMessage(payload);
    }
  }
  if (reader.InFrame()) reader.DescribePartial();
  return 0;
}
