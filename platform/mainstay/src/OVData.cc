/*
 * Implements a keyed bag, an indexed list and a byte buffer behind reference-counted interfaces,
 * plus the factory functions that create them. Bag and list store tagged values: a setter writes
 * payload and kind together, and a getter finds the value and hands it to shared read helpers that
 * demand the exact kind before using the payload. Objects put in are shared by reference, not
 * cloned, so a nested bag changed through one holder is seen through the others. Reference counts
 * are atomic but the contents have no lock, so callers must order concurrent use of one object
 * themselves.
 */
#include "mainstay/OVData.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

// The three IDs differ only in their last byte. QueryInterface compares the whole value, so a
// further interface needs a value of its own.
const IID IID_IOVBuffer = {0x6C1E0A31, 0x7E2B, 0x4E55, {0x9F, 0x0B, 0x2F, 0x5A, 0x3C, 0x1D, 0x7B, 0x01}};
const IID IID_IOVData = {0x6C1E0A31, 0x7E2B, 0x4E55, {0x9F, 0x0B, 0x2F, 0x5A, 0x3C, 0x1D, 0x7B, 0x02}};
const IID IID_IOVArray = {0x6C1E0A31, 0x7E2B, 0x4E55, {0x9F, 0x0B, 0x2F, 0x5A, 0x3C, 0x1D, 0x7B, 0x03}};

namespace {

// One value of any kind. Object kinds hold one reference.
class Value {
 public:
  Value() = default;
  // The member defaults are in place before the assignment runs, so its Reset finds a null object.
  // Because the copy operations are declared, there is no implicit move: when a vector of values
  // grows, an object gains a reference for the new copy and loses one with the old.
  Value(const Value& o) { *this = o; }
  Value& operator=(const Value& o) {
    if (this == &o) return *this;
    // The copy takes a reference of its own, so the two values can later be reset or destroyed in
    // either order.
    if (o.obj_) o.obj_->AddRef();
    Reset();
    kind_ = o.kind_;
    num_ = o.num_;
    real_ = o.real_;
    text_ = o.text_;
    bytes_ = o.bytes_;
    obj_ = o.obj_;
    return *this;
  }
  ~Value() { Reset(); }

  // num_ and real_ keep their old contents. That does no harm because kind_ goes back to
  // OVDT_TYPE_BEGIN and the read helpers compare the kind before they look at a payload.
  void Reset() {
    if (obj_) obj_->Release();
    obj_ = nullptr;
    kind_ = OVDT_TYPE_BEGIN;
    text_.clear();
    bytes_.clear();
  }
  void SetInteger(OVDataType k, unsigned long long v) { Reset(); kind_ = k; num_ = v; }
  void SetReal(OVDataType k, double v) { Reset(); kind_ = k; real_ = v; }
  void SetBytes(OVDataType k, const BYTE* p, size_t n) { Reset(); kind_ = k; bytes_.assign(p, p + n); }
  // A null string is accepted and still produces a value of kind OVDT_STRING. Assigning the null
  // pointer directly to the text would be undefined.
  void SetText(LPCWSTR s) { Reset(); kind_ = OVDT_STRING; text_ = s ? s : u""; }
  void SetObject(OVDataType k, IUnknown* o) {
    // Order matters when the object already held is set again. With this value as its sole owner
    // the count goes 1, 2, 1; releasing first would take it to 0 and destroy the object about to
    // be stored.
    if (o) o->AddRef();
    Reset();
    kind_ = k;
    obj_ = o;
  }

  OVDataType kind() const { return kind_; }
  unsigned long long num() const { return num_; }
  double real() const { return real_; }
  const std::u16string& text() const { return text_; }
  const std::vector<BYTE>& bytes() const { return bytes_; }
  IUnknown* obj() const { return obj_; }

 private:
  OVDataType kind_ = OVDT_TYPE_BEGIN;
  unsigned long long num_ = 0;
  double real_ = 0;
  std::u16string text_;
  std::vector<BYTE> bytes_;
  IUnknown* obj_ = nullptr;
};

template <class Iface>
class RefCounted : public Iface {
 public:
  ULONG AddRef() override { return ++refs_; }
  // The result of the atomic decrement itself is tested, so just one caller sees 0 and deletes.
  // The virtual destructor makes the delete reach the derived class. Instances must therefore come
  // from new and not live on the stack or inside another object.
  ULONG Release() override {
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }
  // Answers to IUnknown and to the one interface that the derived class names through Iid(). On
  // success the caller owns the added reference; on any other ID the out pointer is nulled.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == Iid()) {
      *ppv = static_cast<Iface*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  virtual ~RefCounted() = default;

 protected:
  virtual const IID& Iid() const = 0;

 private:
  // Starts at 1, which is the creator's reference. The factories can thus return a new object
  // without calling AddRef.
  std::atomic<ULONG> refs_{1};
};

class Buffer : public RefCounted<IOVBuffer> {
 public:
  UINT GetSize() override { return static_cast<UINT>(data_.size()); }
  const BYTE* GetData() override { return data_.empty() ? nullptr : data_.data(); }
  // Discards the old contents and returns zero-filled storage for the caller to write into. Null
  // comes back both when memory runs out and when size is 0, so a null result is a failure only if
  // a non-zero size was asked for.
  BYTE* SetSize(UINT size) override {
    try {
      data_.assign(size, 0);
    } catch (const std::bad_alloc&) {
      data_.clear();
      return nullptr;
    }
    return data_.empty() ? nullptr : data_.data();
  }
  HRESULT SetData(const void* data, UINT size) override {
    // A null pointer is accepted together with size 0, which empties the buffer.
    if (!data && size) return E_POINTER;
    const BYTE* p = static_cast<const BYTE*>(data);
    data_.assign(p, p + size);
    return S_OK;
  }
  // Takes no lock and makes no copy. The returned pointer is good only until the next SetSize or
  // SetData or the buffer's destruction, and it is null for an empty buffer.
  const BYTE* BeginAccess(UINT* size) override {
    if (size) *size = GetSize();
    return GetData();
  }
  void EndAccess() override {}

 protected:
  const IID& Iid() const override { return IID_IOVBuffer; }

 private:
  std::vector<BYTE> data_;
};

// Reads a value of the wanted kind into out.
template <class T>
HRESULT ReadNumber(const Value* v, OVDataType want, T* out) {
  if (!out) return E_POINTER;
  if (!v) return OV_E_NOTFOUND;
  // There is no conversion between kinds: a value stored with SetInt and asked for with GetLLong
  // gives OV_E_TYPEMISMATCH, even though the number would fit.
  if (v->kind() != want) return OV_E_TYPEMISMATCH;
  if (want == OVDT_FLOAT || want == OVDT_DOUBLE) *out = static_cast<T>(v->real());
  else *out = static_cast<T>(v->num());
  return S_OK;
}

HRESULT ReadBytes(const Value* v, OVDataType want, BYTE* out, size_t n) {
  if (!out) return E_POINTER;
  if (!v) return OV_E_NOTFOUND;
  if (v->kind() != want) return OV_E_TYPEMISMATCH;
  // No length check is made here. It relies on SetB storing 16 bytes for OVDT_MD5HASH and 20 for
  // OVDT_SHA1HASH, so the kind checked above fixes the size; a new fixed-size kind must keep that
  // pairing.
  std::memcpy(out, v->bytes().data(), n);
  return S_OK;
}

// Returns a fresh BSTR that the caller frees with SysFreeString. The out pointer is nulled before
// the lookup result is judged, so it is null after a missing key or a wrong kind too.
HRESULT ReadText(const Value* v, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!v) return OV_E_NOTFOUND;
  if (v->kind() != OVDT_STRING) return OV_E_TYPEMISMATCH;
  *out = SysAllocStringLen(v->text().data(), static_cast<UINT>(v->text().size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

template <class I>
HRESULT ReadObject(const Value* v, OVDataType want, const IID& iid, I** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!v) return OV_E_NOTFOUND;
  if (v->kind() != want) return OV_E_TYPEMISMATCH;
  // A stored null object counts as found: the caller gets S_OK with a null pointer and must test
  // both.
  if (!v->obj()) return S_OK;
  // For this kind the stored pointer itself is returned with an added reference, without asking
  // the object for an interface. The other kinds go through QueryInterface, which adds the
  // reference.
  if (want == OVDT_OTHERTYPE) {
    v->obj()->AddRef();
    *out = reinterpret_cast<I*>(v->obj());
    return S_OK;
  }
  return v->obj()->QueryInterface(iid, reinterpret_cast<void**>(out));
}

class Bag : public RefCounted<IOVData> {
 public:
  UINT GetCount() override { return static_cast<UINT>(items_.size()); }
  // The pointer refers to the bag's own key text. Adding, removing or clearing items can
  // invalidate it.
  const char* GetKeyAt(UINT i) override { return i < items_.size() ? items_[i].first.c_str() : nullptr; }
  // A missing key and an empty value both report OVDT_TYPE_BEGIN; HasKey tells them apart.
  OVDataType GetType(const char* key) override {
    const Value* v = Find(key);
    return v ? v->kind() : OVDT_TYPE_BEGIN;
  }
  BOOL HasKey(const char* key) override { return Find(key) != nullptr; }
  // Later items move down by one, so a loop over GetKeyAt that removes key i must look at i again.
  HRESULT Remove(const char* key) override {
    if (!key) return E_INVALIDARG;
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (it->first == key) {
        items_.erase(it);
        return S_OK;
      }
    }
    return OV_E_NOTFOUND;
  }
  void Clear() override { items_.clear(); }
  HRESULT CopyTo(IOVData* dest) override;

  // Signed values are widened through long long so that the sign fills all 64 bits. A short of -2
  // is held as 0xFFFFFFFFFFFFFFFE, and ReadNumber's cast back to short gives -2 again.
  HRESULT SetChar(const char* k, char v) override { return SetNum(k, OVDT_CHAR, static_cast<long long>(v)); }
  HRESULT SetUChar(const char* k, unsigned char v) override { return SetNum(k, OVDT_UCHAR, v); }
  HRESULT SetShort(const char* k, short v) override { return SetNum(k, OVDT_SHORT, static_cast<long long>(v)); }
  HRESULT SetUShort(const char* k, unsigned short v) override { return SetNum(k, OVDT_USHORT, v); }
  HRESULT SetInt(const char* k, int v) override { return SetNum(k, OVDT_INT, static_cast<long long>(v)); }
  HRESULT SetUInt(const char* k, unsigned int v) override { return SetNum(k, OVDT_UINT, v); }
  HRESULT SetLLong(const char* k, long long v) override { return SetNum(k, OVDT_LLONG, v); }
  HRESULT SetULLong(const char* k, unsigned long long v) override { return SetNum(k, OVDT_ULLONG, v); }
  HRESULT SetFloat(const char* k, float v) override {
    Value* slot = Slot(k);
    if (!slot) return E_INVALIDARG;
    slot->SetReal(OVDT_FLOAT, v);
    return S_OK;
  }
  HRESULT SetDouble(const char* k, double v) override {
    Value* slot = Slot(k);
    if (!slot) return E_INVALIDARG;
    slot->SetReal(OVDT_DOUBLE, v);
    return S_OK;
  }
  HRESULT SetMd5Hash(const char* k, const BYTE v[16]) override { return SetB(k, OVDT_MD5HASH, v, 16); }
  HRESULT SetSha1Hash(const char* k, const BYTE v[20]) override { return SetB(k, OVDT_SHA1HASH, v, 20); }
  HRESULT SetString(const char* k, LPCWSTR v) override {
    Value* slot = Slot(k);
    if (!slot) return E_INVALIDARG;
    slot->SetText(v);
    return S_OK;
  }
  HRESULT SetBuffer(const char* k, IOVBuffer* v) override { return SetObj(k, OVDT_BUFFER, v); }
  HRESULT SetKeyValue(const char* k, IOVData* v) override {
    if (v == this) return E_INVALIDARG;  // a bag never holds itself
    return SetObj(k, OVDT_KEYVALUE, v);
  }
  HRESULT SetResultSet(const char* k, IOVArray* v) override { return SetObj(k, OVDT_RESULTSET, v); }
  HRESULT SetOther(const char* k, IUnknown* v) override { return SetObj(k, OVDT_OTHERTYPE, v); }

  HRESULT GetChar(const char* k, char* v) override { return ReadNumber(Find(k), OVDT_CHAR, v); }
  HRESULT GetUChar(const char* k, unsigned char* v) override { return ReadNumber(Find(k), OVDT_UCHAR, v); }
  HRESULT GetShort(const char* k, short* v) override { return ReadNumber(Find(k), OVDT_SHORT, v); }
  HRESULT GetUShort(const char* k, unsigned short* v) override { return ReadNumber(Find(k), OVDT_USHORT, v); }
  HRESULT GetInt(const char* k, int* v) override { return ReadNumber(Find(k), OVDT_INT, v); }
  HRESULT GetUInt(const char* k, unsigned int* v) override { return ReadNumber(Find(k), OVDT_UINT, v); }
  HRESULT GetLLong(const char* k, long long* v) override { return ReadNumber(Find(k), OVDT_LLONG, v); }
  HRESULT GetULLong(const char* k, unsigned long long* v) override { return ReadNumber(Find(k), OVDT_ULLONG, v); }
  HRESULT GetFloat(const char* k, float* v) override { return ReadNumber(Find(k), OVDT_FLOAT, v); }
  HRESULT GetDouble(const char* k, double* v) override { return ReadNumber(Find(k), OVDT_DOUBLE, v); }
  HRESULT GetMd5Hash(const char* k, BYTE v[16]) override { return ReadBytes(Find(k), OVDT_MD5HASH, v, 16); }
  HRESULT GetSha1Hash(const char* k, BYTE v[20]) override { return ReadBytes(Find(k), OVDT_SHA1HASH, v, 20); }
  HRESULT GetString(const char* k, BSTR* v) override { return ReadText(Find(k), v); }
  HRESULT GetBuffer(const char* k, IOVBuffer** v) override { return ReadObject(Find(k), OVDT_BUFFER, IID_IOVBuffer, v); }
  HRESULT GetKeyValue(const char* k, IOVData** v) override { return ReadObject(Find(k), OVDT_KEYVALUE, IID_IOVData, v); }
  HRESULT GetResultSet(const char* k, IOVArray** v) override { return ReadObject(Find(k), OVDT_RESULTSET, IID_IOVArray, v); }
  HRESULT GetOther(const char* k, IUnknown** v) override { return ReadObject(Find(k), OVDT_OTHERTYPE, IID_IUnknown, v); }

  const std::vector<std::pair<std::string, Value>>& items() const { return items_; }
  // Finds the value for a key or appends an empty one. Overwriting keeps the key's position, while
  // a new key goes to the end. The pointer must be used at once, since the next appended key may
  // move the vector's storage.
  Value* Slot(const char* key) {
    if (!key) return nullptr;
    if (Value* v = Find(key)) return v;
    items_.emplace_back(key, Value());
    return &items_.back().second;
  }

 protected:
  const IID& Iid() const override { return IID_IOVData; }

 private:
  // A linear scan, exact and case-sensitive. Keys stay unique because Slot, the one place that
  // appends, does so only after this search fails.
  Value* Find(const char* key) {
    if (!key) return nullptr;
    for (auto& kv : items_) {
      if (kv.first == key) return &kv.second;
    }
    return nullptr;
  }
  HRESULT SetNum(const char* k, OVDataType kind, unsigned long long v) {
    Value* slot = Slot(k);
    if (!slot) return E_INVALIDARG;
    slot->SetInteger(kind, v);
    return S_OK;
  }
  HRESULT SetB(const char* k, OVDataType kind, const BYTE* v, size_t n) {
    // Checked before Slot runs, so a null hash pointer does not leave an empty item behind under a
    // new key.
    if (!v) return E_POINTER;
    Value* slot = Slot(k);
    if (!slot) return E_INVALIDARG;
    slot->SetBytes(kind, v, n);
    return S_OK;
  }
  // Null is allowed here, unlike in Array::Add: the key then exists with its kind and no object.
  HRESULT SetObj(const char* k, OVDataType kind, IUnknown* v) {
    Value* slot = Slot(k);
    if (!slot) return E_INVALIDARG;
    slot->SetObject(kind, v);
    return S_OK;
  }

  std::vector<std::pair<std::string, Value>> items_;
};

// Merges into dest: keys found there are overwritten, its other keys stay. The copy is shallow, so
// nested objects gain a reference and are then shared by both bags.
HRESULT Bag::CopyTo(IOVData* dest) {
  if (!dest) return E_POINTER;
  if (dest == this) return S_OK;
  if (auto* other = dynamic_cast<Bag*>(dest)) {
    for (const auto& kv : items_) *other->Slot(kv.first.c_str()) = kv.second;
    return S_OK;
  }
  return E_NOTIMPL;  // only bags of this library are filled
}

class Array : public RefCounted<IOVArray> {
 public:
  UINT GetCount() override { return static_cast<UINT>(items_.size()); }
  OVDataType GetTypeAt(UINT i) override { return i < items_.size() ? items_[i].kind() : OVDT_TYPE_BEGIN; }
  // Items after i shift down by one, so indexes above i held by a caller no longer match.
  HRESULT RemoveAt(UINT i) override {
    if (i >= items_.size()) return OV_E_NOTFOUND;
    items_.erase(items_.begin() + i);
    return S_OK;
  }
  void Clear() override { items_.clear(); }
  HRESULT Append(IOVBuffer* v) override { return Add(OVDT_BUFFER, v); }
  HRESULT Append(IOVData* v) override { return Add(OVDT_KEYVALUE, v); }
  HRESULT Append(IOVArray* v) override {
    // A list holding a reference to itself would keep its own count above 0 and never be freed
    // through its last outside Release.
    if (v == this) return E_INVALIDARG;
    return Add(OVDT_RESULTSET, v);
  }
  HRESULT AppendString(LPCWSTR v) override {
    items_.emplace_back();
    items_.back().SetText(v);
    return S_OK;
  }
  HRESULT AppendLLong(long long v) override {
    items_.emplace_back();
    items_.back().SetInteger(OVDT_LLONG, static_cast<unsigned long long>(v));
    return S_OK;
  }
  HRESULT GetAt(UINT i, IOVBuffer** v) override { return ReadObject(At(i), OVDT_BUFFER, IID_IOVBuffer, v); }
  HRESULT GetAt(UINT i, IOVData** v) override { return ReadObject(At(i), OVDT_KEYVALUE, IID_IOVData, v); }
  HRESULT GetAt(UINT i, IOVArray** v) override { return ReadObject(At(i), OVDT_RESULTSET, IID_IOVArray, v); }
  HRESULT GetStringAt(UINT i, BSTR* v) override { return ReadText(At(i), v); }
  HRESULT GetLLongAt(UINT i, long long* v) override { return ReadNumber(At(i), OVDT_LLONG, v); }

 protected:
  const IID& Iid() const override { return IID_IOVArray; }

 private:
  const Value* At(UINT i) const { return i < items_.size() ? &items_[i] : nullptr; }
  HRESULT Add(OVDataType kind, IUnknown* v) {
    // Refusing null keeps the list free of null objects, which is why the codec stores no presence
    // byte for list items.
    if (!v) return E_POINTER;
    items_.emplace_back();
    items_.back().SetObject(kind, v);
    return S_OK;
  }
  std::vector<Value> items_;
};

}  // namespace

namespace Util {
namespace Data {

// The caller receives the object's first reference and must release it. If allocation fails, the
// out pointer is null and E_OUTOFMEMORY is returned.
HRESULT CreateOVData(IOVData** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) Bag();
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateOVBuffer(IOVBuffer** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) Buffer();
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateOVArray(IOVArray** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) Array();
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace Data
}  // namespace Util
