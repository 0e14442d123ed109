// The configuration center: the server error texts and their file, the
// parsers of configuration items, the subscribers, and the proxy settings
// surviving a restart of the process (child processes of this test program).
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>

#include "corekit/config/channel.h"
#include "corekit/config/config_center.h"
#include "corekit/service/host_slots.h"
#include "corekit/service/service_mgr.h"
#include "netsense/include/netsense/net_environment_info.h"
#include "win/registry.h"
#include "corekit/config/proxy_config.h"
#include "mainstay/OVCore.h"
#include "mainstay/OVLog.h"

namespace {

// Runs the configuration center against real files, registry keys, shared memory and child
// processes, and compares what callers get with what was stored. Tests that imitate a restart
// release the singleton center and create another, so the second one can only know what was saved.
// The fixture removes the error text file before each of its tests, and a test that needs one
// writes it before creating the center. Fakes stand in for the network service and the channel
// factory and count the references taken from them. XDG_CONFIG_HOME selects the store, so tests
// that must stay apart point it at another folder.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
// Replaces the old content. The stream is closed on return, so the text is in the file before a
// center opens it.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}
// Worked out on each call because the variable can change during a run. It must be set: a
// std::string cannot be built from null.
std::string ProductDir() { return std::string(getenv("XDG_CONFIG_HOME")) + "/Orvane/CirrolaDisk/"; }
std::string BundlePath() { return ProductDir() + "ErrorBundleServer.xml"; }

// Null makes an item without a value, which is not the same as an item whose value is empty; the
// parsers treat the two differently.
Kore::lite::CloudConfigItem Item(const char* value) {
  Kore::lite::CloudConfigItem item;
  item.has_value_ = value != nullptr;
  item.value_ = value ? value : "";
  return item;
}

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An output stream does not create missing folders, so the whole path is made first.
    std::system(("mkdir -p '" + ProductDir() + "'").c_str());
    unlink(BundlePath().c_str());
  }
  // Releases the center a test made with new, also when an ASSERT has left the test early.
  void TearDown() override { Kore::Singleton<Kore::CConfigCenter>::Release(); }
};

TEST_F(ConfigTest, ErrorTextsLoadIdsAsLow32BitsAndSkipOtherElements) {
  WriteFile(BundlePath(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- cache --><StringBundle>\n"
            "  <String id=\"510002\">Quota &amp; limits</String>\n  <Other id=\"5\">no</Other>\n"
            "  <String id=\"-1\">minus one</String>\n  <String id=\"4294967297\">wraps</String>\n"
            "  <String id=\"  +12abc\">twelve</String>\n  <String>no id</String>\n</StringBundle>\n");
  // The ids are read leniently. 4294967297 is 2^32 + 1, and its low 32 bits are 1; "  +12abc"
  // gives 12, as blanks and the sign are accepted and reading stops at the letter; a missing id
  // counts as 0.
  auto* center = new Kore::CConfigCenter();
  COVStringW t;
  ASSERT_EQ(center->GetErrCodeInfo(510002, t), 1);
  EXPECT_EQ(t, u"Quota & limits");
  ASSERT_EQ(center->GetErrCodeInfo(-1, t), 1);
  EXPECT_EQ(t, u"minus one");
  ASSERT_EQ(center->GetErrCodeInfo(1, t), 1);
  EXPECT_EQ(t, u"wraps");
  ASSERT_EQ(center->GetErrCodeInfo(12, t), 1);
  EXPECT_EQ(t, u"twelve");
  ASSERT_EQ(center->GetErrCodeInfo(0, t), 1);
  EXPECT_EQ(t, u"no id");
  // A marker value: a failed lookup must leave the caller's text as it was. Code 5 stood on
  // another element and was not loaded.
  t = u"unchanged";
  EXPECT_EQ(center->GetErrCodeInfo(5, t), 0);
  EXPECT_EQ(t, u"unchanged");
}

TEST_F(ConfigTest, MalformedFileLoadsNothing) {
  // The closing tag does not match. The entry in front of the error is not kept either.
  WriteFile(BundlePath(), "<StringBundle><String id=\"1\">x</Strin>");
  auto* center = new Kore::CConfigCenter();
  COVStringW t;
  EXPECT_EQ(center->GetErrCodeInfo(1, t), 0);
}

TEST_F(ConfigTest, SetErrCodeInfoWritesEveryEntryInOrderAndKeepsTheFirstText) {
  WriteFile(BundlePath(), "<?xml version=\"1.0\"?><StringBundle><String id=\"510002\">b</String>"
                          "<String id=\"-7\">a &lt;x&gt;</String></StringBundle>");
  auto* center = new Kore::CConfigCenter();
  // Adding one text writes the loaded ones again with it. They come out by signed code: -7,
  // 510002, 510003, although the file had 510002 first.
  center->SetErrCodeInfo(510003, u"c");
  const std::string first = ReadFile(BundlePath());
  // Searching backwards from position 0 can only match at the very start, so this checks how the
  // file begins.
  EXPECT_EQ(first.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<StringBundle>", 0), 0u) << first;
  const size_t a = first.find("<String id=\"-7\">a &lt;x&gt;</String>");
  const size_t b = first.find("<String id=\"510002\">b</String>");
  const size_t c = first.find("<String id=\"510003\">c</String>");
  ASSERT_NE(a, std::string::npos) << first;
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(c, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  // No temporary file is left beside it.
  EXPECT_EQ(std::system(("ls '" + ProductDir() + "' | grep -q tmp").c_str()) == 0, false);

  // The first text for a code wins: the second is dropped from memory as well as from the file.
  center->SetErrCodeInfo(510003, u"other");
  COVStringW t;
  ASSERT_EQ(center->GetErrCodeInfo(510003, t), 1);
  EXPECT_EQ(t, u"c");
  EXPECT_EQ(ReadFile(BundlePath()), first);
  // An empty text is not stored at all, so the lookup misses and the file stays the same.
  center->SetErrCodeInfo(510004, u"");
  EXPECT_EQ(center->GetErrCodeInfo(510004, t), 0);
  EXPECT_EQ(ReadFile(BundlePath()), first);

  // Read back by a new center.
  Kore::Singleton<Kore::CConfigCenter>::Release();
  center = new Kore::CConfigCenter();
  ASSERT_EQ(center->GetErrCodeInfo(-7, t), 1);
  EXPECT_EQ(t, u"a <x>");
}

// Server texts XML cannot carry (control characters, U+FFFE, U+FFFF) stay
// out of the file, which every other text is read back from.
TEST_F(ConfigTest, TextsXmlCannotCarryDoNotCostTheOthersTheirPlaceInTheFile) {
  // The kept rows are the ones that need care in writing: outer blanks, a carriage return that an
  // XML reader would otherwise turn into a line feed, the sequence "]]>" that may not stand bare
  // in text, and a character outside the 16-bit range.
  const struct {
    int code;
    std::u16string text;
    bool kept;  // read back by a new center
  } cases[] = {
      {1, u"plain", true},
      {2, u" lead and trail ", true},
      {3, u"tab\tcr\r\nlf", true},
      {4, u"a]]>b <&>\"'", true},
      {5, u"emoji \U0001F600", true},
      {6, u"bell\x07", false},
      {7, u"escape\x1b[0m", false},
      {8, u"form\x0c feed", false},
      {9, u"not a character \xFFFE", false},
      {10, u"\xFFFF", false},
  };
  auto* center = new Kore::CConfigCenter();
  for (const auto& c : cases) center->SetErrCodeInfo(c.code, COVStringW(c.text.c_str()));
  // This run still has every text.
  for (const auto& c : cases) {
    COVStringW t;
    ASSERT_EQ(center->GetErrCodeInfo(c.code, t), 1) << c.code;
    EXPECT_EQ(t.str(), c.text) << c.code;
  }
  Kore::Singleton<Kore::CConfigCenter>::Release();
  // The second center has only the file to go by. A text that cannot be kept must be missing
  // alone, without making the file unreadable for the others.
  center = new Kore::CConfigCenter();
  for (const auto& c : cases) {
    COVStringW t;
    EXPECT_EQ(center->GetErrCodeInfo(c.code, t), c.kept ? 1 : 0) << c.code;
    if (c.kept) { EXPECT_EQ(t.str(), c.text) << c.code; }
  }
}

TEST_F(ConfigTest, AFailedSaveKeepsTheOldFileWhole) {
  WriteFile(BundlePath(), "<StringBundle><String id=\"1\">old</String></StringBundle>");
  const std::string before = ReadFile(BundlePath());
  auto* center = new Kore::CConfigCenter();
  // The folder cannot take the new file: the old one stays as it was.
  chmod(ProductDir().c_str(), 0500);
  // The superuser is not bound by the folder's mode, so the strict comparison is made only where
  // the folder really refuses writing.
  const bool enforced = access(ProductDir().c_str(), W_OK) != 0;  // not when run as root
  center->SetErrCodeInfo(2, u"new");
  // Made writable again before the checks, so that a failing one does not leave a locked folder to
  // the next test.
  chmod(ProductDir().c_str(), 0700);
  if (enforced) { EXPECT_EQ(ReadFile(BundlePath()), before); }
  // Holds either way: the save was refused and the old file stands, or it succeeded and wrote the
  // old text along with the new.
  EXPECT_NE(ReadFile(BundlePath()).find("old"), std::string::npos);
}

TEST_F(ConfigTest, SavingAnEmptyCacheLeavesTheFileAlone) {
  WriteFile(BundlePath(), "not xml at all");
  auto* center = new Kore::CConfigCenter();
  // The unreadable file left the cache empty. Saving must not replace the file with an empty
  // bundle, and neither must the release below.
  center->SaveErrCodeOfServer();
  Kore::Singleton<Kore::CConfigCenter>::Release();
  EXPECT_EQ(ReadFile(BundlePath()), "not xml at all");
}

TEST_F(ConfigTest, BuySpaceInfoParser) {
  // The number is read from the start, the first text lies between the first two bars, and the
  // second text follows the last bar. So "7|a|b|c" gives 7, "a" and "c", and the "b" is lost.
  struct Case {
    const char* value;
    int number;
    const char16_t* text1;
    const char16_t* text2;
  } cases[] = {
      {"100|Buy more|Extra text", 100, u"Buy more", u"Extra text"},
      {"7|a|b|c", 7, u"a", u"c"},
      {" -3x|one", -3, u"", u"one"},         // no second "|": only the last part is had
      {"nothing", 0, u"", u"nothing"},        // no "|" at all
      {"5||", 5, u"", u""},
      {"12|\xE4\xB8\xAD|\xC3\xA9", 12, u"\u4e2d", u"\u00e9"},
  };
  for (const Case& c : cases) {
    Kore::CConfigCenter center;
    center.SetBuySpaceInfo(Item(c.value));
    // A value no row expects, so that a number left unwritten shows up even where 0 is the right
    // answer.
    int n = -99;
    COVStringW t1, t2;
    EXPECT_EQ(center.GetBuySpaceInfo(n, t1, t2), 1);
    EXPECT_EQ(n, c.number) << c.value;
    EXPECT_EQ(t1, c.text1) << c.value;
    EXPECT_EQ(t2, c.text2) << c.value;
  }
  Kore::CConfigCenter center;
  // The getter still writes its output: -99 becomes 0, the number the center had before.
  center.SetBuySpaceInfo(Item(nullptr));  // no value: unchanged
  int n = -99;
  COVStringW t1, t2;
  center.GetBuySpaceInfo(n, t1, t2);
  EXPECT_EQ(n, 0);
}

TEST_F(ConfigTest, SpaceAdjustTipsParser) {
  // Pieces are cut off at each bar until the rest begins with one. "a||b" yields "a", then the
  // rest "|b" stays whole; "a|" yields "a" and an empty rest, which still counts as a tip.
  struct Case {
    const char* value;
    std::vector<std::u16string> tips;
  } cases[] = {
      {"a|b|c", {u"a", u"b", u"c"}},
      {"single", {u"single"}},
      {"|lead", {u"|lead"}},     // a "|" at the first character ends the cutting
      {"a||b", {u"a", u"|b"}},
      {"a|", {u"a", u""}},
      {"", {u""}},
  };
  for (const Case& c : cases) {
    Kore::CConfigCenter center;
    std::vector<COVStringW> out;
    center.SetSpaceAdjustTips(Item(c.value));
    ASSERT_EQ(center.GetSpaceAdjustTips(out), 1) << c.value;
    ASSERT_EQ(out.size(), c.tips.size()) << c.value;
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].str(), c.tips[i]) << c.value;
  }
  Kore::CConfigCenter center;
  std::vector<COVStringW> out;
  // Nothing set yet answers 0, unlike an empty value, which answers 1 with one empty tip.
  EXPECT_EQ(center.GetSpaceAdjustTips(out), 0);
  center.SetSpaceAdjustTips(Item("x|y"));
  center.SetSpaceAdjustTips(Item("z"));  // appended
  ASSERT_EQ(center.GetSpaceAdjustTips(out), 1);
  EXPECT_EQ(out.size(), 3u);
}

TEST_F(ConfigTest, FlowTicketsParserAndLookups) {
  Kore::CConfigCenter center;
  // Each braced entry holds codes parted by commas, tips parted by blanks, and an address, with a
  // bar after each field.
  center.SetFlowTicketsBuyInfo(Item("{1001,1002|tip1 tip2|url1|}{2001|tip3|url2|}{22071,3|t|u3|}"));
  COVStringW url;
  // A successful call also makes the entry current; GetFlowTicketsBuyURL and GetTipsDescribtion
  // then read from it. 1002 is the second code of the first entry.
  ASSERT_EQ(center.GetNeedBuyFlowTickets(1002), 1);
  center.GetFlowTicketsBuyURL(url);
  EXPECT_EQ(url, u"url1");
  std::vector<COVStringW> tips = center.GetTipsDescribtion();
  ASSERT_EQ(tips.size(), 2u);
  EXPECT_EQ(tips[0], u"tip1");
  EXPECT_EQ(tips[1], u"tip2");

  ASSERT_EQ(center.GetFlowTicketsBuyInfo(2001, url), 1);
  EXPECT_EQ(url, u"url2");
  center.GetFlowTicketsBuyURL(url);
  EXPECT_EQ(url, u"url1");  // the lookup does not change the current entry
  ASSERT_EQ(center.GetNeedBuyFlowTickets(2001), 1);
  tips = center.GetTipsDescribtion();
  ASSERT_EQ(tips.size(), 1u);
  EXPECT_EQ(tips[0], u"tip3");

  EXPECT_EQ(center.GetNeedBuyFlowTickets(22071), 0);  // listed, but never offered
  EXPECT_EQ(center.GetFlowTicketsBuyInfo(22071, url), 1);
  // Code 3 shares its entry with 22071 and is offered, so the exception belongs to the code and
  // not to the entry.
  EXPECT_EQ(center.GetNeedBuyFlowTickets(3), 1);
  EXPECT_EQ(center.GetNeedBuyFlowTickets(9999), 0);
  url = u"kept";
  EXPECT_EQ(center.GetFlowTicketsBuyInfo(9999, url), 0);
  EXPECT_EQ(url, u"kept");
}

struct CountingEvent : IConfigCenterEvent {
  int calls = 0;
  void OnProxyChanged() override { ++calls; }
};

TEST_F(ConfigTest, SubscribersAreToldOfProxyChanges) {
  auto* center = new Kore::CConfigCenter();
  CountingEvent a, b;
  // A null subscriber still uses up an id, and the notifications below must pass over it.
  const unsigned long idNull = center->AttachEvent(nullptr);
  const unsigned long idA = center->AttachEvent(&a);
  const unsigned long idB = center->AttachEvent(&b);
  EXPECT_EQ(idA, idNull + 1);
  EXPECT_EQ(idB, idA + 1);
  _STPROXYOPTION o;
  center->SetProxyOption(PROXY_TYPE_NONE, o);
  // Only the first change reaches both, so the counts end at 1 for a and 2 for b.
  center->DetachEvent(idA);
  center->SetProxyOption(PROXY_TYPE_NONE, o);
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(b.calls, 2);
  EXPECT_EQ(CProxyConfig::GetSingletonPtr() != nullptr, true);
}

TEST_F(ConfigTest, CenterEmbedsTheProxySingleton) {
  CProxyConfig standalone;
  EXPECT_EQ(CProxyConfig::GetSingletonPtr(), &standalone);
  auto* center = new Kore::CConfigCenter();
  // The proxy settings inside the center take over the singleton pointer, even though the
  // standalone object is still alive.
  EXPECT_NE(CProxyConfig::GetSingletonPtr(), &standalone);
  EXPECT_NE(CProxyConfig::GetSingletonPtr(), nullptr);
  cirrola::MdiskFlowInfo flow;
  flow.set_flow_has_upload_size(5);
  center->SetMdiskFlowInfo(flow);
  cirrola::MdiskFlowInfo back;
  EXPECT_EQ(center->GetMdiskFlowInfo(back), 1);
  EXPECT_EQ(back.flow_has_upload_size(), 5);
}

// A network-environment service with a scriptable hardware address.
class FakeNet final : public INetEnvironmentInfo, public IService {
 public:
  std::u16string mac;
  int macCalls = 0;
  // The object has two interface bases at different addresses, so each id needs its own cast.
  // IUnknown is reachable through both; it is answered through INetEnvironmentInfo.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_INetEnvironmentInfo || riid == IID_IUnknown) {
      *ppv = static_cast<INetEnvironmentInfo*>(this);
    } else if (riid == IID_IService) {
      *ppv = static_cast<IService*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  // Only counts and never deletes, as the object lives on the test's stack. The count starts at 1
  // for the test itself, so a balanced user brings it back to 1.
  ULONG Release() override { return --refs; }
  HRESULT Initialize() override { return S_OK; }
  void Uninitialize() override {}
  HRESULT Refresh(int*, int*) override { return E_NOTIMPL; }
  HRESULT CheckChange(int*, int*) override { return E_NOTIMPL; }
  HRESULT GetMachineName(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetLocalAddress(int*) override { return E_NOTIMPL; }
  HRESULT GetLocalAddressText(BSTR* text) override {
    *text = SysAllocString(u"192.0.2.7");
    return S_OK;
  }
  HRESULT GetAdapterLink(int*, BSTR*, BSTR*, BSTR*, BSTR*) override { return E_NOTIMPL; }
  HRESULT GetAdapterKind(int*, BSTR*) override { return E_NOTIMPL; }
  // Counts the calls, which lets a test tell a cached address from one asked for again. The string
  // is a new allocation each time and belongs to the caller.
  HRESULT GetMacAddress(BSTR* out) override {
    ++macCalls;
    *out = SysAllocString(mac.c_str());
    return S_OK;
  }
  HRESULT GetRouteState(int*) override { return E_NOTIMPL; }
  HRESULT GetReadyFlag(int*) override { return E_NOTIMPL; }
  HRESULT SelectCurrentAdapter(BSTR*) override { return E_NOTIMPL; }
  ULONG refs = 1;
};

TEST_F(ConfigTest, DeviceIdFromTheServiceOrTheTickCount) {
  std::vector<std::string> asserts;
  // The handler writes into a local vector, so the previous one must be put back before the test
  // ends.
  OVAssertHandler prev = OVSetAssertHandler([&](const char* e, const char* f, int l) {
    asserts.push_back(std::string(e) + "|" + f + "|" + std::to_string(l));
    return 0;
  });
  auto* center = new Kore::CConfigCenter();
  EXPECT_EQ(center->GetDeviceID(), u"");  // no service manager
  EXPECT_EQ(COVStringW(center->GetActiveIp()), u"");
  ASSERT_EQ(asserts.size(), 2u);
  // The recorded form is expression, file and line, so all three values passed to the handler must
  // match.
  EXPECT_EQ(asserts[0], "0|ConfigCenter|378");
  EXPECT_EQ(asserts[1], "0|ConfigCenter|408");

  FakeNet net;
  auto* services = new CServiceMgr();
  services->RegisterService(IID_INetEnvironmentInfo, static_cast<INetEnvironmentInfo*>(&net));
  // An empty address forces the id to be made without the hardware.
  net.mac = u"";
  const COVStringW id = center->GetDeviceID();
  // Six pairs of digits and five dashes make 17 characters. The first two pairs are zero, the rest
  // are lower-case hexadecimal.
  ASSERT_EQ(id.GetLength(), 17);
  EXPECT_EQ(id.Left(6), u"00-00-");
  for (int i = 6; i < 17; ++i) {
    const char16_t c = id.GetString()[i];
    // Dashes stand at positions 8, 11 and 14, each with remainder 2 when divided by 3.
    if (i % 3 == 2) {
      EXPECT_EQ(c, u'-');
    } else {
      EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')) << i;
    }
  }
  net.mac = u"AA-BB-CC-DD-EE-FF";
  EXPECT_EQ(center->GetDeviceID(), id);  // cached
  // One call in all: the made-up id was kept even after a real address became available.
  EXPECT_EQ(net.macCalls, 1);
  EXPECT_EQ(COVStringW(center->GetActiveIp()), u"192.0.2.7");

  Kore::Singleton<Kore::CConfigCenter>::Release();
  // A new center has no id yet, so it asks the service and now takes the real address.
  center = new Kore::CConfigCenter();
  EXPECT_EQ(center->GetDeviceID(), u"AA-BB-CC-DD-EE-FF");
  // Must come before the count is checked, because the manager holds a reference to the service,
  // and before net goes out of scope.
  Kore::Singleton<CServiceMgr>::Release();
  EXPECT_EQ(net.refs, 1u);  // every reference given back
  OVSetAssertHandler(prev);
}

TEST_F(ConfigTest, RunFirstlyOnlyOnce) {
  auto* center = new Kore::CConfigCenter();
  EXPECT_EQ(center->IsRunnngFirstly(), 1);
  // The first call leaves the marker behind, so asking has an effect. The new center below still
  // finds it, which shows that it is stored outside the object.
  EXPECT_EQ(center->IsRunnngFirstly(), 0);
  Kore::Singleton<Kore::CConfigCenter>::Release();
  center = new Kore::CConfigCenter();
  EXPECT_EQ(center->IsRunnngFirstly(), 0);
  // The marker leaves the keys above it persistent: persistent keys can still
  // be made beside it.
  HKEY key = nullptr;
  DWORD disposition = 0;
  // Windows refuses a persistent key below a volatile one, so success here shows that the parent
  // key is persistent.
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane\\Other", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_WRITE, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  if (key) RegCloseKey(key);
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane\\CirrolaDisk\\Settings", 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  if (key) RegCloseKey(key);
}

TEST_F(ConfigTest, SyncPathIsSharedWithOtherProcessesOfTheUser) {
  auto* center = new Kore::CConfigCenter();
  const COVStringW path(u"/home/user/Cirrola \u4e2d");
  ASSERT_EQ(center->ShareSyncPathToShell(path), 1);
  // The effective user id is part of the name, which gives each user a separate object.
  const std::string name = "/{03B5D1B4-221F-4c12-998A-696B54235B20}-" + std::to_string(geteuid());
  auto read = [&] {
    // The object holds 260 UTF-16 units, which are the 520 bytes mapped below. The whole area is
    // copied, so that leftovers behind the path would be seen.
    std::u16string out(260, u'\0');
    int fd = shm_open(name.c_str(), O_RDONLY, 0);
    if (fd < 0) return std::u16string(u"<none>");
    void* v = mmap(nullptr, 520, PROT_READ, MAP_SHARED, fd, 0);
    std::memcpy(&out[0], v, 520);
    munmap(v, 520);
    close(fd);
    return out;
  };
  std::u16string got = read();
  EXPECT_EQ(got.substr(0, path.GetLength()), path.str());
  EXPECT_EQ(got.find_first_not_of(u'\0', path.GetLength()), std::u16string::npos);
  // Exactly 260 units fit and leave no room for a terminator, so a reader must limit itself to the
  // size. One more is refused.
  EXPECT_EQ(center->ShareSyncPathToShell(COVStringW(std::u16string(260, u'x'))), 1);
  EXPECT_EQ(center->ShareSyncPathToShell(COVStringW(std::u16string(261, u'y'))), 0);
  got = read();
  EXPECT_EQ(got, std::u16string(260, u'\0'));  // zeroed, not copied
  Kore::Singleton<Kore::CConfigCenter>::Release();
  // The object's name disappears with the center, so other processes no longer find a path.
  EXPECT_EQ(read(), u"<none>");
}

// A channel factory that records what it is given.
class FakeFactory final : public IKRChannelFactory {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  // Copies the strings, because the pointers need not outlive the call. They must not be null,
  // since a string is assigned from each.
  HRESULT SetProxy(int type, LPCWSTR host, unsigned short port, LPCWSTR user, LPCWSTR password) override {
    proxyCalls++;
    lastType = type;
    lastHost = host;
    lastPort = port;
    lastUser = user;
    lastPassword = password;
    return S_OK;
  }
  HRESULT CreateChannel(int, LPCWSTR name, unsigned short port, IKRChannelCallback*, IKRChannel** channel) override {
    channelName = name;
    channelPort = port;
    *channel = nullptr;
    // Success without a channel, and distinct from S_OK: a caller that sees S_FALSE knows the
    // factory's own answer was passed through.
    return S_FALSE;
  }
  ULONG refs = 1;
  int proxyCalls = 0, lastType = -1;
  std::u16string lastHost, lastUser, lastPassword, channelName;
  unsigned short lastPort = 0, channelPort = 0;
};

struct FactoryObjectMgr : IObjectMgr {
  FakeFactory* factory = nullptr;
  // Works like the platform's lookup: a hit adds a reference that the caller must release. Without
  // a factory, or for another id, it fails and leaves the output untouched.
  HRESULT GetService(REFGUID id, void** ppv) override {
    if (!factory || id != SID_KRChannelFactory) return E_FAIL;
    factory->AddRef();
    *ppv = factory;
    return S_OK;
  }
};

TEST_F(ConfigTest, CreateChannelHandsTheProxyToTheFactory) {
  // A store of its own: the proxy kind set here stays apart from other tests.
  const std::string home = getenv("XDG_CONFIG_HOME");
  // Changed before a center is created here, and put back at the end after that center is
  // released.
  setenv("XDG_CONFIG_HOME", (home + "/channel").c_str(), 1);
  IKRChannel* channel = nullptr;
  EXPECT_EQ(Kore::CreateChannel(1, u"c", 80, nullptr, &channel), E_POINTER);  // no factory
  FakeFactory factory;
  FactoryObjectMgr objects;
  objects.factory = &factory;
  Kore::SetObjectMgr(&objects);
  // Without a configuration center: no proxy settings.
  EXPECT_EQ(Kore::CreateChannel(1, u"plain", 443, nullptr, &channel), S_FALSE);
  EXPECT_EQ(factory.proxyCalls, 0);
  EXPECT_EQ(factory.channelName, u"plain");
  EXPECT_EQ(factory.channelPort, 443);
  // Proxy kind 0: still none.
  auto* center = new Kore::CConfigCenter();
  EXPECT_EQ(Kore::CreateChannel(1, u"none", 443, nullptr, &channel), S_FALSE);
  EXPECT_EQ(factory.proxyCalls, 0);
  _STPROXYOPTION o;
  o.type = PROXY_TYPE_SERVER;
  o.address = u"127.0.0.1";
  // The port is text and is read up to the first character that is not a digit, so "8080x" gives
  // 8080.
  o.port = u"8080x";
  o.account = u"bob";
  o.password = u"pw";
  // Selects the kind in force; the next call fills in the settings of that kind.
  center->SetCurrentProxyType(PROXY_TYPE_SERVER);
  center->SetProxyOption(PROXY_TYPE_SERVER, o);
  EXPECT_EQ(Kore::CreateChannel(2, u"proxied", 80, nullptr, &channel), S_FALSE);
  // One call in total, so the two earlier channels passed no proxy settings at all.
  EXPECT_EQ(factory.proxyCalls, 1);
  EXPECT_EQ(factory.lastType, 1);
  EXPECT_EQ(factory.lastHost, u"127.0.0.1");
  EXPECT_EQ(factory.lastPort, 8080);
  EXPECT_EQ(factory.lastUser, u"bob");
  EXPECT_EQ(factory.lastPassword, u"pw");
  // Cleared while the manager and the factory are still alive. The count below then shows that
  // each CreateChannel call gave its reference back.
  Kore::SetObjectMgr(nullptr);
  EXPECT_EQ(factory.refs, 1u);
  Kore::Singleton<Kore::CConfigCenter>::Release();
  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
}

// Proxy settings across processes: each step runs in a new process of this
// program (PROXY_STEP selects it), so only the store carries them over.
std::string SelfPath() {
  char buf[4096];
  // readlink does not terminate the text, so its length is passed on. A failure gives an empty
  // path.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The steps share a registry store of their own, apart from other tests.
std::string StepConfigHome() { return std::string(getenv("XDG_CONFIG_HOME")) + "/proxy-restart"; }

int RunStep(const char* step) {
  // Taken before the child changes XDG_CONFIG_HOME: the function appends to that variable, and
  // asking later would nest the folder.
  const std::string home = StepConfigHome();
  pid_t pid = fork();
  if (pid == 0) {
    setenv("PROXY_STEP", step, 1);
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    const std::string self = SelfPath();
    // Replaces the forked copy with a fresh program that runs one test, so nothing held in memory
    // reaches the step.
    execl(self.c_str(), self.c_str(), "--gtest_filter=ProxyStep.Run", static_cast<char*>(nullptr));
    // Reached only when the program could not be started. Leaving this way skips the exit handlers
    // and static destructors copied from the parent.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Zero means the step passed; a child ended by a signal has no exit code and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads the raw store as a program other than the proxy configuration would.
std::u16string StoredString(const char* sub, LPCWSTR name, DWORD* number = nullptr) {
  IOVCore* core = nullptr;
  Util::Core::GetPlatformCore(&core);
  IOVRegistry* reg = nullptr;
  core->GetService(SID_OVRegistry, IID_IOVRegistry, reinterpret_cast<void**>(&reg));
  IOVRegistryDomain* domain = nullptr;
  reg->OpenDomain(u"ProxyOptionDomain", 0, 0, &domain);
  std::u16string out;
  // Each level is opened only if the one above was found, so a missing key ends in an empty
  // result. With number given, the value goes there and the returned text stays empty.
  if (domain) {
    IOVRegistryKey* key = nullptr;
    domain->OpenKey("ProxyInfoSubKey", &key);
    IOVRegistryKey* s = nullptr;
    if (key) key->OpenSubKey(sub, &s);
    if (s) {
      if (number) {
        s->GetDWORD(name, number);
      } else {
        BSTR b = nullptr;
        // The string is copied out first, because the BSTR belongs to this function and is freed
        // on the next line.
        if (SUCCEEDED(s->GetString(name, &b)) && b) out = b;
        if (b) SysFreeString(b);
      }
      s->Release();
    }
    if (key) key->Release();
    domain->Release();
  }
  reg->Release();
  core->Release();
  return out;
}

TEST(ProxyStep, Run) {
  const char* step = getenv("PROXY_STEP");
  // In a normal run of the whole program the variable is missing, and the test steps aside.
  if (!step) GTEST_SKIP() << "run by ProxyRestart in a child process";
  const std::string s = step;
  // Built anew in each process, so what it knows at this point comes from the store.
  CProxyConfig proxy;
  if (s == "empty") {
    EXPECT_EQ(proxy.GetCurrentProxyType(), PROXY_TYPE_NONE);
    _STPROXYOPTION o;
    // A marker: asking for a kind that has no stored settings must leave the caller's values
    // alone.
    o.address = u"untouched";
    proxy.GetProxyOption(PROXY_TYPE_SERVER, o);
    EXPECT_EQ(o.address, u"untouched");
  } else if (s == "write") {
    proxy.SetCurrentProxyType(PROXY_TYPE_SERVER);
    _STPROXYOPTION o;
    o.type = PROXY_TYPE_SERVER;
    o.address = u"proxy.example.test";
    o.port = u"3128";
    o.account = u"alice";
    // One letter lies outside ASCII, so the read step also shows that the stored form keeps such
    // characters.
    o.password = u"s3cr\u00e9t";
    proxy.SetProxyOption(PROXY_TYPE_SERVER, o);
    _STPROXYOPTION other;
    other.address = u"memory only";
    // Kind 2 is held for this process only: it reads back here, and the read step expects to find
    // nothing.
    proxy.SetProxyOption(static_cast<ProxyType>(2), other);
    _STPROXYOPTION back;
    proxy.GetProxyOption(static_cast<ProxyType>(2), back);
    EXPECT_EQ(back.address, u"memory only");
  } else if (s == "read") {
    EXPECT_EQ(proxy.GetCurrentProxyType(), PROXY_TYPE_SERVER);
    _STPROXYOPTION o;
    proxy.GetProxyOption(PROXY_TYPE_SERVER, o);
    EXPECT_EQ(o.type, PROXY_TYPE_SERVER);
    EXPECT_EQ(o.address, u"proxy.example.test");
    EXPECT_EQ(o.port, u"3128");
    EXPECT_EQ(o.account, u"alice");
    EXPECT_EQ(o.password, u"s3cr\u00e9t");
    _STPROXYOPTION none;
    none.address = u"x";
    proxy.GetProxyOption(static_cast<ProxyType>(2), none);
    EXPECT_EQ(none.address, u"x");  // kind 2 was never stored
  } else if (s == "clear-port") {
    // The kind is still set to a proxy server, but the option below has no port. The fallback is
    // looked for in the next process.
    proxy.SetCurrentProxyType(PROXY_TYPE_SERVER);
    _STPROXYOPTION o;
    o.type = PROXY_TYPE_SERVER;
    o.address = u"proxy.example.test";
    proxy.SetProxyOption(PROXY_TYPE_SERVER, o);
  } else if (s == "fallback") {
    EXPECT_EQ(proxy.GetCurrentProxyType(), PROXY_TYPE_NONE);
  } else if (s == "inspect-written") {
    EXPECT_EQ(StoredString("1", u"ProxyOptionUrl"), u"proxy.example.test");
    EXPECT_EQ(StoredString("1", u"ProxyOptionPort"), u"3128");
    const std::u16string stored = StoredString("1", u"ProxyOptionPassword");
    EXPECT_FALSE(stored.empty());
    // The stored value is not empty, yet the readable start of the password does not occur in it.
    EXPECT_EQ(stored.find(u"s3cr"), std::u16string::npos);
    EXPECT_EQ(StoredString("0", u"ProxyOptionUrl"), u"");  // kind 0 stored without values
    // No expected result, so a key that could not be opened is not mistaken for a stored kind.
    DWORD current = 99;
    StoredString("CurrentProxyOption", u"CurrentProxyOptionValue", &current);
    EXPECT_EQ(current, 1u);
  } else if (s == "inspect-fallback") {
    DWORD current = 99;
    StoredString("CurrentProxyOption", u"CurrentProxyOptionValue", &current);
    EXPECT_EQ(current, 0u);
  } else {
    FAIL() << s;
  }
  // RunStep hands this exit code to the parent, whose assertion then fails.
  if (::testing::Test::HasFailure()) _exit(1);
}

TEST(ProxyRestart, ValuesSurviveARestartAndThePasswordIsNotInClear) {
  // Starts from an empty store, which the first step relies on.
  std::system(("rm -rf '" + StepConfigHome() + "'").c_str());
  // The steps build on each other's stored values, so the first failure ends the test. The written
  // values are inspected before clear-port replaces them.
  ASSERT_EQ(RunStep("empty"), 0);
  ASSERT_EQ(RunStep("write"), 0);
  ASSERT_EQ(RunStep("read"), 0);
  ASSERT_EQ(RunStep("inspect-written"), 0);
  // A kind-1 setting without a port falls back to no proxy, stored so.
  ASSERT_EQ(RunStep("clear-port"), 0);
  ASSERT_EQ(RunStep("fallback"), 0);
  // Looks at the raw value, which tells a stored fallback from one that is only worked out while
  // reading.
  ASSERT_EQ(RunStep("inspect-fallback"), 0);
}

}  // namespace
