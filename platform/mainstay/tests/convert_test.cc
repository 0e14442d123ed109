/*
 * Checks how data gets into nested bags and lists and out again: XML files read into a bag, with
 * path labels replaced on request, and the compiled byte form that SaveToBuffer writes and
 * RestoreFromBuffer reads. The XML tests write their input below the fixture's folder. The byte
 * tests save a bag and restore it, or build the bytes by hand behind the header OVD1. Refused
 * input must leave the target bag as it was, which an entry named kept, put there beforehand,
 * makes visible.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "mainstay/OVBoot.h"
#include "mainstay/OVConvert.h"
#include "mainstay/OVData.h"
#include "mainstay/OVFile.h"
#include "mainstay/OVUtil.h"
#include "test_env.h"
#include "win/unknown.h"
#include "win/utf.h"

namespace {

class Convert : public TempXdg {
 protected:
  // Returns the full path of the new file. The stream is a temporary that closes at the end of its
  // statement, so the text is on disk before the path is used. Binary mode keeps the bytes as
  // given.
  std::u16string Write(const std::string& name, const std::string& text) {
    std::string path = root_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return Utf8ToUtf16(path);
  }
  // A failed read gives a marker text, so a comparison fails with something readable. The bag
  // itself must not be null, since it is called without a check.
  static std::string Str(IOVData* bag, const char* key) {
    COVBSTR s;
    if (FAILED(bag->GetString(key, &s))) return "<none>";
    return COVStringW(s).ToUtf8();
  }
  // bag[key][index] as a bag.
  static CComPtr<IOVData> Item(IOVData* bag, const char* key, UINT index) {
    // Both pointers start out null, so null comes back when the key holds no list.
    CComPtr<IOVArray> list;
    CComPtr<IOVData> item;
    if (SUCCEEDED(bag->GetResultSet(key, &list)) && list) list->GetAt(index, &item);
    return item;
  }
};

// Holds the shapes the reader has to tell apart: a repeated element, a lone one, text with an
// entity, text in CDATA, and an attribute named services beside an element of the same name.
const char kKernel[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- the services of the program -->
<kernel version="1">
  <services>
    <service name="netenv" id="{494A909F-FE6A-4371-B81B-19387C0E76E0}"
             clsid="{11111111-2222-3333-4444-555555555555}" dllname="$(ExeDir)libnetsense.so"/>
    <service name="second" id="{22222222-2222-3333-4444-555555555555}" clsid="{33333333-2222-3333-4444-555555555555}"
             dllname="$(PlatformDir)plugins/libx.so"/>
  </services>
  <note lang="zh">  显示 &amp; 文本  </note>
  <note><![CDATA[a <b>]]></note>
  <services2 services="attribute"/>
</kernel>)";

TEST_F(Convert, XmlBecomesNestedBagsAndLists) {
  CComPtr<IOVData> bag;
  Util::Data::CreateOVData(&bag);
  ASSERT_TRUE(Util::Convert::ConvertXMLToOVData(Write("kernel.xml", kKernel).c_str(), bag, nullptr));
  // The root's contents go straight into the given bag. Attributes become strings under their own
  // names, while child elements become lists, even when there is just one of them.
  EXPECT_EQ(Str(bag, "version"), "1");
  // The shape the service manager reads: services[0].service[i].
  CComPtr<IOVData> services = Item(bag, "services", 0);
  ASSERT_TRUE(services);
  CComPtr<IOVArray> list;
  ASSERT_EQ(services->GetResultSet("service", &list), S_OK);
  ASSERT_EQ(list->GetCount(), 2u);
  CComPtr<IOVData> first = Item(services, "service", 0);
  EXPECT_EQ(Str(first, "name"), "netenv");
  EXPECT_EQ(Str(first, "id"), "{494A909F-FE6A-4371-B81B-19387C0E76E0}");
  // No label set given: labels stay.
  EXPECT_EQ(Str(first, "dllname"), "$(ExeDir)libnetsense.so");
  EXPECT_EQ(Str(Item(services, "service", 1), "name"), "second");
  // Text, trimmed, with entities and CDATA read as text.
  EXPECT_EQ(Str(Item(bag, "note", 0), "#text"), "显示 & 文本");
  EXPECT_EQ(Str(Item(bag, "note", 0), "lang"), "zh");
  EXPECT_EQ(Str(Item(bag, "note", 1), "#text"), "a <b>");
  EXPECT_EQ(Str(Item(bag, "services2", 0), "services"), "attribute");
  // The root has text too, the line breaks and indents between its children, but trimming leaves
  // nothing of it.
  EXPECT_EQ(bag->HasKey("#text"), FALSE);  // blank text is no item
}

TEST_F(Convert, LabelsOfThePlatformSet) {
  std::string package = root_ + "/platform.zpc";
  mkdir(package.c_str(), 0755);
  // The package has to be chosen before the conversion, because PlatformDir is taken from it.
  ASSERT_EQ(Util::CoreCenter::InitPlatform(Utf8ToUtf16(package).c_str()), 1);
  CComPtr<IOVData> bag;
  Util::Data::CreateOVData(&bag);
  ASSERT_TRUE(Util::Convert::ConvertXMLToOVData(Write("kernel.xml", kKernel).c_str(), bag, u"platform"));
  CComPtr<IOVData> services = Item(bag, "services", 0);
  EXPECT_EQ(Str(Item(services, "service", 0), "dllname"), Util::Sys::GetExeDir().ToUtf8() + "libnetsense.so");
  // PlatformDir ends in a slash, so $(PlatformDir)plugins/libx.so needs none of its own after the
  // label.
  EXPECT_EQ(Str(Item(services, "service", 1), "dllname"), package + "/plugins/libx.so");

  // Texts of nested bags and lists; unknown names and open labels stay.
  CComPtr<IOVData> b;
  Util::Data::CreateOVData(&b);
  // One string holds three cases: a known label, an unknown name and a label that is never closed.
  // The first alone is replaced.
  b->SetString("a", u"$(ProgramDir)x $(Unknown) $(ExeDir");
  CComPtr<IOVArray> list;
  Util::Data::CreateOVArray(&list);
  list->AppendString(u"$(PlatformDir)");
  list->AppendLLong(5);
  CComPtr<IOVData> inner;
  Util::Data::CreateOVData(&inner);
  inner->SetString("v", u"[$(ExeDir)]");
  list->Append(inner.get());
  b->SetResultSet("list", list);
  ASSERT_TRUE(Util::Convert::ConvertOVDataSpecialLabel(b, u"platform"));
  // ProgramDir is the parent of the executable's folder: for a program in /opt/c/bin/ the text
  // would begin with /opt/c/x.
  EXPECT_EQ(Str(b, "a"), Util::FS::GetParentDir(Util::Sys::GetExeDir()).ToUtf8() + "x $(Unknown) $(ExeDir");
  CComPtr<IOVArray> got;
  b->GetResultSet("list", &got);
  COVBSTR s;
  got->GetStringAt(0, &s);
  EXPECT_EQ(COVStringW(s).ToUtf8(), package + "/");
  long long n = 0;
  got->GetLLongAt(1, &n);
  EXPECT_EQ(n, 5);
  // This reads through the pointer from before the conversion, so it also shows that labels are
  // replaced in the bags themselves and not in copies.
  EXPECT_EQ(Str(inner, "v"), "[" + Util::Sys::GetExeDir().ToUtf8() + "]");
  // An unknown set name is an error, unlike the null name given to ConvertXMLToOVData above, which
  // leaves the labels as they are.
  EXPECT_FALSE(Util::Convert::ConvertOVDataSpecialLabel(b, u"other"));
  EXPECT_FALSE(Util::Convert::ConvertOVDataSpecialLabel(nullptr, u"platform"));
}

TEST_F(Convert, BadFilesLeaveTheBagAlone) {
  // Lets convtest:ok.xml name the same file that the first row of the table writes.
  FS::MountRoot(u"convtest:", root_);
  // Blanks between a start tag and an end tag, 17 MiB in all: the XML is well formed, so its size
  // is the one reason to refuse it.
  std::string big(17u << 20, ' ');
  big.replace(0, 3, "<a>");
  big.replace(big.size() - 4, 4, "</a>");
  struct Case {
    std::u16string path;
    BOOL want;
  } cases[] = {
      {Write("ok.xml", "<root a=\"1\"/>"), TRUE},
      {u"convtest:ok.xml", TRUE},  // a virtual path
      {Write("broken.xml", "<root><open></root>"), FALSE},
      {Write("empty.xml", ""), FALSE},
      {Write("big.xml", big), FALSE},
      {Utf8ToUtf16(root_ + "/missing.xml"), FALSE},
      {u"relative.xml", FALSE},
      {u"unknownroot:a.xml", FALSE},
  };
  for (const auto& c : cases) {
    CComPtr<IOVData> bag;
    Util::Data::CreateOVData(&bag);
    bag->SetString("kept", u"yes");
    EXPECT_EQ(Util::Convert::ConvertXMLToOVData(c.path.c_str(), bag, nullptr), c.want) << Utf16ToUtf8(c.path);
    EXPECT_EQ(Str(bag, "kept"), "yes");
    // A good file adds its single attribute to the entry already there, which makes 2; a refused
    // file leaves the 1.
    EXPECT_EQ(bag->GetCount(), c.want ? 2u : 1u);
  }
  EXPECT_FALSE(Util::Convert::ConvertXMLToOVData(Write("x.xml", "<a/>").c_str(), nullptr, nullptr));
}

TEST_F(Convert, NeitherExternalEntitiesNorTheNetwork) {
  std::string secret = root_ + "/secret.txt";
  std::ofstream(secret) << "SECRET";
  // Entity e names the file just written and n a network address. A reader that followed e would
  // put SECRET into the element's text.
  std::string xml = "<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + secret +
                    "\"> <!ENTITY n SYSTEM \"http://127.0.0.1:9/x\">]><a v=\"x\">&e;&n;</a>";
  CComPtr<IOVData> bag;
  Util::Data::CreateOVData(&bag);
  // The result is left unchecked on purpose: the conversion may succeed or fail, as long as the
  // file's content does not turn up.
  Util::Convert::ConvertXMLToOVData(Write("xxe.xml", xml).c_str(), bag, nullptr);
  EXPECT_EQ(Str(bag, "#text").find("SECRET"), std::string::npos);
}

// A bag with a value of every kind that has a compiled form.
CComPtr<IOVData> FullBag() {
  CComPtr<IOVData> b;
  Util::Data::CreateOVData(&b);
  // Many of these numbers would change if read with the wrong width or sign: 250 as a signed byte
  // is -6, and 65000 as a signed 16-bit number is -536.
  b->SetChar("c", -5);
  b->SetUChar("uc", 250);
  b->SetShort("s", -30000);
  b->SetUShort("us", 65000);
  b->SetInt("i", -2000000000);
  b->SetUInt("ui", 4000000000u);
  b->SetLLong("ll", -9000000000000000000LL);
  b->SetULLong("ull", 18000000000000000000ULL);
  b->SetFloat("f", 1.5f);
  b->SetDouble("d", -2.25);
  BYTE md5[16], sha[20];
  // One loop fills both hashes: md5 gets 0 to 15 and sha 200 to 219, so bytes above 127 are
  // covered too.
  for (int i = 0; i < 20; ++i) {
    if (i < 16) md5[i] = static_cast<BYTE>(i);
    sha[i] = static_cast<BYTE>(200 + i);
  }
  b->SetMd5Hash("md5", md5);
  b->SetSha1Hash("sha", sha);
  b->SetString("text", u"中文 text");
  b->SetString("empty", u"");
  CComPtr<IOVBuffer> buf;
  Util::Data::CreateOVBuffer(&buf);
  // The data starts with a zero byte, so its length has to be carried separately; measured as a C
  // string it would be empty.
  buf->SetData("\x00\x01\x02", 3);
  b->SetBuffer("buf", buf);
  CComPtr<IOVData> inner;
  Util::Data::CreateOVData(&inner);
  inner->SetString("name", u"inner");
  b->SetKeyValue("bag", inner);
  // A key with a null bag differs from a missing key: after restoring, the key must be found and
  // its value must be null.
  b->SetKeyValue("nullbag", nullptr);
  CComPtr<IOVArray> list, nested;
  Util::Data::CreateOVArray(&list);
  Util::Data::CreateOVArray(&nested);
  nested->AppendLLong(42);
  list->AppendString(u"one");
  list->AppendLLong(-1);
  // buf and inner also stand under keys of b, so saving meets the same two objects twice.
  list->Append(buf.get());
  list->Append(inner.get());
  list->Append(nested.get());
  b->SetResultSet("list", list);
  return b;
}

TEST(CompiledForm, RoundTripKeepsEveryKindAndOrder) {
  CComPtr<IOVData> b = FullBag();
  CComPtr<IOVBuffer> buf;
  Util::Data::CreateOVBuffer(&buf);
  ASSERT_EQ(Util::Data::SaveToBuffer(b, buf), S_OK);
  CComPtr<IOVData> back;
  Util::Data::CreateOVData(&back);
  ASSERT_EQ(Util::Data::RestoreFromBuffer(buf, back), S_OK);
  ASSERT_EQ(back->GetCount(), b->GetCount());
  // Comparing by position checks the order of the keys as well as their presence.
  for (UINT i = 0; i < b->GetCount(); ++i) {
    EXPECT_STREQ(back->GetKeyAt(i), b->GetKeyAt(i));
    EXPECT_EQ(back->GetType(b->GetKeyAt(i)), b->GetType(b->GetKeyAt(i)));
  }
  // Saving the restored bag gives the same bytes.
  CComPtr<IOVBuffer> again;
  Util::Data::CreateOVBuffer(&again);
  ASSERT_EQ(Util::Data::SaveToBuffer(back, again), S_OK);
  ASSERT_EQ(again->GetSize(), buf->GetSize());
  // Equal bytes vouch for the kinds that are not read back one by one below.
  EXPECT_EQ(memcmp(again->GetData(), buf->GetData(), buf->GetSize()), 0);
  char c;
  unsigned long long ull;
  double d;
  back->GetChar("c", &c);
  back->GetULLong("ull", &ull);
  back->GetDouble("d", &d);
  EXPECT_EQ(c, -5);
  EXPECT_EQ(ull, 18000000000000000000ULL);
  EXPECT_EQ(d, -2.25);
  COVBSTR s;
  back->GetString("text", &s);
  EXPECT_EQ(COVStringW(s), COVStringW(u"中文 text"));
  CComPtr<IOVData> nb;
  EXPECT_EQ(back->GetKeyValue("nullbag", &nb), S_OK);
  EXPECT_FALSE(nb);
  CComPtr<IOVArray> list, nested;
  back->GetResultSet("list", &list);
  ASSERT_EQ(list->GetCount(), 5u);
  // Index 4 is the last of the five entries, the list within the list.
  list->GetAt(4, &nested);
  long long v = 0;
  nested->GetLLongAt(0, &v);
  EXPECT_EQ(v, 42);
}

TEST(CompiledForm, DamagedBuffersAreRefusedWhole) {
  CComPtr<IOVData> b = FullBag();
  CComPtr<IOVBuffer> buf;
  Util::Data::CreateOVBuffer(&buf);
  ASSERT_EQ(Util::Data::SaveToBuffer(b, buf), S_OK);
  std::vector<BYTE> whole(buf->GetData(), buf->GetData() + buf->GetSize());
  // Every shortened buffer, one with a byte too many, and a wrong header.
  std::vector<std::vector<BYTE>> damaged;
  // The lengths run from 0 to one less than the full size, so the empty buffer is covered and the
  // intact one is not.
  for (size_t n = 0; n < whole.size(); ++n) damaged.emplace_back(whole.begin(), whole.begin() + n);
  damaged.push_back(whole);
  // Everything before this byte is valid, so it takes a check that the input was used up to refuse
  // the buffer.
  damaged.back().push_back(0);
  damaged.push_back(whole);
  damaged.back()[0] = 'X';
  // A list count far beyond the bytes that follow.
  damaged.push_back({'O', 'V', 'D', '1', 1, 0, 0, 0, 1, 0, 0, 0, 'k', OVDT_RESULTSET, 1, 0xFF, 0xFF, 0xFF, 0x7F});
  for (const auto& bytes : damaged) {
    CComPtr<IOVBuffer> in;
    Util::Data::CreateOVBuffer(&in);
    in->SetData(bytes.data(), static_cast<UINT>(bytes.size()));
    CComPtr<IOVData> out;
    Util::Data::CreateOVData(&out);
    out->SetInt("kept", 1);
    EXPECT_EQ(Util::Data::RestoreFromBuffer(in, out), E_INVALIDARG) << bytes.size();
    // Many of these buffers hold sound items before the damage, and none of those may reach the
    // bag.
    EXPECT_EQ(out->GetCount(), 1u);
  }
}

// Buffers with content the writer never stores: each would come back as
// something else (a narrow number cut down, a text cut at a NUL, a value
// replaced by a later one under the same key), so each is refused whole.
// The boundaries the writer does store are read back as they were.
TEST(CompiledForm, ContentTheWriterNeverStoresIsRefused) {
  // Gives a number as eight bytes, lowest first: 256 becomes 0, 1 and six zeros, and -1 becomes
  // eight bytes of 255. Integers of all widths are stored this way, which is why a value too large
  // for its kind can be written here at all.
  auto u64 = [](int64_t v) {
    std::vector<BYTE> out;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<BYTE>(static_cast<uint64_t>(v) >> (8 * i)));
    return out;
  };
  // "OVD1", a bag of the given items; each item is key "k<i>", its kind and
  // its value bytes.
  auto bag = [](const std::vector<std::pair<BYTE, std::vector<BYTE>>>& items, bool same_key) {
    std::vector<BYTE> out = {'O', 'V', 'D', '1', static_cast<BYTE>(items.size()), 0, 0, 0};
    for (size_t i = 0; i < items.size(); ++i) {
      // The leading 2 is the length of the key. Items are named k0, k1 and so on, or all k0 when
      // same_key is set.
      out.insert(out.end(), {2, 0, 0, 0, 'k', static_cast<BYTE>(same_key ? '0' : '0' + i), items[i].first});
      out.insert(out.end(), items[i].second.begin(), items[i].second.end());
    }
    return out;
  };
  // A text is its number of 16-bit units, then the units with the low byte first.
  const std::vector<BYTE> text_ab = {2, 0, 0, 0, 'a', 0, 'b', 0};
  const std::vector<BYTE> text_a_nul_b = {3, 0, 0, 0, 'a', 0, 0, 0, 'b', 0};
  std::vector<BYTE> list_with_nul = {1, 0, 0, 0, OVDT_STRING};
  list_with_nul.insert(list_with_nul.end(), text_a_nul_b.begin(), text_a_nul_b.end());
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    bool ok;
  };
  // Rows sit on both sides of a limit where they can, such as 2^32-1 and 2^32. The char rows
  // accept -128 to 255, because char may be signed or unsigned where the bytes were written.
  std::vector<Case> cases = {
      {"char -128", bag({{OVDT_CHAR, u64(-128)}}, false), true},
      {"char 255 (from a platform with unsigned char)", bag({{OVDT_CHAR, u64(255)}}, false), true},
      {"char 256", bag({{OVDT_CHAR, u64(256)}}, false), false},
      {"char -129", bag({{OVDT_CHAR, u64(-129)}}, false), false},
      {"uchar 255", bag({{OVDT_UCHAR, u64(255)}}, false), true},
      {"uchar -1", bag({{OVDT_UCHAR, u64(-1)}}, false), false},
      {"short -32768", bag({{OVDT_SHORT, u64(-32768)}}, false), true},
      {"short 32768", bag({{OVDT_SHORT, u64(32768)}}, false), false},
      {"ushort 65536", bag({{OVDT_USHORT, u64(65536)}}, false), false},
      {"int -2^31", bag({{OVDT_INT, u64(INT32_MIN)}}, false), true},
      {"int 2^31", bag({{OVDT_INT, u64(int64_t{1} << 31)}}, false), false},
      {"uint 2^32-1", bag({{OVDT_UINT, u64(UINT32_MAX)}}, false), true},
      {"uint 2^32", bag({{OVDT_UINT, u64(int64_t{1} << 32)}}, false), false},
      {"uint -1", bag({{OVDT_UINT, u64(-1)}}, false), false},
      {"llong -1", bag({{OVDT_LLONG, u64(-1)}}, false), true},
      {"text", bag({{OVDT_STRING, text_ab}}, false), true},
      {"text with a NUL", bag({{OVDT_STRING, text_a_nul_b}}, false), false},
      {"list text with a NUL", bag({{OVDT_RESULTSET, [&] {
                                       // A list stored under a key has this byte 1 before its
                                       // count; list_with_nul begins with the count.
                                       std::vector<BYTE> v = {1};
                                       v.insert(v.end(), list_with_nul.begin(), list_with_nul.end());
                                       return v;
                                     }()}},
                                   false),
       false},
      {"two keys", bag({{OVDT_INT, u64(1)}, {OVDT_STRING, text_ab}}, false), true},
      {"one key twice", bag({{OVDT_INT, u64(1)}, {OVDT_STRING, text_ab}}, true), false},
  };
  for (const auto& c : cases) {
    CComPtr<IOVBuffer> in;
    Util::Data::CreateOVBuffer(&in);
    in->SetData(c.bytes.data(), static_cast<UINT>(c.bytes.size()));
    CComPtr<IOVData> out;
    Util::Data::CreateOVData(&out);
    // For a refused buffer this entry must stay alone. For an accepted one it is removed before
    // saving, as it would otherwise be written too and the bytes would differ.
    out->SetInt("kept", 1);
    HRESULT hr = Util::Data::RestoreFromBuffer(in, out);
    EXPECT_EQ(hr, c.ok ? S_OK : E_INVALIDARG) << c.what;
    if (!c.ok) {
      EXPECT_EQ(out->GetCount(), 1u) << c.what;
      continue;
    }
    // What was read is saved back as the same bytes.
    out->Remove("kept");
    CComPtr<IOVBuffer> again;
    Util::Data::CreateOVBuffer(&again);
    ASSERT_EQ(Util::Data::SaveToBuffer(out, again), S_OK) << c.what;
    std::vector<BYTE> saved(again->GetData(), again->GetData() + again->GetSize());
    // Where char is signed, 255 is held as -1 and saved as eight bytes of 255 instead of one such
    // byte and seven zeros. Where it is unsigned, the bytes match the input. Calling rfind with
    // position 0 tests whether the name starts this way.
    if (std::string(c.what).rfind("char 255", 0) == 0 && static_cast<char>(255) < 0) {
      EXPECT_EQ(saved, bag({{OVDT_CHAR, u64(-1)}}, false)) << c.what;  // the same char, stored signed
    } else {
      EXPECT_EQ(saved, c.bytes) << c.what;
    }
  }
}

TEST(CompiledForm, LimitsAndObjectsWithoutAForm) {
  CComPtr<IOVData> b;
  Util::Data::CreateOVData(&b);
  b->SetOther("obj", b.get());
  CComPtr<IOVBuffer> buf;
  Util::Data::CreateOVBuffer(&buf);
  // An object stored with SetOther has no byte form, so the whole save fails rather than leaving
  // the entry out.
  EXPECT_EQ(Util::Data::SaveToBuffer(b, buf), E_NOTIMPL);
  b->Remove("obj");  // a bag holding itself through "obj" would never be freed
  // Nesting deeper than the form allows, both ways.
  CComPtr<IOVData> top;
  Util::Data::CreateOVData(&top);
  IOVData* cur = top;
  std::vector<CComPtr<IOVData>> keep;
  for (int i = 0; i < 100; ++i) {
    CComPtr<IOVData> next;
    Util::Data::CreateOVData(&next);
    cur->SetKeyValue("in", next);
    keep.push_back(next);
    // cur is a plain pointer that owns nothing; the new level stays alive through its parent and
    // keep once next goes out of scope.
    cur = next;
  }
  EXPECT_EQ(Util::Data::SaveToBuffer(top, buf), E_INVALIDARG);
  std::vector<BYTE> deep = {'O', 'V', 'D', '1'};
  for (int i = 0; i < 100; ++i) {
    // One round adds a level of 11 bytes: a bag with one item, a key of length 1, the letter k,
    // the kind, and the 1 that precedes the inner bag.
    for (BYTE x : {1, 0, 0, 0, 1, 0, 0, 0}) deep.push_back(x);
    deep.push_back('k');
    deep.push_back(OVDT_KEYVALUE);
    deep.push_back(1);
  }
  // The innermost bag gets a count of 0, which completes the bytes, so their depth is the reason
  // to refuse them.
  for (int i = 0; i < 4; ++i) deep.push_back(0);
  buf->SetData(deep.data(), static_cast<UINT>(deep.size()));
  CComPtr<IOVData> out;
  Util::Data::CreateOVData(&out);
  EXPECT_EQ(Util::Data::RestoreFromBuffer(buf, out), E_INVALIDARG);
  // A null bag is reported as E_POINTER, which keeps it apart from the E_INVALIDARG of bad
  // content.
  EXPECT_EQ(Util::Data::SaveToBuffer(nullptr, buf), E_POINTER);
  EXPECT_EQ(Util::Data::RestoreFromBuffer(buf, nullptr), E_POINTER);
}

}  // namespace
