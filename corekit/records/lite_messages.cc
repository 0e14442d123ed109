/*
 * Decodes two small records from protocol-buffer wire bytes. Each ParseFromString makes one pass
 * with Wire::Each, whose callback fills a fresh local record by field number and notes fields of
 * the wrong wire type. Only if the pass and the type checks both succeed is the local record
 * copied over *this. Otherwise *this becomes a default record, so a caller sees a complete decode
 * or an empty one, never a mixture with old contents.
 */
#include "corekit/records/lite_messages.h"

#include <functional>

namespace Kore {
namespace lite {

namespace {

// A minimal reader of the protocol-buffer wire format: varints, 64-bit,
// length-delimited and 32-bit fields; groups are refused.
class Wire {
 public:
  explicit Wire(const std::string& s) : p_(reinterpret_cast<const uint8_t*>(s.data())), end_(p_ + s.size()) {}
  bool done() const { return p_ == end_; }

  bool Varint(uint64_t* v) {
    uint64_t r = 0;
    // Each byte carries seven bits, lowest group first: AC 02 gives 0x2C + (2 << 7) = 300. A tenth
    // byte (shift 63) is the last one accepted; if it still has its continuation bit, the varint
    // is refused.
    for (int shift = 0; shift < 64; shift += 7) {
      if (p_ == end_) return false;
      uint8_t b = *p_++;
      r |= static_cast<uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) {
        *v = r;
        return true;
      }
    }
    return false;
  }

  // Calls onField(number, wiretype, varint value, bytes) for each field.
  bool Each(const std::function<void(uint32_t, int, uint64_t, const std::string&)>& onField) {
    while (!done()) {
      uint64_t tag;
      if (!Varint(&tag)) return false;
      // A tag byte of 0x52 is field 10 (0x52 >> 3) with wire type 2 (0x52 & 7).
      const uint32_t number = static_cast<uint32_t>(tag >> 3);
      const int type = static_cast<int>(tag & 7);
      if (number == 0) return false;
      uint64_t v = 0;
      std::string bytes;
      switch (type) {
        case 0:
          if (!Varint(&v)) return false;
          break;
        case 1:
          if (end_ - p_ < 8) return false;
          p_ += 8;
          break;
        case 2: {
          uint64_t len;
          // The length is compared with the bytes left before the pointer moves, so an oversized
          // one can neither read nor step past the end.
          if (!Varint(&len) || len > static_cast<uint64_t>(end_ - p_)) return false;
          bytes.assign(reinterpret_cast<const char*>(p_), static_cast<size_t>(len));
          p_ += len;
          break;
        }
        case 5:
          if (end_ - p_ < 4) return false;
          p_ += 4;
          break;
        default:
          return false;
      }
      onField(number, type, v, bytes);
    }
    return true;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

}  // namespace

bool ItemBasicInfo::ParseFromString(const std::string& bytes) {
  ItemBasicInfo m;
  Wire w(bytes);
  bool typesOk = true;
  auto expect = [&](int type, int want) {
    // The callback cannot stop the walk, so a mismatch is only remembered here and rejects the
    // whole record afterwards.
    if (type != want) typesOk = false;
    return type == want;
  };
  bool ok = w.Each([&](uint32_t n, int type, uint64_t v, const std::string& b) {
    // A field that occurs twice keeps its last value.
    switch (n) {
      case 1: if (expect(type, 2)) m.note_id = b; break;
      case 2: if (expect(type, 0)) m.note_src_appid = static_cast<int32_t>(v); break;
      case 3: if (expect(type, 0)) m.note_type = static_cast<int32_t>(v); break;
      case 4: if (expect(type, 2)) m.note_title = b; break;
      case 5: if (expect(type, 2)) m.note_summary = b; break;
      case 6: if (expect(type, 0)) m.note_ctime = v; break;
      case 7: if (expect(type, 0)) m.note_mtime = v; break;
      case 8: if (expect(type, 0)) m.star_flag = static_cast<int32_t>(v); break;
      case 10: if (expect(type, 2)) m.note_md5 = b; break;
      case 11: if (expect(type, 2)) m.thumb_url = b; break;
      case 12: if (expect(type, 0)) m.star_time = v; break;
      case 13: if (expect(type, 0)) m.diff_version = v; break;
      case 14: if (expect(type, 0)) m.star_version = v; break;
      default: break;
    }
  });
  *this = (ok && typesOk) ? m : ItemBasicInfo();
  return ok && typesOk;
}

bool CloudConfigItem::ParseFromString(const std::string& bytes) {
  CloudConfigItem m;
  Wire w(bytes);
  bool typesOk = true;
  bool ok = w.Each([&](uint32_t n, int type, uint64_t, const std::string& b) {
    if (n != 1 && n != 2) return;
    if (type != 2) {
      typesOk = false;
      return;
    }
    if (n == 1) {
      m.key = b;
    } else {
      m.value_ = b;
      // Set for a zero-length value too, which keeps a present but empty value distinct from an
      // absent one.
      m.has_value_ = true;
    }
  });
  *this = (ok && typesOk) ? m : CloudConfigItem();
  return ok && typesOk;
}

}  // namespace lite
}  // namespace Kore
