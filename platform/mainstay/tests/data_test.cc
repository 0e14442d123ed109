/*
 * Tests the data objects made by Util::Data: a bag of typed values under string keys, a byte
 * buffer, and an array whose items may differ in kind. Bags and arrays hold other objects by
 * reference, and reading one back gives the caller a reference of its own. Failures come back as
 * result codes that tell a missing key, a wrong kind and a null output apart. Ref ends references
 * with the scope, except in the last test, which counts them by hand.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "mainstay/OVData.h"

namespace {

// Owns one reference and releases it at the end of the scope. Factories and getters write straight
// into p, so p must still be null when its address is passed, or the reference it held is lost.
template <class T>
struct Ref {
  T* p = nullptr;
  ~Ref() { if (p) p->Release(); }
  T* operator->() { return p; }
};

TEST(Bag, EveryValueKindRoundTrips) {
  Ref<IOVData> bag;
  ASSERT_EQ(Util::Data::CreateOVData(&bag.p), S_OK);
  // Two counting runs, one up and one down, so swapped or reversed bytes would show. The setters
  // take no length: the arrays must have exactly 16 and 20 bytes.
  const BYTE md5[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const BYTE sha[20] = {20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  Ref<IOVBuffer> buf;
  Util::Data::CreateOVBuffer(&buf.p);
  buf->SetData("xyz", 3);
  Ref<IOVData> inner;
  Util::Data::CreateOVData(&inner.p);
  inner->SetInt("n", 5);
  Ref<IOVArray> list;
  Util::Data::CreateOVArray(&list.p);
  list->AppendString(u"item");

  // Many values fit just their own kind: 250 is above 127, 60000 above 32767 and 4000000000 above
  // 2147483647, so storing one through a signed or narrower type would break the round trip.
  bag->SetChar("c", -3);
  bag->SetUChar("uc", 250);
  bag->SetShort("s", -30000);
  bag->SetUShort("us", 60000);
  bag->SetInt("i", -2000000000);
  bag->SetUInt("ui", 4000000000u);
  bag->SetLLong("ll", -9000000000000LL);
  bag->SetULLong("ull", 18000000000000000000ULL);
  bag->SetFloat("f", 1.5f);
  bag->SetDouble("d", 2.25);
  bag->SetMd5Hash("md5", md5);
  bag->SetSha1Hash("sha", sha);
  bag->SetString("str", u"文本");
  bag->SetBuffer("buf", buf.p);
  bag->SetKeyValue("kv", inner.p);
  bag->SetResultSet("rs", list.p);
  bag->SetOther("other", buf.p);
  EXPECT_EQ(bag->GetCount(), 17u);

  char c; unsigned char uc; short s; unsigned short us; int i; unsigned int ui;
  long long ll; unsigned long long ull; float f; double d;
  BYTE md5b[16], shab[20];
  EXPECT_EQ(bag->GetChar("c", &c), S_OK); EXPECT_EQ(c, -3);
  EXPECT_EQ(bag->GetUChar("uc", &uc), S_OK); EXPECT_EQ(uc, 250);
  EXPECT_EQ(bag->GetShort("s", &s), S_OK); EXPECT_EQ(s, -30000);
  EXPECT_EQ(bag->GetUShort("us", &us), S_OK); EXPECT_EQ(us, 60000);
  EXPECT_EQ(bag->GetInt("i", &i), S_OK); EXPECT_EQ(i, -2000000000);
  EXPECT_EQ(bag->GetUInt("ui", &ui), S_OK); EXPECT_EQ(ui, 4000000000u);
  EXPECT_EQ(bag->GetLLong("ll", &ll), S_OK); EXPECT_EQ(ll, -9000000000000LL);
  EXPECT_EQ(bag->GetULLong("ull", &ull), S_OK); EXPECT_EQ(ull, 18000000000000000000ULL);
  EXPECT_EQ(bag->GetFloat("f", &f), S_OK); EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(bag->GetDouble("d", &d), S_OK); EXPECT_EQ(d, 2.25);
  EXPECT_EQ(bag->GetMd5Hash("md5", md5b), S_OK); EXPECT_EQ(std::memcmp(md5, md5b, 16), 0);
  EXPECT_EQ(bag->GetSha1Hash("sha", shab), S_OK); EXPECT_EQ(std::memcmp(sha, shab, 20), 0);
  COVBSTR text;
  EXPECT_EQ(bag->GetString("str", &text), S_OK);
  EXPECT_EQ(COVStringW(text), COVStringW(u"文本"));
  Ref<IOVBuffer> gotBuf;
  EXPECT_EQ(bag->GetBuffer("buf", &gotBuf.p), S_OK);
  // The bag hands back the very buffer that was stored, not a copy.
  EXPECT_EQ(gotBuf.p, buf.p);
  Ref<IOVData> gotInner;
  EXPECT_EQ(bag->GetKeyValue("kv", &gotInner.p), S_OK);
  EXPECT_EQ(gotInner->GetInt("n", &i), S_OK); EXPECT_EQ(i, 5);
  Ref<IOVArray> gotList;
  EXPECT_EQ(bag->GetResultSet("rs", &gotList.p), S_OK);
  EXPECT_EQ(gotList->GetCount(), 1u);
  Ref<IUnknown> other;
  EXPECT_EQ(bag->GetOther("other", &other.p), S_OK);

  // Kinds and key order.
  const OVDataType kinds[] = {OVDT_CHAR, OVDT_UCHAR, OVDT_SHORT, OVDT_USHORT, OVDT_INT, OVDT_UINT,
                              OVDT_LLONG, OVDT_ULLONG, OVDT_FLOAT, OVDT_DOUBLE, OVDT_MD5HASH,
                              OVDT_SHA1HASH, OVDT_STRING, OVDT_BUFFER, OVDT_KEYVALUE, OVDT_RESULTSET,
                              OVDT_OTHERTYPE};
  // GetKeyAt follows the order in which keys were set, so kinds must list the types in the order
  // of the setters above: index 1 is "uc", hence OVDT_UCHAR. Sorted keys would begin with "buf".
  for (UINT k = 0; k < 17; ++k) EXPECT_EQ(bag->GetType(bag->GetKeyAt(k)), kinds[k]) << k;
  EXPECT_STREQ(g_szOVDataTypeNames[OVDT_RESULTSET], "ResultSet");
}

TEST(Bag, MissingKeysWrongKindsAndReplacement) {
  Ref<IOVData> bag;
  Util::Data::CreateOVData(&bag.p);
  int i = 7;
  EXPECT_EQ(bag->GetInt("none", &i), OV_E_NOTFOUND);
  // A failed read leaves the output alone, so a caller can preset a default.
  EXPECT_EQ(i, 7);
  bag->SetInt("k", 1);
  long long ll;
  // The kind must match exactly; an int is not widened even though it would fit.
  EXPECT_EQ(bag->GetLLong("k", &ll), OV_E_TYPEMISMATCH);
  EXPECT_EQ(bag->GetInt("k", nullptr), E_POINTER);
  // Setting an existing key replaces its value and its kind, so the count stays at 1.
  bag->SetString("k", u"now text");
  EXPECT_EQ(bag->GetType("k"), OVDT_STRING);
  EXPECT_EQ(bag->GetCount(), 1u);
  EXPECT_EQ(bag->SetInt(nullptr, 1), E_INVALIDARG);
  // A bag holding itself would keep its own reference count above zero and could never be freed.
  EXPECT_EQ(bag->SetKeyValue("self", bag.p), E_INVALIDARG);
  EXPECT_EQ(bag->Remove("k"), S_OK);
  EXPECT_EQ(bag->Remove("k"), OV_E_NOTFOUND);
  // GetType has no result code, so an absent key is reported as OVDT_TYPE_BEGIN.
  EXPECT_EQ(bag->GetType("k"), OVDT_TYPE_BEGIN);
}

TEST(Bag, CopyToFillsAnotherBag) {
  Ref<IOVData> a, b;
  Util::Data::CreateOVData(&a.p);
  Util::Data::CreateOVData(&b.p);
  a->SetInt("x", 1);
  a->SetString("y", u"text");
  b->SetInt("x", 99);
  b->SetInt("z", 3);
  // Copying merges: x goes from 99 to 1, y is added and z is kept, which gives 3 keys.
  EXPECT_EQ(a->CopyTo(b.p), S_OK);
  int v;
  b->GetInt("x", &v);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(b->GetCount(), 3u);
  EXPECT_EQ(a->CopyTo(nullptr), E_POINTER);
}

TEST(Buffer, SizeDataAndAccess) {
  Ref<IOVBuffer> buf;
  Util::Data::CreateOVBuffer(&buf.p);
  EXPECT_EQ(buf->GetSize(), 0u);
  EXPECT_EQ(buf->GetData(), nullptr);
  BYTE* w = buf->SetSize(208);
  ASSERT_NE(w, nullptr);
  // New space is zero-filled up to the last of the 208 bytes.
  EXPECT_EQ(w[207], 0);
  w[0] = 0xAB;
  UINT size = 0;
  // Returns the address and size together; EndAccess closes the access.
  const BYTE* r = buf->BeginAccess(&size);
  EXPECT_EQ(size, 208u);
  EXPECT_EQ(r[0], 0xAB);
  buf->EndAccess();
  EXPECT_EQ(buf->SetData(nullptr, 1), E_POINTER);
}

TEST(Array, ItemsOfSeveralKinds) {
  Ref<IOVArray> arr;
  Util::Data::CreateOVArray(&arr.p);
  Ref<IOVBuffer> buf;
  Util::Data::CreateOVBuffer(&buf.p);
  Ref<IOVData> bag;
  Util::Data::CreateOVData(&bag.p);
  EXPECT_EQ(arr->Append(buf.p), S_OK);
  EXPECT_EQ(arr->Append(bag.p), S_OK);
  EXPECT_EQ(arr->AppendString(u"s"), S_OK);
  EXPECT_EQ(arr->AppendLLong(-4), S_OK);
  EXPECT_EQ(arr->Append(static_cast<IOVBuffer*>(nullptr)), E_POINTER);
  // The refused null added nothing, so just the four good items count.
  EXPECT_EQ(arr->GetCount(), 4u);
  Ref<IOVBuffer> gotBuf;
  EXPECT_EQ(arr->GetAt(0, &gotBuf.p), S_OK);
  Ref<IOVData> wrong;
  EXPECT_TRUE(FAILED(arr->GetAt(0, &wrong.p)));  // a buffer, not a bag
  EXPECT_EQ(wrong.p, nullptr);
  Ref<IOVData> gotBag;
  EXPECT_EQ(arr->GetAt(1, &gotBag.p), S_OK);
  COVBSTR s;
  EXPECT_EQ(arr->GetStringAt(2, &s), S_OK);
  long long v;
  EXPECT_EQ(arr->GetLLongAt(3, &v), S_OK);
  EXPECT_EQ(v, -4);
  Ref<IOVBuffer> past;
  EXPECT_EQ(arr->GetAt(9, &past.p), OV_E_NOTFOUND);
  // Later items move down: the bag from index 1 is now at index 0.
  EXPECT_EQ(arr->RemoveAt(0), S_OK);
  EXPECT_EQ(arr->GetTypeAt(0), OVDT_KEYVALUE);
}

TEST(Objects, HoldReferences) {
  IOVBuffer* buf;
  Util::Data::CreateOVBuffer(&buf);
  IOVArray* arr;
  Util::Data::CreateOVArray(&arr);
  arr->Append(buf);
  // Release returns what is left: creation and Append made 2, so 1 remains.
  EXPECT_EQ(buf->Release(), 1u);  // the array's reference remains
  IOVBuffer* back;
  arr->GetAt(0, &back);
  EXPECT_EQ(back, buf);
  // Gives back the reference GetAt added. The array still holds the last one and drops it when it
  // is released itself.
  back->Release();
  arr->Release();
  void* q = nullptr;
  IOVData* bag;
  Util::Data::CreateOVData(&bag);
  EXPECT_EQ(bag->QueryInterface(IID_IOVData, &q), S_OK);
  EXPECT_EQ(bag->QueryInterface(IID_IOVBuffer, &q), E_NOINTERFACE);
  // One release for the creation and one for the successful QueryInterface; the failed one took no
  // reference.
  bag->Release();
  bag->Release();
}

}  // namespace
