// The compiled form of a bag. Layout (integers little-endian):
//   "OVD1", then a bag:
//   bag    u32 count, then count items: u32 key length, the key's UTF-8
//          bytes, u8 kind (OVDataType), the value
//   value  integers of every width: 8 bytes; float: 4; double: 8;
//          MD5: 16 bytes; SHA-1: 20; string: u32 UTF-16 units, 2 bytes
//          each; buffer: u32 size, the bytes; bag or list: u8 present
//          (0: a null object) and then the bag, or u32 count and count
//          (u8 kind, value) items for a list
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mainstay/OVData.h"

namespace {

// Written at the front by SaveToBuffer and required by RestoreFromBuffer. A change to the layout
// needs a different mark, or old data would be parsed by the new rules.
constexpr char kMagic[4] = {'O', 'V', 'D', '1'};
// The outermost bag is depth 0 and depth 64 is still accepted, so 65 levels fit. The writer and
// the reader share the limit; if they differed, saved data might not load again.
constexpr int kMaxDepth = 64;

class Writer {
 public:
  void Bytes(const void* p, size_t n) {
    // Works with an offset rather than a pointer because resize may move the storage.
    size_t at = out_.size();
    out_.resize(at + n);
    if (n) std::memcpy(out_.data() + at, p, n);
  }
  void U8(BYTE v) { out_.push_back(v); }
  // Lowest byte first by shifting, so the result does not depend on the host's byte order: 258
  // becomes 02 01 00 00.
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<BYTE>(v >> (8 * i)));
  }
  void U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<BYTE>(v >> (8 * i)));
  }
  void Text(const BSTR s) {
    // SysStringLen gives 0 for a null BSTR, so a null string is written as a bare count of 0 and
    // the loop does not run.
    UINT n = SysStringLen(s);
    U32(n);
    for (UINT i = 0; i < n; ++i) {
      out_.push_back(static_cast<BYTE>(s[i] & 0xFF));
      out_.push_back(static_cast<BYTE>(s[i] >> 8));
    }
  }
  std::vector<BYTE>& out() { return out_; }

 private:
  std::vector<BYTE> out_;
};

// Bounds-checked cursor over memory it does not own; the bytes must outlive it. The position never
// passes the end, so n_ - pos_ cannot wrap around. Reads return false on shortage.
class Reader {
 public:
  Reader(const BYTE* p, size_t n) : p_(p), n_(n) {}
  bool Bytes(void* dst, size_t n) {
    // Compares with what is left instead of adding n to the position, which could overflow. With
    // 10 bytes and position 8, a request for 3 is refused and the position stays at 8.
    if (n > n_ - pos_) return false;
    if (n) std::memcpy(dst, p_ + pos_, n);
    pos_ += n;
    return true;
  }
  bool U8(BYTE* v) { return Bytes(v, 1); }
  bool U32(uint32_t* v) {
    BYTE b[4];
    if (!Bytes(b, 4)) return false;
    *v = 0;
    // The cast comes before the shift: a plain BYTE is promoted to int, and 0x80 shifted by 24
    // would not fit in it.
    for (int i = 0; i < 4; ++i) *v |= static_cast<uint32_t>(b[i]) << (8 * i);
    return true;
  }
  bool U64(uint64_t* v) {
    BYTE b[8];
    if (!Bytes(b, 8)) return false;
    *v = 0;
    // Widening to 64 bits first is required, since shifting an int by 32 or more is undefined.
    for (int i = 0; i < 8; ++i) *v |= static_cast<uint64_t>(b[i]) << (8 * i);
    return true;
  }
  bool Text(std::u16string* s) {
    uint32_t n;
    // Dividing the remaining bytes avoids overflow in n * 2 and rejects a false length before
    // resize allocates for it. With 7 bytes left at most 3 units are accepted.
    if (!U32(&n) || n > (n_ - pos_) / 2) return false;
    s->resize(n);
    for (uint32_t i = 0; i < n; ++i) {
      (*s)[i] = static_cast<char16_t>(p_[pos_] | (p_[pos_ + 1] << 8));
      pos_ += 2;
    }
    return true;
  }
  // A count of items that each take at least minSize bytes.
  bool Count(uint32_t* n, size_t minSize) { return U32(n) && *n <= (n_ - pos_) / minSize; }
  bool AtEnd() const { return pos_ == n_; }

 private:
  const BYTE* p_;
  size_t n_;
  size_t pos_ = 0;
};

// Declared ahead because bags and lists can contain each other, so their writers call one another.
HRESULT WriteBag(IOVData* bag, Writer* w, int depth);
HRESULT WriteList(IOVArray* list, Writer* w, int depth);

// A null buffer is written as size 0, the same as an empty one. Reading it back yields an empty
// buffer object in both cases.
HRESULT WriteBuffer(IOVBuffer* b, Writer* w) {
  UINT size = b ? b->GetSize() : 0;
  w->U32(size);
  if (size) w->Bytes(b->GetData(), size);
  return S_OK;
}

// Writes only the value; WriteBag has already written key and kind. Objects fetched from the bag
// arrive with a reference, which is released here once they are written.
HRESULT WriteItem(IOVData* bag, const char* key, OVDataType kind, Writer* w, int depth) {
  HRESULT hr = S_OK;
  switch (kind) {
    // Signed kinds pass through int64_t so the sign is extended to 8 bytes, the form Narrow
    // expects on reading.
    case OVDT_CHAR: { char v; hr = bag->GetChar(key, &v); w->U64(static_cast<uint64_t>(static_cast<int64_t>(v))); break; }
    case OVDT_UCHAR: { unsigned char v; hr = bag->GetUChar(key, &v); w->U64(v); break; }
    case OVDT_SHORT: { short v; hr = bag->GetShort(key, &v); w->U64(static_cast<uint64_t>(static_cast<int64_t>(v))); break; }
    case OVDT_USHORT: { unsigned short v; hr = bag->GetUShort(key, &v); w->U64(v); break; }
    case OVDT_INT: { int v; hr = bag->GetInt(key, &v); w->U64(static_cast<uint64_t>(static_cast<int64_t>(v))); break; }
    case OVDT_UINT: { unsigned int v; hr = bag->GetUInt(key, &v); w->U64(v); break; }
    case OVDT_LLONG: { long long v; hr = bag->GetLLong(key, &v); w->U64(static_cast<uint64_t>(v)); break; }
    case OVDT_ULLONG: { unsigned long long v; hr = bag->GetULLong(key, &v); w->U64(v); break; }
    // Copied as it lies in memory, in the host's own format and byte order, unlike the integers.
    case OVDT_FLOAT: { float v; hr = bag->GetFloat(key, &v); w->Bytes(&v, 4); break; }
    case OVDT_DOUBLE: { double v; hr = bag->GetDouble(key, &v); w->Bytes(&v, 8); break; }
    case OVDT_MD5HASH: { BYTE v[16]; hr = bag->GetMd5Hash(key, v); w->Bytes(v, 16); break; }
    case OVDT_SHA1HASH: { BYTE v[20]; hr = bag->GetSha1Hash(key, v); w->Bytes(v, 20); break; }
    case OVDT_STRING: {
      BSTR v = nullptr;
      hr = bag->GetString(key, &v);
      w->Text(v);
      SysFreeString(v);
      break;
    }
    case OVDT_BUFFER: {
      IOVBuffer* v = nullptr;
      hr = bag->GetBuffer(key, &v);
      WriteBuffer(v, w);
      if (v) v->Release();
      break;
    }
    case OVDT_KEYVALUE: {
      IOVData* v = nullptr;
      hr = bag->GetKeyValue(key, &v);
      // Leaves before the presence byte is written. The getter nulls the pointer on failure, so
      // there is nothing to release.
      if (FAILED(hr)) break;
      w->U8(v ? 1 : 0);
      if (v) {
        hr = WriteBag(v, w, depth + 1);
        v->Release();
      }
      break;
    }
    case OVDT_RESULTSET: {
      IOVArray* v = nullptr;
      hr = bag->GetResultSet(key, &v);
      if (FAILED(hr)) break;
      w->U8(v ? 1 : 0);
      if (v) {
        hr = WriteList(v, w, depth + 1);
        v->Release();
      }
      break;
    }
    // Kinds without a stored form, such as OVDT_OTHERTYPE, make the whole save fail instead of
    // being skipped, since the item count is already written.
    default:
      return E_NOTIMPL;
  }
  return hr;
}

HRESULT WriteBag(IOVData* bag, Writer* w, int depth) {
  // Also ends the recursion when two bags hold each other: the save fails with E_INVALIDARG
  // instead of running without end.
  if (depth > kMaxDepth) return E_INVALIDARG;
  UINT count = bag->GetCount();
  w->U32(count);
  for (UINT i = 0; i < count; ++i) {
    // Points into the bag, so the bag must not change until this item is written.
    const char* key = bag->GetKeyAt(i);
    size_t len = std::strlen(key);
    w->U32(static_cast<uint32_t>(len));
    w->Bytes(key, len);
    OVDataType kind = bag->GetType(key);
    w->U8(static_cast<BYTE>(kind));
    HRESULT hr = WriteItem(bag, key, kind, w, depth);
    // The writer may hold half an item at this point. SaveToBuffer drops it on failure, so nothing
    // needs to be undone.
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT WriteList(IOVArray* list, Writer* w, int depth) {
  if (depth > kMaxDepth) return E_INVALIDARG;
  UINT count = list->GetCount();
  w->U32(count);
  for (UINT i = 0; i < count; ++i) {
    OVDataType kind = list->GetTypeAt(i);
    w->U8(static_cast<BYTE>(kind));
    HRESULT hr = S_OK;
    switch (kind) {
      case OVDT_LLONG: { long long v; hr = list->GetLLongAt(i, &v); w->U64(static_cast<uint64_t>(v)); break; }
      case OVDT_STRING: {
        BSTR v = nullptr;
        hr = list->GetStringAt(i, &v);
        w->Text(v);
        SysFreeString(v);
        break;
      }
      case OVDT_BUFFER: {
        IOVBuffer* v = nullptr;
        hr = list->GetAt(i, &v);
        WriteBuffer(v, w);
        if (v) v->Release();
        break;
      }
      case OVDT_KEYVALUE: {
        IOVData* v = nullptr;
        hr = list->GetAt(i, &v);
        // Unlike a bag item, a nested bag or list inside a list has no presence byte before it,
        // and ReadList expects none. Array::Add refuses null, so there is no null case to mark.
        if (SUCCEEDED(hr) && v) hr = WriteBag(v, w, depth + 1);
        if (v) v->Release();
        break;
      }
      case OVDT_RESULTSET: {
        IOVArray* v = nullptr;
        hr = list->GetAt(i, &v);
        if (SUCCEEDED(hr) && v) hr = WriteList(v, w, depth + 1);
        if (v) v->Release();
        break;
      }
      default:
        return E_NOTIMPL;
    }
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

bool ReadBag(Reader* r, IOVData* bag, int depth);
bool ReadList(Reader* r, IOVArray* list, int depth);

// On success the caller owns one reference to the new buffer.
bool ReadBuffer(Reader* r, IOVBuffer** out) {
  uint32_t size;
  // The size is checked against the bytes left before the vector is allocated, so a damaged size
  // cannot cause a huge allocation.
  if (!r->Count(&size, 1)) return false;
  std::vector<BYTE> bytes(size);
  if (!r->Bytes(bytes.data(), size)) return false;
  if (FAILED(Util::Data::CreateOVBuffer(out))) return false;
  (*out)->SetData(bytes.data(), size);
  return true;
}

// Creates the bag one level deeper and fills it before it is attached to a parent. On success the
// caller owns the reference; on failure the partly filled bag is released and the pointer nulled,
// so callers just return.
bool ReadNestedBag(Reader* r, int depth, IOVData** out) {
  if (FAILED(Util::Data::CreateOVData(out))) return false;
  if (ReadBag(r, *out, depth + 1)) return true;
  (*out)->Release();
  *out = nullptr;
  return false;
}

bool ReadNestedList(Reader* r, int depth, IOVArray** out) {
  if (FAILED(Util::Data::CreateOVArray(out))) return false;
  if (ReadList(r, *out, depth + 1)) return true;
  (*out)->Release();
  *out = nullptr;
  return false;
}

// A narrow integer as the writer stores it: sign- or zero-extended to 8
// bytes. Anything else would be cut down to another value. A char is signed
// or not depending on the platform that wrote it, so both ranges are taken.
bool Narrow(Reader* r, int64_t lo, int64_t hi, uint64_t* n) {
  if (!r->U64(n)) return false;
  int64_t v = static_cast<int64_t>(*n);
  // For OVDT_UCHAR a stored 300 is refused, where a cast would have made it 44. A short of -2
  // arrives with all upper bits set, becomes -2 as int64_t and passes.
  return v >= lo && v <= hi;
}

// Texts are set through zero-terminated strings, so the writer never stores
// a NUL; one here would silently cut the text short.
bool ReadText(Reader* r, std::u16string* s) {
  return r->Text(s) && s->find(u'\0') == std::u16string::npos;
}

// Mirrors WriteItem case by case; both must change together, because a value read with the wrong
// length shifts everything after it. False means short data, a bad value or a setter that failed.
bool ReadItem(Reader* r, IOVData* bag, const char* key, BYTE kind, int depth) {
  uint64_t n = 0;
  switch (kind) {
    // A 255 written where char is unsigned is taken as well and becomes -1 where char is signed,
    // which keeps the same 8 bits.
    case OVDT_CHAR: return Narrow(r, -128, 255, &n) && SUCCEEDED(bag->SetChar(key, static_cast<char>(n)));
    case OVDT_UCHAR: return Narrow(r, 0, 255, &n) && SUCCEEDED(bag->SetUChar(key, static_cast<unsigned char>(n)));
    case OVDT_SHORT: return Narrow(r, -32768, 32767, &n) && SUCCEEDED(bag->SetShort(key, static_cast<short>(n)));
    case OVDT_USHORT:
      return Narrow(r, 0, 65535, &n) && SUCCEEDED(bag->SetUShort(key, static_cast<unsigned short>(n)));
    case OVDT_INT: return Narrow(r, INT32_MIN, INT32_MAX, &n) && SUCCEEDED(bag->SetInt(key, static_cast<int>(n)));
    case OVDT_UINT:
      return Narrow(r, 0, UINT32_MAX, &n) && SUCCEEDED(bag->SetUInt(key, static_cast<unsigned int>(n)));
    case OVDT_LLONG: return r->U64(&n) && SUCCEEDED(bag->SetLLong(key, static_cast<long long>(n)));
    case OVDT_ULLONG: return r->U64(&n) && SUCCEEDED(bag->SetULLong(key, n));
    case OVDT_FLOAT: {
      float v;
      return r->Bytes(&v, 4) && SUCCEEDED(bag->SetFloat(key, v));
    }
    case OVDT_DOUBLE: {
      double v;
      return r->Bytes(&v, 8) && SUCCEEDED(bag->SetDouble(key, v));
    }
    case OVDT_MD5HASH: {
      BYTE v[16];
      return r->Bytes(v, 16) && SUCCEEDED(bag->SetMd5Hash(key, v));
    }
    case OVDT_SHA1HASH: {
      BYTE v[20];
      return r->Bytes(v, 20) && SUCCEEDED(bag->SetSha1Hash(key, v));
    }
    case OVDT_STRING: {
      std::u16string s;
      return ReadText(r, &s) && SUCCEEDED(bag->SetString(key, s.c_str()));
    }
    case OVDT_BUFFER: {
      IOVBuffer* b = nullptr;
      if (!ReadBuffer(r, &b)) return false;
      bool ok = SUCCEEDED(bag->SetBuffer(key, b));
      // The bag took its own reference in SetBuffer, so the local one is dropped whether or not
      // the call succeeded.
      b->Release();
      return ok;
    }
    case OVDT_KEYVALUE:
    case OVDT_RESULTSET: {
      BYTE present;
      // Only 0 and 1 are accepted; other values mean the data is damaged or misaligned.
      if (!r->U8(&present) || present > 1) return false;
      if (!present) {
        return SUCCEEDED(kind == OVDT_KEYVALUE ? bag->SetKeyValue(key, nullptr) : bag->SetResultSet(key, nullptr));
      }
      if (kind == OVDT_KEYVALUE) {
        IOVData* v = nullptr;
        if (!ReadNestedBag(r, depth, &v)) return false;
        bool ok = SUCCEEDED(bag->SetKeyValue(key, v));
        v->Release();
        return ok;
      }
      IOVArray* v = nullptr;
      if (!ReadNestedList(r, depth, &v)) return false;
      bool ok = SUCCEEDED(bag->SetResultSet(key, v));
      v->Release();
      return ok;
    }
    default:
      return false;
  }
}

// Adds items as it goes and leaves them in place on failure, so callers pass a bag they can throw
// away.
bool ReadBag(Reader* r, IOVData* bag, int depth) {
  if (depth > kMaxDepth) return false;
  uint32_t count;
  // An item needs at least 5 bytes, 4 for the key length and 1 for the kind. With 20 bytes left a
  // count above 4 is refused before the loop starts.
  if (!r->Count(&count, 5)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t len;
    if (!r->Count(&len, 1)) return false;
    std::string key(len, '\0');
    // Keys are handed on as zero-terminated strings, so an embedded NUL would shorten the key and
    // could make it collide with another. With length 0, &key[0] is the terminator and nothing is
    // copied over it.
    if (!r->Bytes(&key[0], len) || key.find('\0') != std::string::npos) return false;
    // The writer stores each key once; a second one would replace the first.
    if (bag->HasKey(key.c_str())) return false;
    BYTE kind;
    if (!r->U8(&kind) || !ReadItem(r, bag, key.c_str(), kind, depth)) return false;
  }
  return true;
}

bool ReadList(Reader* r, IOVArray* list, int depth) {
  if (depth > kMaxDepth) return false;
  uint32_t count;
  // The smallest bound for an item is its kind byte; the reads below check the rest.
  if (!r->Count(&count, 1)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    BYTE kind;
    if (!r->U8(&kind)) return false;
    // Stays false for kinds a list cannot hold, so the default case is rejected by the test after
    // the switch.
    bool ok = false;
    switch (kind) {
      case OVDT_LLONG: {
        uint64_t n;
        ok = r->U64(&n) && SUCCEEDED(list->AppendLLong(static_cast<long long>(n)));
        break;
      }
      case OVDT_STRING: {
        std::u16string s;
        ok = ReadText(r, &s) && SUCCEEDED(list->AppendString(s.c_str()));
        break;
      }
      case OVDT_BUFFER: {
        IOVBuffer* b = nullptr;
        if (ReadBuffer(r, &b)) {
          ok = SUCCEEDED(list->Append(b));
          b->Release();
        }
        break;
      }
      case OVDT_KEYVALUE: {
        IOVData* v = nullptr;
        if (ReadNestedBag(r, depth, &v)) {
          ok = SUCCEEDED(list->Append(v));
          v->Release();
        }
        break;
      }
      case OVDT_RESULTSET: {
        IOVArray* v = nullptr;
        if (ReadNestedList(r, depth, &v)) {
          ok = SUCCEEDED(list->Append(v));
          v->Release();
        }
        break;
      }
      default:
        break;
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace

namespace Util {
namespace Data {

// The whole form is built in memory first and handed over in one call. If writing fails, the
// target buffer keeps its old contents.
HRESULT SaveToBuffer(IOVData* data, IOVBuffer* buffer) {
  if (!data || !buffer) return E_POINTER;
  Writer w;
  w.Bytes(kMagic, 4);
  HRESULT hr = WriteBag(data, &w, 0);
  if (FAILED(hr)) return hr;
  return buffer->SetData(w.out().data(), static_cast<UINT>(w.out().size()));
}

// Merges the stored items into data through CopyTo: keys already there are overwritten and other
// keys remain. Callers wanting an exact copy must clear the bag first.
HRESULT RestoreFromBuffer(IOVBuffer* buffer, IOVData* data) {
  if (!data || !buffer) return E_POINTER;
  UINT size = 0;
  const BYTE* p = buffer->BeginAccess(&size);
  HRESULT hr = E_INVALIDARG;
  IOVData* fresh = nullptr;
  // The size test must come first, because an empty buffer gives a null pointer that memcmp may
  // not read. A wrong mark and a failed allocation both leave hr at E_INVALIDARG.
  if (size >= 4 && std::memcmp(p, kMagic, 4) == 0 && SUCCEEDED(CreateOVData(&fresh))) {
    Reader r(p + 4, size - 4);
    // Parsing goes into a separate bag, so damaged input leaves data untouched. AtEnd also refuses
    // bytes left over after a complete bag.
    if (ReadBag(&r, fresh, 0) && r.AtEnd()) hr = fresh->CopyTo(data);
  }
  // Called only after parsing, since the reader works directly on the buffer's memory.
  buffer->EndAccess();
  // Nested objects survive this release because the values copied into data hold references of
  // their own.
  if (fresh) fresh->Release();
  return hr;
}

}  // namespace Data
}  // namespace Util
