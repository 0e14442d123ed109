// Data bags, buffers and lists, and their bytes form.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

using pgtest::Text;

// Checks data bags, buffers and lists on their own, with no control or service involved. Values go
// in through typed setters and are read back through getters of other widths and kinds, and whole
// bags are turned into bytes and loaded again. RichBag supplies the content for the bytes and
// clone tests, and the local Bytes helper gives the serialized form, which serves as a
// fingerprint: equal bytes mean the same keys, kinds, values and order. Refused calls are checked
// for leaving things as they were.
CComPtr<IPGData> NewBag() {
  CComPtr<IPGData> b;
  PGCreateData(&b);
  return b;
}

TEST(PGData, IntegersReadAtAnyWidthTheirNumberFits) {
  CComPtr<IPGData> bag = NewBag();
  // The 7 is stored as 1, as the GetBool check further down shows.
  bag->PutBool("bFlag", 7);  // a boolean is 0 or 1
  bag->PutByte("cByte", 200);
  bag->PutWord("wWord", 60000);
  bag->PutDWord("dwBig", 0xFFFFFFFFu);
  bag->PutQWord("dwSSO_Account_dwAccountUin", 5000000001ULL);
  bag->PutInt("nNeg", -5);
  bag->PutInt("nPos", 300);

  struct Case {
    const char* key;
    // The value decides, not the width it was stored with. 300 was put as an int and reads as a
    // word but not as a byte, 0xFFFFFFFF fits a DWORD but not a signed LONG, and -5 fits no
    // unsigned type.
    HRESULT byte_hr, word_hr, dword_hr, int_hr;
  } cases[] = {
      {"bFlag", S_OK, S_OK, S_OK, S_OK},
      {"cByte", S_OK, S_OK, S_OK, S_OK},
      {"wWord", PG_E_RANGE, S_OK, S_OK, S_OK},
      {"dwBig", PG_E_RANGE, PG_E_RANGE, S_OK, PG_E_RANGE},
      {"dwSSO_Account_dwAccountUin", PG_E_RANGE, PG_E_RANGE, PG_E_RANGE, PG_E_RANGE},
      {"nNeg", PG_E_RANGE, PG_E_RANGE, PG_E_RANGE, S_OK},
      {"nPos", PG_E_RANGE, S_OK, S_OK, S_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // Patterns other than zero, so that an output left alone can be told from one set to 0.
    BYTE b = 0xAA;
    WORD w = 0xAAAA;
    DWORD d = 0xAAAAAAAA;
    LONG n = 0x5A5A5A5A;
    EXPECT_EQ(bag->GetByte(c.key, &b), c.byte_hr);
    EXPECT_EQ(bag->GetWord(c.key, &w), c.word_hr);
    EXPECT_EQ(bag->GetDWord(c.key, &d), c.dword_hr);
    EXPECT_EQ(bag->GetInt(c.key, &n), c.int_hr);
    // A number that does not fit leaves the output as it was.
    if (c.dword_hr != S_OK) { EXPECT_EQ(d, 0xAAAAAAAAu); }
  }
  BOOL flag = 0;
  ASSERT_EQ(bag->GetBool("bFlag", &flag), S_OK);
  EXPECT_EQ(flag, 1);
  ULONGLONG uin = 0;
  ASSERT_EQ(bag->GetQWord("dwSSO_Account_dwAccountUin", &uin), S_OK);
  EXPECT_EQ(uin, 5000000001ULL);
  LONG neg = 0;
  bag->GetInt("nNeg", &neg);
  EXPECT_EQ(neg, -5);
  EXPECT_EQ(bag->GetKind("dwSSO_Account_dwAccountUin"), PGDK_QWORD);
  EXPECT_EQ(bag->GetKind("missing"), PGDK_NONE);
  DWORD missing = 0;
  EXPECT_EQ(bag->GetDWord("missing", &missing), PG_E_NOTFOUND);
  // The key exists and the number fits, so the null output pointer is the only thing wrong.
  EXPECT_EQ(bag->GetDWord("dwBig", nullptr), E_POINTER);
}

TEST(PGData, KindsAreKeptAndMismatchesReported) {
  CComPtr<IPGData> bag = NewBag();
  ASSERT_EQ(bag->PutString("strName", u"名字"), S_OK);
  ASSERT_EQ(bag->PutBytes("bufTicket", "\x01\x02\x03", 3), S_OK);
  DWORD d;
  // Asking for the wrong kind is reported as a mismatch, distinct from a number out of range; text
  // is not converted.
  EXPECT_EQ(bag->GetDWord("strName", &d), PG_E_TYPEMISMATCH);
  CComPtr<IPGBuffer> buf;
  EXPECT_EQ(bag->GetBuffer("strName", &buf), PG_E_TYPEMISMATCH);
  BSTR s = nullptr;
  EXPECT_EQ(bag->GetString("bufTicket", &s), PG_E_TYPEMISMATCH);
  EXPECT_EQ(Text(bag, "strName"), "名字");
  // Setting a key again replaces value and kind, keeping its place.
  bag->PutDWord("strName", 3);
  EXPECT_EQ(bag->GetKind("strName"), PGDK_DWORD);
  // Replacing the text with a number left the key at index 0 and the count at 2, which matters
  // because the bytes form follows this order.
  EXPECT_STREQ(bag->GetKeyAt(0), "strName");
  EXPECT_EQ(bag->GetCount(), 2u);
  EXPECT_EQ(bag->PutDWord("", 1), E_INVALIDARG);
  EXPECT_EQ(bag->PutDWord(nullptr, 1), E_INVALIDARG);
  // A null buffer is refused, not stored as an empty one.
  EXPECT_EQ(bag->PutBuffer("bufX", nullptr), E_POINTER);
  EXPECT_EQ(bag->Remove("strName"), S_OK);
  EXPECT_EQ(bag->Remove("strName"), PG_E_NOTFOUND);
}

TEST(PGData, NestedBagsAndListsAreHeldByReference) {
  CComPtr<IPGData> bag = NewBag();
  CComPtr<IPGData> child;
  ASSERT_EQ(bag->CreateChild("dataQRParam", &child), S_OK);
  child->PutDWord("dwQRSize", 4);  // visible through the parent
  CComPtr<IPGData> again;
  ASSERT_EQ(bag->GetData("dataQRParam", &again), S_OK);
  DWORD size = 0;
  again->GetDWord("dwQRSize", &size);
  EXPECT_EQ(size, 4u);

  CComPtr<IPGDataList> list;
  PGCreateDataList(&list);
  CComPtr<IPGData> a = NewBag(), b = NewBag(), c = NewBag();
  // Each bag carries its own number, so the order of the list can be read back.
  a->PutDWord("i", 1);
  b->PutDWord("i", 2);
  c->PutDWord("i", 3);
  list->Append(a);
  list->InsertAt(0, b);    // b a
  list->InsertAt(99, c);   // b a c: past the end appends
  ASSERT_EQ(list->GetCount(), 3u);
  // Usable for an index within the list only, since the item is dereferenced without a check.
  auto at = [&](DWORD i) {
    CComPtr<IPGData> item;
    list->GetAt(i, &item);
    DWORD v = 0;
    item->GetDWord("i", &v);
    return v;
  };
  EXPECT_EQ(at(0), 2u);
  EXPECT_EQ(at(1), 1u);
  EXPECT_EQ(at(2), 3u);
  EXPECT_EQ(list->RemoveAt(1), S_OK);
  // Removing index 1 moved the last item down from 2 to 1.
  EXPECT_EQ(at(1), 3u);
  EXPECT_EQ(list->RemoveAt(5), PG_E_NOTFOUND);
  CComPtr<IPGData> none;
  // Index 2 was valid before the removal and is now just past the end.
  EXPECT_EQ(list->GetAt(2, &none), PG_E_NOTFOUND);
}

// A bag with every kind, nested two deep.
CComPtr<IPGData> RichBag() {
  CComPtr<IPGData> bag = NewBag();
  bag->PutBool("bAutoLogin", 1);
  bag->PutByte("cSCT", 5);
  bag->PutWord("wProxy_Port", 8080);
  bag->PutDWord("dwServiceID", 549000910);
  // All 64 bits set, so a loss of width or a signed reading on the way would show.
  bag->PutQWord("dwAccoutUin", 0xFFFFFFFFFFFFFFFFULL);
  bag->PutInt("nCode", -2);
  // The last character lies outside the 16-bit range and takes two UTF-16 units, so the round trip
  // covers surrogate pairs.
  bag->PutString("strSSO_Account_strNickName", u"昵称 \U0001F600");
  bag->PutString("strEmpty", u"");
  // The first byte is zero, so the content survives only if the explicit length is used
  // throughout.
  bag->PutBytes("pSC", "\x00\xFF\x10", 3);
  // A null pointer is accepted here because the length is 0.
  bag->PutBytes("bufEmpty", nullptr, 0);
  CComPtr<IPGData> child;
  bag->CreateChild("SSO_Account_ServiceInfo", &child);
  child->PutBytes("bufServiceTicket", "ticket", 6);
  CComPtr<IPGDataList> list;
  PGCreateDataList(&list);
  CComPtr<IPGData> item = NewBag();
  item->PutQWord("dwSSO_Account_dwAccountUin", 10001);
  CComPtr<IPGStrList> texts;
  PGCreateStrList(&texts);
  texts->Append(u"alice");
  // An empty text is still an item; the round trip test expects a count of 2.
  texts->Append(u"");
  item->PutStrList("SSO_Account_AccountValueList", texts);
  list->Append(item);
  bag->PutDataList("PVALIST", list);
  return bag;
}

// Builds the string from pointer and size, so zero bytes are kept. The check is an EXPECT because
// ASSERT macros cannot be used in a function that returns a value.
std::string Bytes(IPGData* bag) {
  CComPtr<IPGBuffer> b;
  EXPECT_EQ(bag->Serialize(&b), S_OK);
  return std::string(reinterpret_cast<const char*>(b->GetData()), b->GetSize());
}

TEST(PGData, BytesFormRoundTripsEveryKind) {
  CComPtr<IPGData> bag = RichBag();
  const std::string bytes = Bytes(bag);
  CComPtr<IPGData> back = NewBag();
  ASSERT_EQ(back->LoadFromBytes(static_cast<DWORD>(bytes.size()), bytes.data()), S_OK);
  EXPECT_EQ(Bytes(back), bytes);  // same content, same order, same kinds
  EXPECT_EQ(Text(back, "strSSO_Account_strNickName"), "昵称 \xF0\x9F\x98\x80");
  ULONGLONG uin = 0;
  back->GetQWord("dwAccoutUin", &uin);
  EXPECT_EQ(uin, 0xFFFFFFFFFFFFFFFFULL);
  CComPtr<IPGDataList> list;
  ASSERT_EQ(back->GetDataList("PVALIST", &list), S_OK);
  CComPtr<IPGData> item;
  list->GetAt(0, &item);
  CComPtr<IPGStrList> texts;
  ASSERT_EQ(item->GetStrList("SSO_Account_AccountValueList", &texts), S_OK);
  ASSERT_EQ(texts->GetCount(), 2u);
  BSTR first = nullptr;
  texts->GetAt(0, &first);
  EXPECT_EQ(Utf16ToUtf8(first), "alice");
  SysFreeString(first);
}

TEST(PGData, LoadFromBytesRefusesAnythingButAWholeBagAndKeepsItsContent) {
  const std::string good = Bytes(RichBag());
  CComPtr<IPGData> target = NewBag();
  target->PutDWord("dwKeep", 42);
  // A snapshot of the target; after each malformed case below the bytes must still equal it.
  const std::string before = Bytes(target);

  // Every proper prefix of a good bag is refused.
  for (size_t n = 0; n < good.size(); ++n) {
    ASSERT_EQ(target->LoadFromBytes(static_cast<DWORD>(n), good.data()), PG_E_BADFORMAT) << "prefix " << n;
  }
  // One byte too many is also an error: the bag has to end exactly where the input does.
  std::string trailing = good + "x";
  EXPECT_EQ(target->LoadFromBytes(static_cast<DWORD>(trailing.size()), trailing.data()), PG_E_BADFORMAT);

  struct Case {
    const char* what;
    std::string bytes;
  };
  // Copies the number in the machine's own byte order, so the hand-made cases assume that this is
  // the order the format uses.
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  std::string deep;  // 20 nested bags: deeper than allowed
  // Each level is a count of 1, a key length of 1, the key "d" and the kind byte: 8 bytes. Twenty
  // levels and the innermost count of 0 make 164 bytes.
  for (int i = 0; i < 20; ++i) deep += u32(1) + u16(1) + "d" + std::string(1, static_cast<char>(PGDK_DATA));
  deep += u32(0);
  // An entry is key length, key, kind and value. Several cases claim more than is there, such as a
  // buffer of 1000 bytes with 3 present. Text lengths count UTF-16 units, so the 3 in the zero
  // unit case covers 'a', 0 and 'b'.
  const Case cases[] = {
      {"unknown kind", u32(1) + u16(1) + "k" + std::string(1, '\x7f') + u32(0)},
      {"duplicate key", u32(2) + u16(1) + "k" + std::string(1, PGDK_BYTE) + "\x01" + u16(1) + "k" +
                            std::string(1, PGDK_BYTE) + "\x02"},
      {"empty key", u32(1) + u16(0) + std::string(1, PGDK_BYTE) + "\x01"},
      {"count larger than the bytes", u32(0x40000000)},
      {"buffer longer than the bytes", u32(1) + u16(1) + "b" + std::string(1, PGDK_BUFFER) + u32(1000) + "abc"},
      {"text longer than the bytes", u32(1) + u16(1) + "s" + std::string(1, PGDK_STRING) + u32(0x7fffffff)},
      {"boolean other than 0 or 1", u32(1) + u16(1) + "b" + std::string(1, PGDK_BOOL) + u32(2)},
      {"nested too deep", deep},
      {"text holding a zero unit", u32(1) + u16(1) + "s" + std::string(1, PGDK_STRING) + u32(3) + u16('a') + u16(0) +
                                       u16('b')},
      {"text list item holding a zero unit", u32(1) + u16(1) + "l" + std::string(1, PGDK_STRLIST) + u32(1) + u32(2) +
                                                 u16(0) + u16('x')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(target->LoadFromBytes(static_cast<DWORD>(c.bytes.size()), c.bytes.data()), PG_E_BADFORMAT) << c.what;
    // A load that fails part way must not leave some of the new keys behind.
    EXPECT_EQ(Bytes(target), before) << c.what;
  }
  EXPECT_EQ(target->LoadFromBytes(4, nullptr), E_POINTER);
}

TEST(PGData, CloneIsDeep) {
  CComPtr<IPGData> bag = RichBag();
  CComPtr<IPGData> copy;
  ASSERT_EQ(bag->Clone(&copy), S_OK);
  CComPtr<IPGBuffer> original;
  bag->GetBuffer("pSC", &original);
  // The source is changed after the copy was made. A shallow clone would share the buffer and the
  // child bag, and the changes would show up in it.
  original->SetData("zz", 2);
  CComPtr<IPGData> child;
  bag->GetData("SSO_Account_ServiceInfo", &child);
  child->PutDWord("dwAdded", 1);
  // The length is passed to the string because the content starts with a zero byte.
  EXPECT_EQ(pgtest::Bytes(copy, "pSC"), std::string("\x00\xFF\x10", 3));
  CComPtr<IPGData> copied_child;
  copy->GetData("SSO_Account_ServiceInfo", &copied_child);
  EXPECT_FALSE(copied_child->HasKey("dwAdded"));
}

TEST(PGData, BufferCopiesAndClears) {
  CComPtr<IPGBuffer> b;
  PGCreateBuffer(&b);
  EXPECT_EQ(b->GetSize(), 0u);
  EXPECT_EQ(b->GetData(), nullptr);
  char src[4] = {'a', 'b', 'c', 'd'};
  b->SetData(src, 4);
  // Changes the caller's array after the call; the buffer must still read "abcd", as it owns a
  // copy.
  src[0] = 'x';
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->GetData()), 4), "abcd");
  // Null is an error once the length is not 0.
  EXPECT_EQ(b->SetData(nullptr, 3), E_POINTER);
  b->Clear();
  EXPECT_EQ(b->GetSize(), 0u);
}

}  // namespace
