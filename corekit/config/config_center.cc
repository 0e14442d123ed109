/*
 * Answers questions about the signed-in account, limits, proxy and server texts from values held
 * in one process-wide object. Setters copy messages in or split "|"-separated configuration items
 * into members, and the getters read those members back. Error texts take a longer path: they are
 * loaded from an XML file at construction, extended by SetErrCodeInfo and written back at once,
 * with m_errTextsLoaded telling whether the file must be read again first. Device id, shared
 * memory and open-with icons are fetched or created on first use and then kept; the destructor
 * gives the last two back. CreateChannel at the end reads the proxy settings from this object and
 * passes them to the channel factory.
 */
#include "corekit/config/config_center.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "cmarkup/Markup.h"
#include "corekit/config/channel.h"
#include "corekit/service/host_slots.h"
#include "corekit/service/service_mgr.h"
#include "mainstay/OVLog.h"
#include "netsense/include/netsense/net_environment_info.h"
#include "win/handle.h"
#include "corekit/log/log.h"
#include "corekit/reg/reg_helper.h"
#include "corekit/util/folders.h"
#include "win/registry.h"

namespace Kore {

namespace {

COVStringW ErrorBundlePath() { return GetAppdataDir() + u"ErrorBundleServer.xml"; }

// Mainstay's text-to-number conversion: leading blanks, a sign, digits up to
// the first other character; no digits give 0. Wraps to 32 bits.
int TextToInt(const COVStringW& text) {
  const std::u16string& s = text.str();
  size_t i = 0;
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t' || s[i] == u'\r' || s[i] == u'\n')) ++i;
  bool neg = false;
  // One sign at most is taken: "--5" stops at the second "-" and gives 0.
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) neg = s[i++] == u'-';
  // Unsigned arithmetic makes overflow wrap in a defined way, and the low 32 bits come out right
  // for either sign: "-5" becomes 0 - 5 and is cut to -5, "4294967297" gives 1.
  uint64_t n = 0;
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) n = n * 10 + (s[i] - u'0');
  if (neg) n = 0 - n;
  return static_cast<int>(static_cast<uint32_t>(n));
}

// The "id" attribute: a signed 64-bit decimal number, its low 32 bits.
int ParseCode(const COVStringW& text) { return TextToInt(text); }

COVStringW ItemValue(const lite::CloudConfigItem& item) {
  return COVStringW(UTF8, item.value().c_str(), static_cast<int>(item.value().size()));
}

// CString's Left and Mid for positions Find may return (-1 when missing).
COVStringW LeftOf(const COVStringW& s, int pos) { return pos < 0 ? COVStringW() : s.Left(pos); }
// A missing separator (-1) turns into Mid(0), the whole text, while LeftOf gives an empty one. The
// parsers below rely on this pair: a text without "|" lands entirely in the last field.
COVStringW After(const COVStringW& s, int pos) { return s.Mid(pos + 1); }

// Whether XML 1.0 can carry the text: no control characters but tab, line
// feed and carriage return, and no U+FFFE or U+FFFF. The writer puts such
// characters as they are, and one of them would make the whole file
// unreadable.
bool XmlCanHold(const COVStringW& text) {
  for (const char16_t c : text.str()) {
    if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') return false;
    if (c == 0xFFFE || c == 0xFFFF) return false;
  }
  return true;
}

}  // namespace

CConfigCenter::CConfigCenter() {
  // The byte arrays have no initialisers in the class, so they are zeroed here before a getter can
  // hand them out.
  std::memset(m_mainFolderKey, 0, sizeof m_mainFolderKey);
  std::memset(m_rootFolderKey, 0, sizeof m_rootFolderKey);
  std::memset(m_id, 0, sizeof m_id);
  std::memset(m_2ndPsw, 0, sizeof m_2ndPsw);
  ResetConfig();
  m_providerId = ReadProvider();  // 1 when the value is missing or not a DWORD
  LoadErrCodeOfServer();
}

// A load sets m_errTextsLoaded and a save clears it, so the file is written here only when the
// last of the two was a load. The open-with lists hold raw icon handles, which is why they need an
// explicit release.
CConfigCenter::~CConfigCenter() {
  if (m_errTextsLoaded) SaveErrCodeOfServer();
  DeleteShareMemory();
  FreeOpenWithList();
}

void CConfigCenter::ResetConfig() {
  m_maxUploadTasks = 3;
  m_maxDownloadTasks = 3;
  m_limit510026 = 0;
  m_limit1028 = 65535;
  m_sizeLimit1029 = 2147483648LL;
  m_limit1083 = 2047;
  m_notifyDelayMs = 3000;
  m_resyncMarker = 0;
  m_usedSpace = 0;
  m_totalSpace = 3221225472LL;
  m_needExtraSpace = 0;
  m_differSyncEnabled = 0;
  m_differSyncMin = 32768;
  m_differSyncMax = 536870912;
  // Extensions are listed with their dot and in lower case, because CanDifferSync compares them
  // with the lower-cased end of the path, dot included.
  m_differSyncExts = {u".zip", u".rar", u".7z", u".txt", u".doc", u".xls", u".ppt", u".docx", u".xlsx", u".pptx"};
  m_differSyncChunks.clear();
}

void CConfigCenter::Initialize(unsigned long uin, const COVStringW& /*path*/) { m_uin = uin; }

// Reads exactly 16 bytes from psw; null clears the stored value.
void CConfigCenter::Set2ndPsw(const unsigned char* psw) {
  if (psw) {
    std::memcpy(m_2ndPsw, psw, sizeof m_2ndPsw);
  } else {
    std::memset(m_2ndPsw, 0, sizeof m_2ndPsw);
  }
}

// Uses m_uin, so the user number must be set before this call; a later SetUin does not renew the
// id.
void CConfigCenter::SetID(unsigned long n) {
  char uin[32], scaled[32];
  snprintf(uin, sizeof uin, "%08lu", m_uin);
  const unsigned long long sq = static_cast<unsigned long long>(n) * n;
  // Both halves are padded to at least 8 digits. User number 12345 and n = 10 give "00012345" and
  // 100 * 7 / 3 = 233, "00000233".
  snprintf(scaled, sizeof scaled, "%08lu", static_cast<unsigned long>(sq * 7 / 3));
  std::string id = std::string(uin).substr(0, 8) + scaled;
  // Cuts a longer second half: n = 10000 gives 233333333, of which "23333333" stays. The result is
  // 16 bare characters without a terminating zero, so readers of GetID must go by the length.
  id.resize(16, '0');
  std::memcpy(m_id, id.data(), 16);
}

namespace {

// The network-environment service, with one reference; null when there is
// no service manager or no such service.
INetEnvironmentInfo* NetEnvironment() {
  CServiceMgr* mgr = CServiceMgr::GetSingletonPtr();
  if (!mgr) return nullptr;
  void* p = nullptr;
  if (FAILED(mgr->GetService(IID_INetEnvironmentInfo, &p)) || !p) return nullptr;
  return static_cast<INetEnvironmentInfo*>(p);
}

const char kShareName[] = "{03B5D1B4-221F-4c12-998A-696B54235B20}";
// Room for 260 UTF-16 units of two bytes each.
constexpr size_t kShareSize = 520;

// One object per user: "/<name>-<uid>".
std::string ShareObjectName() { return std::string("/") + kShareName + "-" + std::to_string(geteuid()); }

}  // namespace

COVStringW CConfigCenter::GetDeviceID() {
  // Held over the whole lookup, so two threads asking at the same time get the same id even when
  // it comes from the tick count.
  CAutoLock hold(m_deviceIdLock);
  if (!m_deviceId.IsEmpty()) return m_deviceId;
  INetEnvironmentInfo* net = NetEnvironment();
  if (!net) {
    OVAssert("0", "ConfigCenter", 378);
    return COVStringW();
  }
  BSTR mac = nullptr;
  net->GetMacAddress(&mac);
  net->Release();
  // The length is taken from the BSTR itself, and the string is freed here after copying because
  // the caller of GetMacAddress owns it.
  COVStringW id = mac ? COVStringW(mac, static_cast<int>(SysStringLen(mac))) : COVStringW();
  if (mac) SysFreeString(mac);
  if (id.IsEmpty()) {
    const DWORD tick = GetTickCount();
    // The four bytes of the tick count, highest first: 0x0102A0FF gives "00-00-01-02-a0-ff".
    id.Format(u"00-00-%02x-%02x-%02x-%02x", (tick >> 24) & 0xFF, (tick >> 16) & 0xFF, (tick >> 8) & 0xFF, tick & 0xFF);
  }
  // Caching matters most for the tick-based id, which would otherwise differ on each call. The
  // early return without the service stores nothing, so a later call tries again.
  m_deviceId = id;
  return m_deviceId;
}

COVBSTR CConfigCenter::GetActiveIp() {
  INetEnvironmentInfo* net = NetEnvironment();
  if (!net) {
    OVAssert("0", "ConfigCenter", 408);
    return COVBSTR();
  }
  BSTR text = nullptr;
  net->GetLocalAddressText(&text);
  net->Release();
  COVBSTR out;
  // Attach hands the BSTR over to out, so it is not freed here as GetDeviceID does with its own.
  if (text) out.Attach(text);
  return out;
}

int CConfigCenter::IsRunnngFirstly() {
  static const char16_t kRunFirstly[] = u"SOFTWARE\\Orvane\\CirrolaDisk\\RunFirstly";
  HKEY key = nullptr;
  // Only the existence of the key counts; it holds no value.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunFirstly, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    RegCloseKey(key);
    return 0;
  }
  DWORD disposition = 0;
  // The product key is made persistent first: created by the volatile call,
  // it and "SOFTWARE\\Orvane" would be volatile too, and no persistent key
  // (the registry store's among them) could be made below them any more.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Orvane\\CirrolaDisk", 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_WRITE, nullptr, &key, &disposition) == ERROR_SUCCESS) {
    RegCloseKey(key);
  }
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunFirstly, 0, nullptr, REG_OPTION_VOLATILE, KEY_WRITE, nullptr, &key,
                      &disposition) == ERROR_SUCCESS) {
    RegCloseKey(key);
  }
  // Given also when the marker could not be created, in which case the next call answers 1 again.
  return 1;
}

int CConfigCenter::ShareSyncPathToShell(const COVStringW& path) {
  // The object is opened once and its descriptor kept until DeleteShareMemory; later calls only
  // map it anew and overwrite the content.
  if (m_shareMemory < 0) {
    int fd = shm_open(ShareObjectName().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    // A newly created object has size 0, and touching a mapping beyond its end would raise SIGBUS,
    // so the size is set before the first mmap.
    if (ftruncate(fd, kShareSize) != 0) {
      close(fd);
      return 0;
    }
    m_shareMemory = fd;
  }
  void* view = mmap(nullptr, kShareSize, PROT_READ | PROT_WRITE, MAP_SHARED, m_shareMemory, 0);
  if (view == MAP_FAILED) return 0;
  // Clears the rest of a longer earlier path and leaves zeros behind a shorter new one.
  std::memset(view, 0, kShareSize);
  const size_t bytes = static_cast<size_t>(path.GetLength()) * sizeof(WCHAR);
  // A path of 260 characters fills all 520 bytes and leaves no terminating zero, so a reader must
  // stop at the size. With 261 characters (522 bytes) nothing is copied: the area stays zeroed and
  // the result is 0.
  const int fits = bytes <= kShareSize ? 1 : 0;
  if (fits) std::memcpy(view, path.GetString(), bytes);
  munmap(view, kShareSize);
  return fits;
}

void CConfigCenter::DeleteShareMemory() {
  // Without a descriptor this process never published a path, so the name is left alone. Unlinking
  // removes only the name; a process that still has the object mapped keeps its view.
  if (m_shareMemory < 0) return;
  close(m_shareMemory);
  m_shareMemory = -1;
  shm_unlink(ShareObjectName().c_str());
}

// An empty id makes the next GetDeviceID ask the service again.
void CConfigCenter::SetDeviceID(const COVStringW& id) {
  CAutoLock hold(m_deviceIdLock);
  m_deviceId = id;
}

// The length is ignored: key must point to at least 16 readable bytes. Bytes 16 to 35 stay zero,
// and null leaves all 36 zero.
void CConfigCenter::SetMainFolderKey(const unsigned char* key, int /*length*/) {
  std::memset(m_mainFolderKey, 0, sizeof m_mainFolderKey);
  if (key) std::memcpy(m_mainFolderKey, key, 16);
}

COVStringW CConfigCenter::GetDefaultFolderPath() const {
  // The table is read once, so the candidates and the choice among them rest on the same mounts.
  const std::vector<MountEntry> mounts = ReadMountTable();
  return GetDefaultFolderPath(DefaultFolderCandidates(mounts), mounts);
}

COVStringW CConfigCenter::GetDefaultFolderPath(const std::vector<COVStringW>& candidates,
                                               const std::vector<MountEntry>& mounts) const {
  // Windows took the first fixed drive among D:, C:, E: ... Z: and gave
  // "<drive>:\<local path>\<account>"; here the roots are folders (see
  // default_folder.h) and the separator is "/".
  COVStringW root = ChooseDefaultFolderRoot(candidates, mounts);
  if (root.IsEmpty()) return COVStringW();
  while (root.GetLength() > 1 && root[root.GetLength() - 1] == u'/') root = root.Left(root.GetLength() - 1);
  COVStringW out = root;
  // The root "/" already ends in the separator. With local path "Disk" and user 12345,
  // "/mnt/data/" gives "/mnt/data/Disk/12345" and "/" gives "/Disk/12345".
  if (out != u"/") out += u"/";
  out += m_localPath;
  COVStringW account;
  account.Format(u"/%lu", m_uin);
  out += account;
  return out;
}

// Stricter than IsInitComplete: the user must be in the white list too. Being static, it can be
// asked before the object exists and then answers 0.
int CConfigCenter::IsInitComplete2() {
  CConfigCenter* c = GetSingletonPtr();
  return c && c->m_userInWhiteList && c->m_initComplete ? 1 : 0;
}

int CConfigCenter::GetIsPreDownloading() {
  CAutoLock hold(m_preDownloadLock);
  return m_isPreDownloading;
}
void CConfigCenter::SetIsPreDownloading(int v) {
  CAutoLock hold(m_preDownloadLock);
  m_isPreDownloading = v;
}
int CConfigCenter::GetIsPreUploading() {
  CAutoLock hold(m_preUploadLock);
  return m_isPreUploading;
}
void CConfigCenter::SetIsPreUploading(int v) {
  CAutoLock hold(m_preUploadLock);
  m_isPreUploading = v;
}

int CConfigCenter::CanDifferSync(LPCWSTR path, uint64_t size) const {
  // Both size bounds are inclusive.
  if (!m_differSyncEnabled || size < m_differSyncMin || size > m_differSyncMax || !path || m_differSyncExts.empty()) {
    return 0;
  }
  COVStringW p(path);
  int slash = p.ReverseFind(u'/');
  int dot = p.ReverseFind(u'.');
  // A dot before the last slash belongs to a folder: "/a.b/readme" has its dot at 2 and its slash
  // at 4, so it has no extension.
  if (dot < 0 || dot < slash) return 0;
  COVStringW ext = p.Mid(dot);
  ext.MakeLower();
  for (const COVStringW& e : m_differSyncExts) {
    if (e == ext) return 1;
  }
  return 0;
}

unsigned int CConfigCenter::GetDifferSyncChunkSize(uint64_t size) const {
  if (size <= m_differSyncMin) return 0;
  for (const auto& c : m_differSyncChunks) {
    // The first entry that is large enough wins, so the list must ascend by upper file size. With
    // (4096, 1000000) and (8192, 5000000), a size of 2000000 passes over the first and gives 8192;
    // above 5000000 the answer is 0.
    if (static_cast<uint64_t>(c.second) >= size) return c.first;
  }
  return 0;
}

int CConfigCenter::GetDownloadConnNum() const {
  return IsVip() ? m_vipTerminalInfo.max_linker_number() : m_terminalInfo.max_linker_number();
}

int CConfigCenter::GetTerminalInfo(cirrola::TerminalInfo& out) const {
  out.CopyFrom(m_terminalInfo);
  return 1;
}
void CConfigCenter::SetTerminalInfo(const cirrola::TerminalInfo& in) { m_terminalInfo.CopyFrom(in); }
int CConfigCenter::GetVipTerminalInfo(cirrola::TerminalInfo& out) const {
  out.CopyFrom(m_vipTerminalInfo);
  return 1;
}
void CConfigCenter::SetVipTerminalInfo(const cirrola::TerminalInfo& in) { m_vipTerminalInfo.CopyFrom(in); }
int CConfigCenter::GetCirrolaVipInfo(cirrola::CirrolaVipInfo& out) const {
  out.CopyFrom(m_vipInfo);
  return 1;
}
void CConfigCenter::SetCirrolaVipInfo(const cirrola::CirrolaVipInfo& in) { m_vipInfo.CopyFrom(in); }
int CConfigCenter::GetKevraInfo(cirrola::MdiskKevraInfo& out) const {
  out.CopyFrom(m_kevraInfo);
  return 1;
}
void CConfigCenter::SetKevraInfo(const cirrola::MdiskKevraInfo& in) {
  m_kevraInfo.CopyFrom(in);
  if (CLog* log = CLog::GetSingletonPtr()) {
    // Kept in a local so that the buffer behind the %s argument lives until the log call returns.
    COVStringW icon(UTF8, in.kevra_icon_url().c_str(), static_cast<int>(in.kevra_icon_url().size()));
    log->OutputDebugLog(0, u"ConfigCenter", 581, u"Kore::CConfigCenter::SetKevraInfo", 1, u"ConfigCenter",
                        u"KevraInfo, vip:%u, kevranf:%u, kevrasuperuser:%u, kevralevel:%d, kevra_overdue:%u, iconurl:%s",
                        static_cast<unsigned>(in.kevra_vip()), static_cast<unsigned>(in.kevra_nf()),
                        static_cast<unsigned>(in.kevra_super_user()), in.kevra_level(),
                        static_cast<unsigned>(in.kevra_overdue()), icon.GetString());
  }
}
int CConfigCenter::GetMdiskFlowInfo(cirrola::MdiskFlowInfo& out) const {
  out.CopyFrom(m_flowInfo);
  return 1;
}
void CConfigCenter::SetMdiskFlowInfo(const cirrola::MdiskFlowInfo& in) { m_flowInfo.CopyFrom(in); }

// "10|abc|def" gives 10, "abc" and "def". Of more fields only the first and last texts are kept:
// "10|abc|x|def" drops "x". Without any bar the number is 0, the first text empty and the second
// the whole value.
void CConfigCenter::SetBuySpaceInfo(const lite::CloudConfigItem& item) {
  if (!item.has_value()) return;
  const COVStringW t = ItemValue(item);
  const int bar = t.Find(u'|');
  m_buySpaceNumber = TextToInt(LeftOf(t, bar));
  const COVStringW rest = After(t, bar);
  m_buySpaceText1 = LeftOf(rest, rest.Find(u'|'));
  m_buySpaceText2 = After(rest, rest.ReverseFind(u'|'));
}

int CConfigCenter::GetBuySpaceInfo(int& number, COVStringW& text1, COVStringW& text2) const {
  number = m_buySpaceNumber;
  text1 = m_buySpaceText1;
  text2 = m_buySpaceText2;
  return 1;
}

void CConfigCenter::SetSpaceAdjustTips(const lite::CloudConfigItem& item) {
  if (!item.has_value()) return;
  COVStringW t = ItemValue(item);
  int bar;
  // Splitting ends at an empty field, since Find then gives 0, and the remainder becomes one tip:
  // "a|b" gives "a" and "b", but "a||b" gives "a" and "|b". Tips are added to those already held.
  while ((bar = t.Find(u'|')) > 0) {
    m_spaceAdjustTips.push_back(t.Left(bar));
    t = t.Mid(bar + 1);
  }
  m_spaceAdjustTips.push_back(t);
}

int CConfigCenter::GetSpaceAdjustTips(std::vector<COVStringW>& out) const {
  // With no tips the caller's vector is left as it was.
  if (m_spaceAdjustTips.empty()) return 0;
  out = m_spaceAdjustTips;
  return 1;
}

void CConfigCenter::SetFlowTicketsBuyInfo(const lite::CloudConfigItem& item) {
  if (!item.has_value()) return;
  COVStringW t = ItemValue(item);
  std::vector<COVStringW> records;
  int close;
  // Cuts the text at each "}"; whatever follows the last one is ignored, and a "}" at the very
  // start ends the loop.
  while ((close = t.Find(u'}')) > 0) {
    records.push_back(t.Left(close));
    t = t.Mid(close + 1);
  }
  for (COVStringW r : records) {
    // The closing brace is already gone, so this drops the first character and the one that stood
    // before the brace. "{1,2|a|b|u;}" arrives as "{1,2|a|b|u;" and becomes "1,2|a|b|u": codes 1
    // and 2, tips "a" and "b", URL "u".
    r = r.GetLength() >= 2 ? r.Mid(1, r.GetLength() - 2) : COVStringW();
    const int last = r.ReverseFind(u'|');
    // Codes, URLs and tips are parallel vectors: each record adds one element to all three, even
    // when a field is empty, because the getters use one index for them all.
    m_flowTicketUrls.push_back(After(r, last));
    r = LeftOf(r, last);
    const int first = r.Find(u'|');
    COVStringW codes = LeftOf(r, first);
    std::set<COVStringW> set;
    int comma;
    while ((comma = codes.Find(u',')) >= 0) {
      set.insert(codes.Left(comma));
      codes = codes.Mid(comma + 1);
    }
    set.insert(codes);
    COVStringW tipsText = After(r, first);
    std::vector<COVStringW> tips;
    for (;;) {
      int a = tipsText.Find(u'|'), b = tipsText.Find(u' ');
      // The nearer of bar and space ends a tip, so "a b|c" gives "a", "b" and "c". A separator in
      // front (0) or none at all (-1) stops the loop, and the rest is stored as the last tip.
      int cut = a < 0 ? b : (b < 0 ? a : (a < b ? a : b));
      if (cut <= 0) break;
      tips.push_back(tipsText.Left(cut));
      tipsText = tipsText.Mid(cut + 1);
    }
    tips.push_back(tipsText);
    m_flowTicketCodes.push_back(std::move(set));
    m_flowTicketTips.push_back(std::move(tips));
  }
}

// Besides answering, this selects the record that GetFlowTicketsBuyURL and GetTipsDescribtion
// refer to, so it must be called before them. Codes are compared as decimal text; an entry with a
// blank or leading zero does not match.
int CConfigCenter::GetNeedBuyFlowTickets(int code) {
  COVStringW text;
  text.Format(u"%d", code);
  for (size_t i = 0; i < m_flowTicketCodes.size(); ++i) {
    if (!m_flowTicketCodes[i].count(text)) continue;
    // These two codes answer 0 even when listed, and the earlier selection stays.
    // GetFlowTicketsBuyInfo makes no such exception and still finds their URL.
    if (text == u"22071" || text == u"22079") return 0;
    m_flowTicketCurrent = static_cast<int>(i);
    return 1;
  }
  return 0;
}

int CConfigCenter::GetFlowTicketsBuyInfo(int code, COVStringW& url) const {
  COVStringW text;
  text.Format(u"%d", code);
  for (size_t i = 0; i < m_flowTicketCodes.size(); ++i) {
    if (m_flowTicketCodes[i].count(text)) {
      url = m_flowTicketUrls[i];
      return 1;
    }
  }
  return 0;
}

int CConfigCenter::GetFlowTicketsBuyURL(COVStringW& url) const {
  // The index is -1 until GetNeedBuyFlowTickets has answered 1; until then url keeps what the
  // caller passed.
  if (m_flowTicketCurrent >= 0 && m_flowTicketCurrent < static_cast<int>(m_flowTicketUrls.size())) {
    url = m_flowTicketUrls[m_flowTicketCurrent];
  }
  return 0;
}

std::vector<COVStringW> CConfigCenter::GetTipsDescribtion() const {
  if (m_flowTicketCurrent >= 0 && m_flowTicketCurrent < static_cast<int>(m_flowTicketTips.size())) {
    return m_flowTicketTips[m_flowTicketCurrent];
  }
  return std::vector<COVStringW>();
}

ProxyType CConfigCenter::GetCurrentProxyType() { return m_proxyConfig.GetCurrentProxyType(); }
void CConfigCenter::SetCurrentProxyType(ProxyType type) { m_proxyConfig.SetCurrentProxyType(type); }
void CConfigCenter::GetProxyOption(ProxyType type, _STPROXYOPTION& option) { m_proxyConfig.GetProxyOption(type, option); }
// Stored first, then announced, so a subscriber that reads the option back sees the new one.
// SetCurrentProxyType announces nothing.
void CConfigCenter::SetProxyOption(ProxyType type, const _STPROXYOPTION& option) {
  m_proxyConfig.SetProxyOption(type, option);
  m_eventMgr.NotifyProxyChanged();
}

unsigned long CConfigCenter::AttachEvent(IConfigCenterEvent* event) { return m_eventMgr.Attach(event); }
void CConfigCenter::DetachEvent(unsigned long id) { m_eventMgr.Detach(id); }

void CConfigCenter::GetOpenWithList(const COVStringW& ext, std::vector<OpenWithListItem>& out) {
  auto cached = m_openWithLists.find(ext);
  if (cached != m_openWithLists.end()) {
    // The copies share their icon handles with the cache, which owns them: callers must not
    // destroy them, nor use them after FreeOpenWithList.
    out = *cached->second;
    return;
  }
  std::vector<OpenWithCandidate> candidates;
  OpenWithListBuilder().BuildOpenWithList(ext, candidates);
  auto list = std::make_shared<std::vector<OpenWithListItem>>();
  for (OpenWithCandidate& c : candidates) {
    OpenWithListItem item;
    std::memcpy(item.szAppPath, c.szAppPath, sizeof item.szAppPath);
    // The array is copied whole, whatever its content, so the last of its 260 characters is forced
    // to zero to keep it terminated.
    item.szAppPath[259] = 0;
    std::memcpy(item.szAppName, c.szAppName, sizeof item.szAppName);
    item.szAppName[259] = 0;
    // The extraction may rewrite the source text: it is the candidate's own copy.
    item.hIcon = ExtractAssociatedIconW(nullptr, c.szIconSource, &c.nIconIndex);
    item.vecRunDllParts = c.vecRunDllParts;
    list->push_back(item);
  }
  out = *list;
  m_openWithLists[ext] = list;
}

void CConfigCenter::FreeOpenWithList() {
  for (auto& entry : m_openWithLists) {
    for (OpenWithListItem& item : *entry.second) {
      if (item.hIcon) DestroyIcon(item.hIcon);
      item.hIcon = nullptr;
    }
  }
  m_openWithLists.clear();
}

int CConfigCenter::GetErrCodeInfo(int code, COVStringW& text) const {
  auto it = m_errTexts.find(code);
  if (it == m_errTexts.end()) return 0;
  text = it->second;
  return 1;
}

// The first text known for a code stays; later ones and empty ones are ignored. As each save
// clears the loaded flag, the next call reads the file again and merges it before adding.
void CConfigCenter::SetErrCodeInfo(int code, const COVStringW& text) {
  if (!m_errTextsLoaded) LoadErrCodeOfServer();
  if (text.IsEmpty()) return;
  if (m_errTexts.count(code)) return;
  m_errTexts[code] = text;
  SaveErrCodeOfServer();
}

void CConfigCenter::LoadErrCodeOfServer() {
  // Set before the file is tried, so a missing or unreadable file counts as loaded and is not
  // tried again on each call.
  m_errTextsLoaded = 1;
  CMarkup doc;
  if (!doc.Load(ErrorBundlePath().GetString())) return;
  if (!doc.FindElem(u"StringBundle")) return;
  doc.IntoElem();
  while (doc.FindElem(u"String")) {
    // Merges into the map: the file's text replaces a cached one with the same code, and codes
    // absent from the file stay.
    m_errTexts[ParseCode(doc.GetAttrib(u"id"))] = doc.GetData();
  }
  doc.OutOfElem();
}

void CConfigCenter::SaveErrCodeOfServer() {
  // With nothing cached the existing file is left alone rather than replaced by an empty bundle.
  if (m_errTexts.empty()) return;
  CMarkup doc;
  doc.SetDoc(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
  doc.AddElem(u"StringBundle");
  doc.IntoElem();
  for (const auto& e : m_errTexts) {
    // A text XML cannot carry stays in the cache of this run only.
    if (e.second.IsEmpty() || !XmlCanHold(e.second)) continue;
    doc.AddElem(u"String");
    COVStringW id;
    // Written as signed decimal, which ParseCode reads back to the same value, negative codes
    // included.
    id.Format(u"%i", e.first);
    doc.SetAttrib(u"id", id.GetString());
    doc.SetData(e.second.GetString());
  }
  doc.OutOfElem();
  // Written beside the file, then moved over it: the old file stays whole
  // until the new one is complete.
  const COVStringW path = ErrorBundlePath();
  COVStringW temp = path;
  // The process number keeps two processes from writing the same temporary file. It lies in the
  // target's folder, so rename stays within one file system and replaces the file in one step.
  temp.AppendFormat(u".%d.tmp", static_cast<int>(getpid()));
  const std::string tempUtf8 = temp.ToUtf8();
  // The rename runs only after a successful save; if either fails, the temporary file is removed
  // and the old bundle remains.
  if (doc.Save(temp.GetString()) && rename(tempUtf8.c_str(), path.ToUtf8().c_str()) == 0) {
    // replaced
  } else {
    unlink(tempUtf8.c_str());
  }
  // Cleared after a failed write too; the texts themselves stay in m_errTexts for this run.
  m_errTextsLoaded = 0;
}

HRESULT CreateChannel(int channelType, LPCWSTR name, unsigned short port, IKRChannelCallback* callback,
                      IKRChannel** channel) {
  void* p = nullptr;
  if (FAILED(GetService(SID_KRChannelFactory, &p)) || !p) return E_POINTER;
  IKRChannelFactory* factory = static_cast<IKRChannelFactory*>(p);
  // The settings are read at each call, so a changed proxy applies to channels created afterwards.
  // Without a configuration center the channel is still requested, just with no SetProxy before
  // it.
  if (CConfigCenter* center = CConfigCenter::GetSingletonPtr()) {
    const ProxyType type = center->GetCurrentProxyType();
    if (type != PROXY_TYPE_NONE) {
      _STPROXYOPTION o;
      center->GetProxyOption(type, o);
      // The port is stored as text: "8080" gives 8080, an empty text 0, and larger numbers keep
      // their low 16 bits, so "65537" gives 1.
      const unsigned short proxyPort = static_cast<unsigned short>(TextToInt(o.port));
      factory->SetProxy(type, o.address.GetString(), proxyPort, o.account.GetString(), o.password.GetString());
    }
  }
  HRESULT hr = factory->CreateChannel(channelType, name, port, callback, channel);
  // Gives back the reference obtained from GetService; this must follow the last use of factory.
  factory->Release();
  return hr;
}

}  // namespace Kore
