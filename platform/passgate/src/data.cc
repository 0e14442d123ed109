// The sign-on platform's data objects (pg_data.h) and their bytes form.
#include <openssl/crypto.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "com_object.h"
#include "data_codec.h"
#include "passgate/pg_data.h"

// Each class below answers QueryInterface for its own id from this group and for IID_IUnknown. The
// last three differ only in their final byte.
const IID IID_IPGData = {0xDCE82D4D, 0xD85A, 0x473B, {0x8E, 0x9A, 0xA9, 0x3D, 0x89, 0xED, 0xAD, 0x72}};
const IID IID_IPGBuffer = {0x5B0E2D71, 0x6C0A, 0x4F4B, {0x9A, 0x0C, 0x3E, 0x61, 0xD3, 0xA3, 0xB2, 0x01}};
const IID IID_IPGDataList = {0x5B0E2D71, 0x6C0A, 0x4F4B, {0x9A, 0x0C, 0x3E, 0x61, 0xD3, 0xA3, 0xB2, 0x02}};
const IID IID_IPGStrList = {0x5B0E2D71, 0x6C0A, 0x4F4B, {0x9A, 0x0C, 0x3E, 0x61, 0xD3, 0xA3, 0xB2, 0x03}};

namespace passgate {
namespace {

// A null pointer becomes an empty text, and the copy stops at the first zero unit. ReadText relies
// on that second rule when it refuses stored texts with a zero inside.
std::u16string FromWide(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

// Allocates a new BSTR, which the receiver has to free with SysFreeString.
BSTR ToBstr(const std::u16string& s) {
  return SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
}

// ------------------------------------------------------------------ buffer

class Buffer final : public RefCounted<IPGBuffer> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return QueryOne(riid, IID_IPGBuffer, ppv); }
  DWORD GetSize() override { return static_cast<DWORD>(bytes_.size()); }
  // The pointer refers to the buffer's own memory, so it holds only until the next SetData, Clear
  // or final Release. An empty buffer gives null.
  const BYTE* GetData() override { return bytes_.empty() ? nullptr : bytes_.data(); }
  HRESULT SetData(const void* data, DWORD size) override {
    if (size && !data) return E_POINTER;
    // The new bytes are copied before the old ones are wiped, so data may point into this same
    // buffer. Null data is accepted with size 0 and leaves the buffer empty.
    std::vector<BYTE> next(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
    Clear();
    bytes_.swap(next);
    return S_OK;
  }
  void Clear() override {
    // Wiped first because clear() keeps the allocation and its contents. The destructor comes
    // through here too, so contents are also wiped at the last Release.
    if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
    bytes_.clear();
  }

 private:
  ~Buffer() override { Clear(); }
  std::vector<BYTE> bytes_;
};

// ------------------------------------------------------------------ text list

class StrList final : public RefCounted<IPGStrList> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return QueryOne(riid, IID_IPGStrList, ppv); }
  DWORD GetCount() override { return static_cast<DWORD>(items_.size()); }
  HRESULT GetAt(DWORD index, BSTR* out) override {
    if (!out) return E_POINTER;
    if (index >= items_.size()) return PG_E_NOTFOUND;
    *out = ToBstr(items_[index]);
    return S_OK;
  }
  HRESULT InsertAt(DWORD index, LPCWSTR text) override {
    // An index past the end is cut to the end: index 9 in a list of 2 inserts at position 2.
    // RemoveAt and GetAt instead report PG_E_NOTFOUND for such an index.
    items_.insert(items_.begin() + std::min<size_t>(index, items_.size()), FromWide(text));
    return S_OK;
  }
  HRESULT RemoveAt(DWORD index) override {
    if (index >= items_.size()) return PG_E_NOTFOUND;
    items_.erase(items_.begin() + index);
    return S_OK;
  }
  HRESULT Append(LPCWSTR text) override {
    items_.push_back(FromWide(text));
    return S_OK;
  }
  void Clear() override { items_.clear(); }

 private:
  std::vector<std::u16string> items_;
};

// ------------------------------------------------------------------ bag list

class DataList final : public RefCounted<IPGDataList> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return QueryOne(riid, IID_IPGDataList, ppv); }
  DWORD GetCount() override { return static_cast<DWORD>(items_.size()); }
  // Hands out the stored bag itself with one more reference, not a copy. Edits made through it
  // show up in the list, and the caller must release it.
  HRESULT GetAt(DWORD index, IPGData** out) override {
    if (!out) return E_POINTER;
    if (index >= items_.size()) return PG_E_NOTFOUND;
    *out = items_[index];
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT InsertAt(DWORD index, IPGData* item) override {
    if (!item) return E_POINTER;
    // The CComPtr takes the list's own reference, so the caller keeps and still releases its own.
    // As in the text list, a too large index means the end.
    items_.insert(items_.begin() + std::min<size_t>(index, items_.size()), CComPtr<IPGData>(item));
    return S_OK;
  }
  HRESULT RemoveAt(DWORD index) override {
    if (index >= items_.size()) return PG_E_NOTFOUND;
    items_.erase(items_.begin() + index);
    return S_OK;
  }
  // Goes through InsertAt so that the refusal of null items holds here as well; GetAt and
  // WriteBagList use items without a null check of the stored pointer.
  HRESULT Append(IPGData* item) override { return InsertAt(static_cast<DWORD>(items_.size()), item); }
  void Clear() override { items_.clear(); }

 private:
  std::vector<CComPtr<IPGData>> items_;
};

// ------------------------------------------------------------------ bag

struct Value {
  // Tells which of the fields below counts: sign and magnitude for numbers, text for strings,
  // object for buffers, bags and lists. The put methods reset the whole Value first, so nothing of
  // an earlier kind stays behind.
  PGDataKind kind = PGDK_NONE;
  bool negative = false;   // integers: sign and magnitude
  // Sign and magnitude together cover the full range of both LONG and ULONGLONG, which no single
  // 64-bit integer type does.
  uint64_t magnitude = 0;
  std::u16string text;
  CComPtr<IUnknown> object;  // buffer, bag or list
};

// A bag of named values kept in the order in which keys were first added. Lookup is a linear
// search by exact, case-sensitive key, and putting an existing key replaces its value in place.
// WriteBag walks the same order, so the order also decides the bytes form.
class Data final : public RefCounted<IPGData> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return QueryOne(riid, IID_IPGData, ppv); }

  DWORD GetCount() override { return static_cast<DWORD>(items_.size()); }
  // The pointer belongs to the stored key; adding, removing or clearing values can make it
  // invalid.
  const char* GetKeyAt(DWORD index) override {
    return index < items_.size() ? items_[index].first.c_str() : nullptr;
  }
  PGDataKind GetKind(const char* key) override {
    // A malformed key and a missing one both come out as PGDK_NONE here, and as PG_E_NOTFOUND in
    // the getters. The put methods and Remove do tell them apart, with E_INVALIDARG for a
    // malformed key.
    const Value* v = Find(key);
    return v ? v->kind : PGDK_NONE;
  }
  BOOL HasKey(const char* key) override { return Find(key) != nullptr; }
  HRESULT Remove(const char* key) override {
    if (!ValidKey(key)) return E_INVALIDARG;
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (it->first == key) {
        items_.erase(it);
        return S_OK;
      }
    }
    return PG_E_NOTFOUND;
  }
  void Clear() override { items_.clear(); }

  HRESULT PutBool(const char* key, BOOL v) override { return PutNumber(key, PGDK_BOOL, false, v ? 1 : 0); }
  HRESULT PutByte(const char* key, BYTE v) override { return PutNumber(key, PGDK_BYTE, false, v); }
  HRESULT PutWord(const char* key, WORD v) override { return PutNumber(key, PGDK_WORD, false, v); }
  HRESULT PutDWord(const char* key, DWORD v) override { return PutNumber(key, PGDK_DWORD, false, v); }
  HRESULT PutQWord(const char* key, ULONGLONG v) override { return PutNumber(key, PGDK_QWORD, false, v); }
  HRESULT PutInt(const char* key, LONG v) override {
    // Widened to 64 bits before negation, since -2147483648 has no positive counterpart in a LONG.
    // It is stored as negative with magnitude 2147483648.
    const int64_t s = v;
    return PutNumber(key, PGDK_INT, s < 0, s < 0 ? static_cast<uint64_t>(-s) : static_cast<uint64_t>(s));
  }
  HRESULT PutString(const char* key, LPCWSTR v) override {
    Value* slot = Slot(key);
    if (!slot) return E_INVALIDARG;
    *slot = Value();
    slot->kind = PGDK_STRING;
    slot->text = FromWide(v);
    return S_OK;
  }
  HRESULT PutBuffer(const char* key, IPGBuffer* v) override { return PutObject(key, PGDK_BUFFER, v); }
  HRESULT PutBytes(const char* key, const void* data, DWORD size) override {
    // Checked up front so that a bad key costs no buffer and no copy of the data.
    if (!ValidKey(key)) return E_INVALIDARG;
    CComPtr<IPGBuffer> b;
    PGCreateBuffer(&b);
    const HRESULT hr = b->SetData(data, size);
    if (FAILED(hr)) return hr;
    // The local pointer drops its reference on return, which leaves the bag as the only owner of
    // the new buffer.
    return PutBuffer(key, b);
  }
  HRESULT PutData(const char* key, IPGData* v) override {
    // A bag that held itself would keep its own reference count above zero and could not be
    // written within the depth limit.
    if (v == this) return E_INVALIDARG;
    return PutObject(key, PGDK_DATA, v);
  }
  HRESULT PutDataList(const char* key, IPGDataList* v) override { return PutObject(key, PGDK_DATALIST, v); }
  HRESULT PutStrList(const char* key, IPGStrList* v) override { return PutObject(key, PGDK_STRLIST, v); }
  // Replaces whatever the key held. The bag and the caller end up with one reference each to the
  // same child, so what the caller puts into it later appears in this bag.
  HRESULT CreateChild(const char* key, IPGData** out) override {
    if (!out) return E_POINTER;
    if (!ValidKey(key)) return E_INVALIDARG;
    CComPtr<IPGData> child;
    PGCreateData(&child);
    PutData(key, child);
    *out = child.Detach();
    return S_OK;
  }

  // Works on every numeric kind, not just PGDK_BOOL: any nonzero number reads as TRUE, including a
  // negative one.
  HRESULT GetBool(const char* key, BOOL* v) override {
    if (!v) return E_POINTER;
    const Value* x;
    const HRESULT hr = FindNumber(key, &x);
    if (FAILED(hr)) return hr;
    *v = x->magnitude != 0 ? TRUE : FALSE;
    return S_OK;
  }
  // The numeric getters convert between kinds as long as the value fits. A DWORD of 200 can be
  // read as a BYTE, while 300 gives PG_E_RANGE and leaves the output alone.
  HRESULT GetByte(const char* key, BYTE* v) override { return GetUnsigned(key, v, UCHAR_MAX); }
  HRESULT GetWord(const char* key, WORD* v) override { return GetUnsigned(key, v, USHRT_MAX); }
  HRESULT GetDWord(const char* key, DWORD* v) override { return GetUnsigned(key, v, UINT_MAX); }
  HRESULT GetQWord(const char* key, ULONGLONG* v) override { return GetUnsigned(key, v, ULLONG_MAX); }
  HRESULT GetInt(const char* key, LONG* v) override {
    if (!v) return E_POINTER;
    const Value* x;
    const HRESULT hr = FindNumber(key, &x);
    if (FAILED(hr)) return hr;
    if (x->negative) {
      // The negative side reaches one further than the positive one: magnitude 2147483648 is
      // accepted here and gives -2147483648, but without the sign it is out of range.
      if (x->magnitude > static_cast<uint64_t>(INT32_MAX) + 1) return PG_E_RANGE;
      *v = static_cast<LONG>(-static_cast<int64_t>(x->magnitude));
    } else {
      if (x->magnitude > static_cast<uint64_t>(INT32_MAX)) return PG_E_RANGE;
      *v = static_cast<LONG>(x->magnitude);
    }
    return S_OK;
  }
  HRESULT GetString(const char* key, BSTR* v) override {
    if (!v) return E_POINTER;
    const Value* x = Find(key);
    if (!x) return PG_E_NOTFOUND;
    if (x->kind != PGDK_STRING) return PG_E_TYPEMISMATCH;
    *v = ToBstr(x->text);
    return S_OK;
  }
  HRESULT GetBuffer(const char* key, IPGBuffer** v) override { return GetObject(key, PGDK_BUFFER, IID_IPGBuffer, v); }
  HRESULT GetData(const char* key, IPGData** v) override { return GetObject(key, PGDK_DATA, IID_IPGData, v); }
  HRESULT GetDataList(const char* key, IPGDataList** v) override {
    return GetObject(key, PGDK_DATALIST, IID_IPGDataList, v);
  }
  HRESULT GetStrList(const char* key, IPGStrList** v) override {
    return GetObject(key, PGDK_STRLIST, IID_IPGStrList, v);
  }

  // Copies by writing the bag to bytes and reading them back, so nested bags, lists and buffers
  // are duplicated rather than shared. A bag nested deeper than kMaxDepth therefore cannot be
  // cloned and gives E_FAIL.
  HRESULT Clone(IPGData** out) override {
    if (!out) return E_POINTER;
    std::string bytes;
    if (!WriteBag(this, &bytes)) return E_FAIL;
    CComPtr<IPGData> copy;
    PGCreateData(&copy);
    ByteReader in(bytes.data(), bytes.size());
    const bool ok = ReadBag(in, copy) && in.left() == 0;
    // The bytes hold every value in plain form, so they are wiped before the string frees them. A
    // written bag has at least its 4-byte count, so index 0 exists.
    OPENSSL_cleanse(&bytes[0], bytes.size());
    if (!ok) return E_FAIL;
    *out = copy.Detach();
    return S_OK;
  }
  HRESULT Serialize(IPGBuffer** out) override {
    if (!out) return E_POINTER;
    std::string bytes;
    if (!WriteBag(this, &bytes)) return E_FAIL;
    CComPtr<IPGBuffer> b;
    PGCreateBuffer(&b);
    b->SetData(bytes.data(), static_cast<DWORD>(bytes.size()));
    // SetData has made its own copy by now; this wipes the plain one left in the string.
    if (!bytes.empty()) OPENSSL_cleanse(&bytes[0], bytes.size());
    *out = b.Detach();
    return S_OK;
  }
  HRESULT LoadFromBytes(DWORD length, const void* data) override {
    if (length && !data) return E_POINTER;
    CComPtr<IPGData> fresh;
    PGCreateData(&fresh);
    ByteReader in(data, length);
    // Bytes left over after the bag count as a format error too, so the input has to be exactly
    // one bag.
    if (!ReadBag(in, fresh) || in.left() != 0) return PG_E_BADFORMAT;
    // Reading into a separate bag and swapping at the end keeps the current values untouched when
    // the input is bad. The cast holds because PGCreateData makes a Data; the old values go away
    // with fresh.
    items_.swap(static_cast<Data*>(fresh.get())->items_);
    return S_OK;
  }

 private:
  static bool ValidKey(const char* key) {
    // The length limit is the one WriteBag and ReadBag enforce, so a key accepted here can also be
    // stored.
    return key && *key && std::strlen(key) <= kMaxKeyLength;
  }
  // The result points into items_ and must not be kept across a change to the bag.
  const Value* Find(const char* key) const {
    if (!ValidKey(key)) return nullptr;
    for (const auto& item : items_) {
      if (item.first == key) return &item.second;
    }
    return nullptr;
  }
  // The value of key, added at the end when missing; null for a bad key.
  Value* Slot(const char* key) {
    if (!ValidKey(key)) return nullptr;
    for (auto& item : items_) {
      if (item.first == key) return &item.second;
    }
    // Growing the vector may move all values, which invalidates pointers obtained earlier from
    // Find or Slot.
    items_.emplace_back(key, Value());
    return &items_.back().second;
  }
  HRESULT PutNumber(const char* key, PGDataKind kind, bool negative, uint64_t magnitude) {
    Value* slot = Slot(key);
    if (!slot) return E_INVALIDARG;
    *slot = Value();
    slot->kind = kind;
    slot->negative = negative;
    slot->magnitude = magnitude;
    return S_OK;
  }
  HRESULT PutObject(const char* key, PGDataKind kind, IUnknown* object) {
    // Null is refused, so a value of an object kind has an object and GetObject can call it
    // without a check.
    if (!object) return E_POINTER;
    Value* slot = Slot(key);
    if (!slot) return E_INVALIDARG;
    *slot = Value();
    slot->kind = kind;
    slot->object = object;
    return S_OK;
  }
  HRESULT FindNumber(const char* key, const Value** out) const {
    const Value* x = Find(key);
    if (!x) return PG_E_NOTFOUND;
    // All integer kinds share one representation, so any of them will do here; the range check is
    // left to the getter.
    switch (x->kind) {
      case PGDK_BOOL: case PGDK_BYTE: case PGDK_WORD: case PGDK_DWORD: case PGDK_QWORD: case PGDK_INT:
        *out = x;
        return S_OK;
      default:
        return PG_E_TYPEMISMATCH;
    }
  }
  template <class T>
  HRESULT GetUnsigned(const char* key, T* v, uint64_t max) {
    if (!v) return E_POINTER;
    const Value* x;
    const HRESULT hr = FindNumber(key, &x);
    if (FAILED(hr)) return hr;
    // Negative numbers never fit an unsigned type: a stored INT of -1 gives PG_E_RANGE, not
    // 4294967295.
    if ((x->negative && x->magnitude != 0) || x->magnitude > max) return PG_E_RANGE;
    *v = static_cast<T>(x->magnitude);
    return S_OK;
  }
  template <class T>
  HRESULT GetObject(const char* key, PGDataKind kind, REFIID iid, T** v) {
    if (!v) return E_POINTER;
    const Value* x = Find(key);
    if (!x) return PG_E_NOTFOUND;
    // Unlike numbers, objects are not converted; the kind must match exactly.
    if (x->kind != kind) return PG_E_TYPEMISMATCH;
    // QueryInterface adds the reference the caller has to release. The caller gets the live
    // object, so its changes are seen through the bag.
    return x->object->QueryInterface(iid, reinterpret_cast<void**>(v));
  }

  std::vector<std::pair<std::string, Value>> items_;
};

}  // namespace

// ------------------------------------------------------------------ bytes form

bool ByteReader::U8(uint8_t* v) {
  // Like the other readers here, checks the remaining length first and consumes nothing when it is
  // too short.
  if (left_ < 1) return false;
  *v = *p_++;
  --left_;
  return true;
}
bool ByteReader::U16(uint16_t* v) {
  if (left_ < 2) return false;
  *v = static_cast<uint16_t>(p_[0] | (p_[1] << 8));
  p_ += 2;
  left_ -= 2;
  return true;
}
bool ByteReader::U32(uint32_t* v) {
  if (left_ < 4) return false;
  *v = static_cast<uint32_t>(p_[0]) | (static_cast<uint32_t>(p_[1]) << 8) | (static_cast<uint32_t>(p_[2]) << 16) |
       (static_cast<uint32_t>(p_[3]) << 24);
  p_ += 4;
  left_ -= 4;
  return true;
}
bool ByteReader::U64(uint64_t* v) {
  uint32_t lo, hi;
  // The check for all 8 bytes comes first, so a short input cannot lose its low half to the first
  // U32.
  if (left_ < 8 || !U32(&lo) || !U32(&hi)) return false;
  *v = lo | (static_cast<uint64_t>(hi) << 32);
  return true;
}
bool ByteReader::Bytes(size_t n, std::string* out) {
  if (left_ < n) return false;
  out->assign(reinterpret_cast<const char*>(p_), n);
  p_ += n;
  left_ -= n;
  return true;
}

void PutU8(std::string* out, uint8_t v) { out->push_back(static_cast<char>(v)); }
// Low byte first, matching ByteReader: 0x1234 is written as 34 12. The wider forms are built from
// this one and keep the same order.
void PutU16(std::string* out, uint16_t v) {
  PutU8(out, static_cast<uint8_t>(v));
  PutU8(out, static_cast<uint8_t>(v >> 8));
}
void PutU32(std::string* out, uint32_t v) {
  PutU16(out, static_cast<uint16_t>(v));
  PutU16(out, static_cast<uint16_t>(v >> 16));
}
void PutU64(std::string* out, uint64_t v) {
  PutU32(out, static_cast<uint32_t>(v));
  PutU32(out, static_cast<uint32_t>(v >> 32));
}

namespace {

void PutText(std::string* out, const BSTR s) {
  // The length is counted in 16-bit units, not bytes, and is 0 for a null BSTR. "AB" takes 8
  // bytes: 02 00 00 00 41 00 42 00.
  const UINT n = SysStringLen(s);
  PutU32(out, n);
  for (UINT i = 0; i < n; ++i) PutU16(out, s[i]);
}

bool ReadText(ByteReader& in, std::u16string* text) {
  uint32_t n;
  // Each unit takes 2 bytes, so a count of 5 with 8 bytes left is refused before resize()
  // allocates anything. Dividing what is left, rather than doubling n, avoids overflow.
  if (!in.U32(&n) || n > in.left() / 2) return false;
  text->resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint16_t u;
    // Cannot run short, since the count was checked against the remaining bytes above.
    in.U16(&u);
    // Texts are kept up to their first zero unit, so no written text holds
    // one; a stored one would be cut short silently.
    if (u == 0) return false;
    (*text)[i] = static_cast<char16_t>(u);
  }
  return true;
}

bool WriteStrList(IPGStrList* list, std::string* out) {
  const DWORD n = list->GetCount();
  PutU32(out, n);
  for (DWORD i = 0; i < n; ++i) {
    BSTR s = nullptr;
    if (FAILED(list->GetAt(i, &s))) return false;
    PutText(out, s);
    SysFreeString(s);
  }
  return true;
}

}  // namespace

// Writes a count, then for each value the key length, key, kind and contents. A bag with only the
// BYTE "id" = 7 takes 4 + 2 + 2 + 1 + 1 = 10 bytes. On failure out keeps what was written so far,
// so the caller must discard it.
bool WriteBag(IPGData* bag, std::string* out, const BufferOut& buffers, int depth) {
  // The limit also ends the recursion when bags contain each other in a circle.
  if (!bag || depth > kMaxDepth) return false;
  const DWORD n = bag->GetCount();
  PutU32(out, n);
  for (DWORD i = 0; i < n; ++i) {
    const char* key = bag->GetKeyAt(i);
    const size_t len = key ? std::strlen(key) : 0;
    if (!len || len > kMaxKeyLength) return false;
    PutU16(out, static_cast<uint16_t>(len));
    out->append(key, len);
    const PGDataKind kind = bag->GetKind(key);
    PutU8(out, static_cast<uint8_t>(kind));
    switch (kind) {
      // GetDWord reads a BOOL as well and gives 0 or 1, the only two values ReadBag accepts for
      // that kind.
      case PGDK_BOOL: case PGDK_DWORD: {
        DWORD v = 0;
        if (FAILED(bag->GetDWord(key, &v))) return false;
        PutU32(out, v);
        break;
      }
      case PGDK_BYTE: {
        BYTE v = 0;
        if (FAILED(bag->GetByte(key, &v))) return false;
        PutU8(out, v);
        break;
      }
      case PGDK_WORD: {
        WORD v = 0;
        if (FAILED(bag->GetWord(key, &v))) return false;
        PutU16(out, v);
        break;
      }
      case PGDK_QWORD: {
        ULONGLONG v = 0;
        if (FAILED(bag->GetQWord(key, &v))) return false;
        PutU64(out, v);
        break;
      }
      case PGDK_INT: {
        LONG v = 0;
        if (FAILED(bag->GetInt(key, &v))) return false;
        // Stored as the two's complement pattern, so -1 becomes FF FF FF FF; ReadBag casts it back
        // through int32_t.
        PutU32(out, static_cast<uint32_t>(v));
        break;
      }
      case PGDK_STRING: {
        BSTR s = nullptr;
        if (FAILED(bag->GetString(key, &s))) return false;
        PutText(out, s);
        SysFreeString(s);
        break;
      }
      case PGDK_BUFFER: {
        CComPtr<IPGBuffer> b;
        if (FAILED(bag->GetBuffer(key, &b))) return false;
        // With a callback, its output is stored in place of the plain bytes, and the length
        // written is that of the output, which may differ from the buffer's size. ReadBag then
        // needs the matching callback to undo it.
        if (buffers) {
          std::string stored;
          if (!buffers(b->GetData(), b->GetSize(), &stored)) return false;
          PutU32(out, static_cast<uint32_t>(stored.size()));
          out->append(stored);
        } else {
          PutU32(out, b->GetSize());
          if (b->GetSize()) out->append(reinterpret_cast<const char*>(b->GetData()), b->GetSize());
        }
        break;
      }
      case PGDK_DATA: {
        CComPtr<IPGData> child;
        // The callback is passed down, so buffers in nested bags are transformed as well.
        if (FAILED(bag->GetData(key, &child)) || !WriteBag(child, out, buffers, depth + 1)) return false;
        break;
      }
      case PGDK_DATALIST: {
        CComPtr<IPGDataList> list;
        if (FAILED(bag->GetDataList(key, &list)) || !WriteBagList(list, out, buffers, depth + 1)) return false;
        break;
      }
      case PGDK_STRLIST: {
        CComPtr<IPGStrList> list;
        if (FAILED(bag->GetStrList(key, &list)) || !WriteStrList(list, out)) return false;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

bool WriteBagList(IPGDataList* list, std::string* out, const BufferOut& buffers, int depth) {
  if (!list || depth > kMaxDepth) return false;
  const DWORD n = list->GetCount();
  PutU32(out, n);
  for (DWORD i = 0; i < n; ++i) {
    CComPtr<IPGData> item;
    // The list and its items each count as a level: a bag inside a list inside a bag is two levels
    // below the outer one.
    if (FAILED(list->GetAt(i, &item)) || !WriteBag(item, out, buffers, depth + 1)) return false;
  }
  return true;
}

// Adds the values to bag as they are read, so after a failure bag may hold part of them. Clone and
// LoadFromBytes read into a new bag for that reason. Trailing bytes are left for the caller to
// judge.
bool ReadBag(ByteReader& in, IPGData* bag, const BufferIn& buffers, int depth) {
  if (depth > kMaxDepth) return false;
  uint32_t n;
  // Every value takes at least 4 bytes (key length, a key byte, kind).
  if (!in.U32(&n) || n > in.left() / 4) return false;
  for (uint32_t i = 0; i < n; ++i) {
    uint16_t len;
    std::string key;
    uint8_t kind;
    if (!in.U16(&len) || len == 0 || len > kMaxKeyLength || !in.Bytes(len, &key) || !in.U8(&kind)) return false;
    // A zero byte would cut the key short in c_str(), and a repeated key would silently replace
    // the earlier value; both make the input invalid.
    if (key.find('\0') != std::string::npos || bag->HasKey(key.c_str())) return false;
    HRESULT hr = S_OK;
    switch (kind) {
      case PGDK_BOOL: case PGDK_DWORD: {
        uint32_t v;
        if (!in.U32(&v)) return false;
        // PutBool would turn any nonzero number into 1, so other values are refused instead of
        // being changed unnoticed.
        if (kind == PGDK_BOOL && v > 1) return false;
        hr = kind == PGDK_BOOL ? bag->PutBool(key.c_str(), v) : bag->PutDWord(key.c_str(), v);
        break;
      }
      case PGDK_BYTE: {
        uint8_t v;
        if (!in.U8(&v)) return false;
        hr = bag->PutByte(key.c_str(), v);
        break;
      }
      case PGDK_WORD: {
        uint16_t v;
        if (!in.U16(&v)) return false;
        hr = bag->PutWord(key.c_str(), v);
        break;
      }
      case PGDK_QWORD: {
        uint64_t v;
        if (!in.U64(&v)) return false;
        hr = bag->PutQWord(key.c_str(), v);
        break;
      }
      case PGDK_INT: {
        uint32_t v;
        if (!in.U32(&v)) return false;
        hr = bag->PutInt(key.c_str(), static_cast<int32_t>(v));
        break;
      }
      case PGDK_STRING: {
        std::u16string text;
        if (!ReadText(in, &text)) return false;
        hr = bag->PutString(key.c_str(), text.c_str());
        break;
      }
      case PGDK_BUFFER: {
        uint32_t size;
        std::string bytes;
        // Bytes compares size with what is left before it copies, so a huge size fails without a
        // large allocation.
        if (!in.U32(&size) || !in.Bytes(size, &bytes)) return false;
        if (buffers) {
          std::string plain;
          const bool ok = buffers(bytes, &plain);
          // When the callback refuses the bytes, hr stays S_OK: the key is left out of the bag and
          // reading goes on with the next value. Callers who pass a callback must expect missing
          // buffers.
          if (ok) hr = bag->PutBytes(key.c_str(), plain.data(), static_cast<DWORD>(plain.size()));
          if (!plain.empty()) OPENSSL_cleanse(&plain[0], plain.size());
        } else {
          hr = bag->PutBytes(key.c_str(), bytes.data(), static_cast<DWORD>(bytes.size()));
        }
        if (!bytes.empty()) OPENSSL_cleanse(&bytes[0], bytes.size());
        break;
      }
      case PGDK_DATA: {
        CComPtr<IPGData> child;
        PGCreateData(&child);
        if (!ReadBag(in, child, buffers, depth + 1)) return false;
        hr = bag->PutData(key.c_str(), child);
        break;
      }
      case PGDK_DATALIST: {
        CComPtr<IPGDataList> list;
        PGCreateDataList(&list);
        if (!ReadBagList(in, list, buffers, depth + 1)) return false;
        hr = bag->PutDataList(key.c_str(), list);
        break;
      }
      case PGDK_STRLIST: {
        uint32_t count;
        // Even an empty text takes its 4-byte length, which bounds the count that the remaining
        // bytes can hold.
        if (!in.U32(&count) || count > in.left() / 4) return false;
        CComPtr<IPGStrList> list;
        PGCreateStrList(&list);
        for (uint32_t k = 0; k < count; ++k) {
          std::u16string text;
          if (!ReadText(in, &text)) return false;
          list->Append(text.c_str());
        }
        hr = bag->PutStrList(key.c_str(), list);
        break;
      }
      default:
        return false;
    }
    // A value the bag itself refuses makes the whole input invalid.
    if (FAILED(hr)) return false;
  }
  return true;
}

bool ReadBagList(ByteReader& in, IPGDataList* list, const BufferIn& buffers, int depth) {
  if (depth > kMaxDepth) return false;
  uint32_t n;
  // Each bag takes at least its own 4-byte count, so a larger n cannot be true and is refused
  // before any bag is created.
  if (!in.U32(&n) || n > in.left() / 4) return false;
  for (uint32_t i = 0; i < n; ++i) {
    CComPtr<IPGData> item;
    PGCreateData(&item);
    if (!ReadBag(in, item, buffers, depth + 1)) return false;
    // The list takes its own reference; the local one ends with this round of the loop.
    list->Append(item);
  }
  return true;
}

}  // namespace passgate

// The new object starts with one reference, which passes to the caller. With a null out it is
// released again at once and E_POINTER is returned. The three functions below work the same way.
HRESULT PGCreateData(IPGData** out) { return passgate::HandOut<IPGData>(new passgate::Data(), out); }
HRESULT PGCreateBuffer(IPGBuffer** out) { return passgate::HandOut<IPGBuffer>(new passgate::Buffer(), out); }
HRESULT PGCreateDataList(IPGDataList** out) { return passgate::HandOut<IPGDataList>(new passgate::DataList(), out); }
HRESULT PGCreateStrList(IPGStrList** out) { return passgate::HandOut<IPGStrList>(new passgate::StrList(), out); }
