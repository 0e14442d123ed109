// The sign-on platform's data objects: typed key/value bags, byte buffers,
// bag lists and text lists.
//
// A bag (IPGData) keeps values under UTF-8 keys in the order first set. By
// convention the letters of a key before its first capital tell the kind of
// its value: b boolean (32-bit), c byte, w 16-bit, dw 32-bit, qw 64-bit, n
// 32-bit signed, str text, buf byte buffer, data nested bag; keys without such
// a prefix ("PVALIST", "pSC", "SSO_QR_bufQRPic") hold whatever their users
// agree on. The bag does not police the convention; it keeps each value's kind
// as put.
//
// Integers: every integer getter reads a value of any integer kind whose
// number fits the asked width (a boolean reads as 0 or 1); a number that does
// not fit answers PG_E_RANGE and leaves the output unchanged, so a 64-bit
// account number is never cut to 32 bits silently. Account numbers are put as
// 64-bit values (PutQWord) under their usual keys.
//
// Objects (buffers, bags, lists) are held by reference: putting one takes a
// reference, getting one hands out a new reference. Texts are UTF-16; GetString
// hands out a new BSTR the caller frees. Byte buffers are wiped when released.
//
// A bag can be written to bytes (Serialize) and filled from bytes
// (LoadFromBytes), e.g. for events that cross from the platform to a window.
//
// Thread: objects are not locked; one thread at a time uses an object.
#pragma once

#include "win/bstr.h"
#include "win/unknown.h"

enum PGDataKind {
  PGDK_NONE = 0,  // no such key
  PGDK_BOOL,
  PGDK_BYTE,
  PGDK_WORD,
  PGDK_DWORD,
  PGDK_QWORD,
  PGDK_INT,
  PGDK_STRING,
  PGDK_BUFFER,
  PGDK_DATA,
  PGDK_DATALIST,
  PGDK_STRLIST,
};

// Results besides S_OK, E_POINTER and E_INVALIDARG.
constexpr HRESULT PG_E_NOTFOUND = static_cast<HRESULT>(0x80070490u);      // no such key or index
constexpr HRESULT PG_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);  // the value has another kind
constexpr HRESULT PG_E_RANGE = static_cast<HRESULT>(0x8002000Au);         // the number does not fit
constexpr HRESULT PG_E_BADFORMAT = static_cast<HRESULT>(0x8007000Du);     // bytes are not a bag

extern const IID IID_IPGData;      // {DCE82D4D-D85A-473B-8E9A-A93D89EDAD72}
extern const IID IID_IPGBuffer;    // {5B0E2D71-6C0A-4F4B-9A0C-3E61D3A3B201}
extern const IID IID_IPGDataList;  // {5B0E2D71-6C0A-4F4B-9A0C-3E61D3A3B202}
extern const IID IID_IPGStrList;   // {5B0E2D71-6C0A-4F4B-9A0C-3E61D3A3B203}

struct IPGBuffer : IUnknown {
  virtual DWORD GetSize() = 0;
  // The content; null when empty. Valid until the next change.
  virtual const BYTE* GetData() = 0;
  // Replaces the content with a copy of size bytes (the old content is wiped).
  virtual HRESULT SetData(const void* data, DWORD size) = 0;
  // Wipes and empties.
  virtual void Clear() = 0;

 protected:
  ~IPGBuffer() = default;
};

struct IPGData;

struct IPGDataList : IUnknown {
  virtual DWORD GetCount() = 0;
  virtual HRESULT GetAt(DWORD index, IPGData** out) = 0;
  // Inserts before index; an index at or past the end appends.
  virtual HRESULT InsertAt(DWORD index, IPGData* item) = 0;
  virtual HRESULT RemoveAt(DWORD index) = 0;
  virtual HRESULT Append(IPGData* item) = 0;
  virtual void Clear() = 0;

 protected:
  ~IPGDataList() = default;
};

struct IPGStrList : IUnknown {
  virtual DWORD GetCount() = 0;
  virtual HRESULT GetAt(DWORD index, BSTR* out) = 0;
  virtual HRESULT InsertAt(DWORD index, LPCWSTR text) = 0;
  virtual HRESULT RemoveAt(DWORD index) = 0;
  virtual HRESULT Append(LPCWSTR text) = 0;
  virtual void Clear() = 0;

 protected:
  ~IPGStrList() = default;
};

struct IPGData : IUnknown {
  virtual DWORD GetCount() = 0;
  // The key at an index (insertion order); null past the end.
  virtual const char* GetKeyAt(DWORD index) = 0;
  virtual PGDataKind GetKind(const char* key) = 0;
  virtual BOOL HasKey(const char* key) = 0;
  virtual HRESULT Remove(const char* key) = 0;
  virtual void Clear() = 0;

  // Setters replace the key's value whatever its kind was; E_INVALIDARG for a
  // null or empty key, E_POINTER for a null object.
  virtual HRESULT PutBool(const char* key, BOOL v) = 0;
  virtual HRESULT PutByte(const char* key, BYTE v) = 0;
  virtual HRESULT PutWord(const char* key, WORD v) = 0;
  virtual HRESULT PutDWord(const char* key, DWORD v) = 0;
  virtual HRESULT PutQWord(const char* key, ULONGLONG v) = 0;
  virtual HRESULT PutInt(const char* key, LONG v) = 0;
  virtual HRESULT PutString(const char* key, LPCWSTR v) = 0;  // null: empty text
  virtual HRESULT PutBuffer(const char* key, IPGBuffer* v) = 0;
  // A buffer holding a copy of the bytes.
  virtual HRESULT PutBytes(const char* key, const void* data, DWORD size) = 0;
  virtual HRESULT PutData(const char* key, IPGData* v) = 0;
  virtual HRESULT PutDataList(const char* key, IPGDataList* v) = 0;
  virtual HRESULT PutStrList(const char* key, IPGStrList* v) = 0;
  // Makes a new empty bag, puts it under key and hands it out.
  virtual HRESULT CreateChild(const char* key, IPGData** out) = 0;

  // Getters: S_OK, PG_E_NOTFOUND, PG_E_TYPEMISMATCH, PG_E_RANGE, E_POINTER.
  virtual HRESULT GetBool(const char* key, BOOL* v) = 0;
  virtual HRESULT GetByte(const char* key, BYTE* v) = 0;
  virtual HRESULT GetWord(const char* key, WORD* v) = 0;
  virtual HRESULT GetDWord(const char* key, DWORD* v) = 0;
  virtual HRESULT GetQWord(const char* key, ULONGLONG* v) = 0;
  virtual HRESULT GetInt(const char* key, LONG* v) = 0;
  virtual HRESULT GetString(const char* key, BSTR* v) = 0;
  virtual HRESULT GetBuffer(const char* key, IPGBuffer** v) = 0;
  virtual HRESULT GetData(const char* key, IPGData** v) = 0;
  virtual HRESULT GetDataList(const char* key, IPGDataList** v) = 0;
  virtual HRESULT GetStrList(const char* key, IPGStrList** v) = 0;

  // A deep copy (buffers and lists copied too).
  virtual HRESULT Clone(IPGData** out) = 0;
  // The bag as bytes (a new buffer).
  virtual HRESULT Serialize(IPGBuffer** out) = 0;
  // Replaces the content with the bag in length bytes at data; on
  // PG_E_BADFORMAT (or any failure) the content is unchanged.
  virtual HRESULT LoadFromBytes(DWORD length, const void* data) = 0;

 protected:
  ~IPGData() = default;
};

// Each makes a new empty object holding one reference for the caller.
HRESULT PGCreateData(IPGData** out);
HRESULT PGCreateBuffer(IPGBuffer** out);
HRESULT PGCreateDataList(IPGDataList** out);
HRESULT PGCreateStrList(IPGStrList** out);
