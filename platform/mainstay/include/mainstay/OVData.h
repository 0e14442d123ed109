// Mainstay's reference-counted containers:
//   IOVData    a typed key/value bag; keys are UTF-8 texts, kept in the order
//              first set; each value has one of the kinds of OVDataType.
//   IOVBuffer  a byte buffer.
//   IOVArray   an ordered list of values of the same kinds.
// Objects are created by Util::Data::Create* with one reference for the
// caller, and released with Release. Object values (buffers, bags, arrays,
// other objects) are held by reference: setting one takes a reference,
// getting one hands out a new reference. Not thread-safe: one thread at a
// time uses an object.
#pragma once

#include <cstdint>

#include "mainstay/OVString.h"
#include "win/unknown.h"

enum OVDataType {
  OVDT_TYPE_BEGIN = 0,  // also: no such value
  OVDT_CHAR,
  OVDT_UCHAR,
  OVDT_SHORT,
  OVDT_USHORT,
  OVDT_INT,
  OVDT_UINT,
  OVDT_LLONG,
  OVDT_ULLONG,
  OVDT_FLOAT,
  OVDT_DOUBLE,
  OVDT_MD5HASH,    // 16 bytes
  OVDT_SHA1HASH,   // 20 bytes
  OVDT_STRING,     // UTF-16 text
  OVDT_BUFFER,     // IOVBuffer
  OVDT_KEYVALUE,   // IOVData (a nested bag)
  OVDT_RESULTSET,  // IOVArray (a list)
  OVDT_OTHERTYPE,  // any IUnknown
  OVDT_TYPE_END
};

// Kind names, in kind order (each includer holds its own copy).
static const char* const g_szOVDataTypeNames[OVDT_TYPE_END + 1] = {
    "type_begin", "char",   "uchar",  "short",   "ushort",   "int",       "uint",
    "llong",      "ullong", "float",  "double",  "Md5Hash",  "Sha1Hash",  "string",
    "buffer",     "KeyValue", "ResultSet", "OtherType", "type_end"};

// Results of the getters.
constexpr HRESULT OV_E_NOTFOUND = static_cast<HRESULT>(0x80070490u);      // no such key / index
constexpr HRESULT OV_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);  // the value has another kind

extern const IID IID_IOVBuffer;  // {6C1E0A31-7E2B-4E55-9F0B-2F5A3C1D7B01}
extern const IID IID_IOVData;    // {6C1E0A31-7E2B-4E55-9F0B-2F5A3C1D7B02}
extern const IID IID_IOVArray;   // {6C1E0A31-7E2B-4E55-9F0B-2F5A3C1D7B03}

struct IOVBuffer : IUnknown {
  virtual UINT GetSize() = 0;
  // The content (null when empty).
  virtual const BYTE* GetData() = 0;
  // Sets the content to size bytes (new bytes zero) and returns them for
  // writing; null when size is not 0 and memory runs out.
  virtual BYTE* SetSize(UINT size) = 0;
  // Sets the content to a copy of the bytes.
  virtual HRESULT SetData(const void* data, UINT size) = 0;
  // Read access: the content and its size, until EndAccess.
  virtual const BYTE* BeginAccess(UINT* size) = 0;
  virtual void EndAccess() = 0;
};

struct IOVArray;

struct IOVData : IUnknown {
  virtual UINT GetCount() = 0;
  // The key at an index (insertion order); null past the end.
  virtual const char* GetKeyAt(UINT index) = 0;
  virtual OVDataType GetType(const char* key) = 0;
  virtual BOOL HasKey(const char* key) = 0;
  virtual HRESULT Remove(const char* key) = 0;
  virtual void Clear() = 0;
  // Copies every item into dest (objects by reference), replacing items of
  // the same key there.
  virtual HRESULT CopyTo(IOVData* dest) = 0;

  // Setters replace the key's value whatever its kind was; E_INVALIDARG
  // for a null key.
  virtual HRESULT SetChar(const char* key, char v) = 0;
  virtual HRESULT SetUChar(const char* key, unsigned char v) = 0;
  virtual HRESULT SetShort(const char* key, short v) = 0;
  virtual HRESULT SetUShort(const char* key, unsigned short v) = 0;
  virtual HRESULT SetInt(const char* key, int v) = 0;
  virtual HRESULT SetUInt(const char* key, unsigned int v) = 0;
  virtual HRESULT SetLLong(const char* key, long long v) = 0;
  virtual HRESULT SetULLong(const char* key, unsigned long long v) = 0;
  virtual HRESULT SetFloat(const char* key, float v) = 0;
  virtual HRESULT SetDouble(const char* key, double v) = 0;
  virtual HRESULT SetMd5Hash(const char* key, const BYTE v[16]) = 0;
  virtual HRESULT SetSha1Hash(const char* key, const BYTE v[20]) = 0;
  virtual HRESULT SetString(const char* key, LPCWSTR v) = 0;
  virtual HRESULT SetBuffer(const char* key, IOVBuffer* v) = 0;
  virtual HRESULT SetKeyValue(const char* key, IOVData* v) = 0;
  virtual HRESULT SetResultSet(const char* key, IOVArray* v) = 0;
  virtual HRESULT SetOther(const char* key, IUnknown* v) = 0;

  // Getters: S_OK, OV_E_NOTFOUND, OV_E_TYPEMISMATCH, E_POINTER.
  virtual HRESULT GetChar(const char* key, char* v) = 0;
  virtual HRESULT GetUChar(const char* key, unsigned char* v) = 0;
  virtual HRESULT GetShort(const char* key, short* v) = 0;
  virtual HRESULT GetUShort(const char* key, unsigned short* v) = 0;
  virtual HRESULT GetInt(const char* key, int* v) = 0;
  virtual HRESULT GetUInt(const char* key, unsigned int* v) = 0;
  virtual HRESULT GetLLong(const char* key, long long* v) = 0;
  virtual HRESULT GetULLong(const char* key, unsigned long long* v) = 0;
  virtual HRESULT GetFloat(const char* key, float* v) = 0;
  virtual HRESULT GetDouble(const char* key, double* v) = 0;
  virtual HRESULT GetMd5Hash(const char* key, BYTE v[16]) = 0;
  virtual HRESULT GetSha1Hash(const char* key, BYTE v[20]) = 0;
  // A new automation string the caller frees (COVBSTR's & takes it).
  virtual HRESULT GetString(const char* key, BSTR* v) = 0;
  virtual HRESULT GetBuffer(const char* key, IOVBuffer** v) = 0;
  virtual HRESULT GetKeyValue(const char* key, IOVData** v) = 0;
  virtual HRESULT GetResultSet(const char* key, IOVArray** v) = 0;
  virtual HRESULT GetOther(const char* key, IUnknown** v) = 0;
};

struct IOVArray : IUnknown {
  virtual UINT GetCount() = 0;
  virtual OVDataType GetTypeAt(UINT index) = 0;
  virtual HRESULT RemoveAt(UINT index) = 0;
  virtual void Clear() = 0;
  // Appending an object takes a reference; E_POINTER for null.
  virtual HRESULT Append(IOVBuffer* v) = 0;
  virtual HRESULT Append(IOVData* v) = 0;
  virtual HRESULT Append(IOVArray* v) = 0;
  virtual HRESULT AppendString(LPCWSTR v) = 0;
  virtual HRESULT AppendLLong(long long v) = 0;
  // Getters: S_OK, OV_E_NOTFOUND past the end, OV_E_TYPEMISMATCH.
  virtual HRESULT GetAt(UINT index, IOVBuffer** v) = 0;
  virtual HRESULT GetAt(UINT index, IOVData** v) = 0;
  virtual HRESULT GetAt(UINT index, IOVArray** v) = 0;
  virtual HRESULT GetStringAt(UINT index, BSTR* v) = 0;
  virtual HRESULT GetLLongAt(UINT index, long long* v) = 0;
};

namespace Util {
namespace Data {
// Each fills *out with a new empty object holding one reference.
HRESULT CreateOVData(IOVData** out);
HRESULT CreateOVBuffer(IOVBuffer** out);
HRESULT CreateOVArray(IOVArray** out);

// The compiled (".ovd") form of a bag: SaveToBuffer writes the bag, with its
// nested bags, lists, buffers and texts, into the buffer (replacing its
// content); RestoreFromBuffer reads such a buffer back into a bag, adding
// its items (replacing items of the same key). Values of kind
// OVDT_OTHERTYPE have no compiled form: E_NOTIMPL. A buffer that is not a
// whole compiled bag (wrong header, cut short, nested too deep, bytes left
// over) gives E_INVALIDARG and leaves the bag as it was. E_POINTER for null
// arguments.
HRESULT SaveToBuffer(IOVData* data, IOVBuffer* buffer);
HRESULT RestoreFromBuffer(IOVBuffer* buffer, IOVData* data);
}  // namespace Data
}  // namespace Util
