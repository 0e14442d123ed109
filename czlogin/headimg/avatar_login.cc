/*
 * Fills at most two tiles with account labels and head images and turns picture messages into
 * selections. SetContainer and SetList have to come before Build, which creates the tiles, fills
 * them and listens on their pictures; Refill later puts other entries into the same tiles. Both go
 * through FillTile to ShowHeadImage, which takes a cached file or starts a download whose object
 * m_downloads keeps. OnPictureMessage works back from the picture to its tile, and m_firstVisible
 * turns that tile into an entry index.
 */
#include "czlogin/headimg/avatar_login.h"

#include <glib.h>

#include "corekit/log/log.h"
#include "corekit/util/file_ops.h"
#include "czlogin/base/gantry_utils.h"
#include "czlogin/base/url.h"
#include "gantry/gantry_util.h"
#include "mainstay/OVLog.h"
#include "win/shell_folders.h"

namespace {

constexpr LPCWSTR kFrameLayout = u"xtml:LoginWnd.xml|FastLoginFrame";
constexpr LPCWSTR kFirstFrameName = u"FastLoginFrame0";

struct Tile {
  CComPtr<IGantryPicture> picture;
  CComPtr<IGantryText> name;
  CComPtr<IGantryFrame> normal;
  CComPtr<IGantryFrame> hover;
};

// The four elements of a tile; those missing stay empty.
Tile LookUpTile(IGantryElement* tile) {
  Tile t;
  Cirrola::FindPicture(tile, u"FastLoginUserAvatar", &t.picture);
  Cirrola::FindText(tile, u"FastLoginUserName", &t.name);
  Cirrola::FindFrame(tile, u"FastLoginUserNormalFrame", &t.normal);
  Cirrola::FindFrame(tile, u"FastLoginUserHoverFrame", &t.hover);
  return t;
}

void ShowLook(const Tile& t, bool hover) {
  if (t.normal) t.normal->SetHidden(hover ? TRUE : FALSE);
  if (t.hover) t.hover->SetHidden(hover ? FALSE : TRUE);
}

bool IsWebAddress(const COVStringW& url) {
  const COVStringW lower = url.Left(8);
  return lower.CompareNoCase(u"https://") == 0 || url.Left(7).CompareNoCase(u"http://") == 0;
}

}  // namespace

CAvatarLogin::CAvatarLogin()
    : m_listener(new Cirrola::CGantryMessageListener<CAvatarLogin>(this, &CAvatarLogin::OnPictureMessage)),
      m_serviceBase(OVLoadString(u"MIMO_AVATAR_URL", u"platform")) {}

CAvatarLogin::~CAvatarLogin() {
  // Detaches the adapter from this object before the next line gives up the object's own reference
  // to it.
  Release();
  m_listener->Release();
}

void CAvatarLogin::SetContainer(IGantryFrame* container) {
  if (container) container->RemoveAllChildren();
  m_container = container;
}

void CAvatarLogin::SetList(const std::vector<FastLoginEntry>& entries) { m_entries = entries; }

void CAvatarLogin::SetAvatarServiceBase(const COVStringW& base) { m_serviceBase = base; }

void CAvatarLogin::Build() {
  if (!m_container) return;
  m_firstVisible = 0;
  m_container->BeginUpdate();
  for (size_t i = 0; i < m_entries.size() && i < 2; ++i) {
    COVStringW layout;
    // For i = 0 this gives "platformxtml:LoginWnd.xml|FastLoginFrame0"; a layout that can't be
    // created ends the loop and leaves the tiles already made.
    layout.Format(u"%s%s%d", u"platform", kFrameLayout, static_cast<int>(i));
    CComPtr<IGantryElement> tile;
    if (FAILED(Cirrola::GantryCreateFromLayout(layout.GetString(), &tile)) || !tile) {
      break;
    }
    const Tile t = LookUpTile(tile);
    ShowLook(t, false);
    FillTile(tile, m_entries[i]);
    const RECT margin{25, 0, 0, 0};
    tile->SetMargin(&margin);
    m_container->AppendChild(tile);
    CComPtr<IGantryMessageSupporter> messages;
    if (t.picture &&
        SUCCEEDED(t.picture->QueryInterface(IID_IGantryMessageSupporter, reinterpret_cast<void**>(&messages))))
      messages->AddMessageListener(m_listener);
  }
  m_container->EndUpdate();
}

void CAvatarLogin::Refill() {
  if (!m_container) return;
  const UINT count = m_container->GetChildCount();
  if (count == 0) return;
  CComPtr<IGantryElement> first, last;
  m_container->GetChild(0, &first);
  // With a single tile this is the same element as the first. For a list of one entry the second
  // bounds test below (1 < 1) then fails, so entry 0 isn't overwritten.
  m_container->GetChild(count - 1, &last);
  if (m_firstVisible < m_entries.size() && first) FillTile(first, m_entries[m_firstVisible]);
  if (m_firstVisible + 1 < m_entries.size() && last) FillTile(last, m_entries[m_firstVisible + 1]);
}

void CAvatarLogin::Release() {
  // Messages that still come find no host (the adapter's guard).
  if (m_listener) m_listener->DetachHost();
  m_entries.clear();
  m_container.Release();
  // Forgotten, not stopped: their completions are dropped.
  m_downloads.clear();
}

void CAvatarLogin::FillTile(IGantryElement* tile, const FastLoginEntry& entry) {
  const Tile t = LookUpTile(tile);
  if (t.name) t.name->SetText(entry.label.GetString());
  if (t.picture) ShowHeadImage(entry, t.picture);
}

HRESULT CAvatarLogin::OnPictureMessage(IGantryElement* element, GantryMessage* message, BOOL*) {
  if (!element || !message) return S_OK;
  const UINT m = message->message;
  if (m != GantryMsg::kMouseEnter && m != GantryMsg::kMouseLeave && m != GantryMsg::kClick) return S_OK;
  CComPtr<IGantryElement> tile;
  // The picture has to be a direct child of its tile: the tile's name and the two look frames are
  // read from this parent.
  if (FAILED(element->GetParent(&tile)) || !tile) return S_OK;
  if (m == GantryMsg::kClick) {
    COVBSTR name;
    tile->GetName(&name);
    // With 2 as the first visible index, FastLoginFrame0 stands for entry 2 and the other tile for
    // entry 3.
    const UINT index = COVStringW(name) == COVStringW(kFirstFrameName) ? m_firstVisible : m_firstVisible + 1;
    SigSelected(index);
    return S_OK;
  }
  ShowLook(LookUpTile(tile), m == GantryMsg::kMouseEnter);
  return S_OK;
}

void CAvatarLogin::ShowHeadImage(const FastLoginEntry& entry, IGantryPicture* picture) {
  const COVStringW folder = HeadImageFolder();
  if (folder.IsEmpty()) return;
  const COVStringW path = folder + u"/" + CacheFileName(entry);
  if (Kore::IsFileExist(path)) {
    picture->SetImage(path.GetString());
    return;
  }
  // Tested after the cache, so cached images still show when no service is set.
  if (!IsWebAddress(m_serviceBase)) {
    if (CLog* log = CLog::GetSingletonPtr())
      log->OutputDebugLog(0, u"avatar_login.cc", __LINE__, u"CAvatarLogin::ShowHeadImage", 1, u"CAvatarLogin",
                          u"no head-image service is set");
    return;
  }
  auto download = std::make_shared<CAvatarHttpDownload>(picture);
  // Keeps the downloader alive beyond this call; destroyed here, it would get no completion, so
  // neither the picture nor a retry would follow.
  m_downloads.push_back(download);
  download->Download(AvatarUrl(m_serviceBase, entry.account), path);
}

COVStringW CAvatarLogin::HeadImageFolder() {
  WCHAR appData[MAX_PATH] = {0};
  // Each failure in this method gives an empty string, at which ShowHeadImage leaves the picture
  // alone.
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, appData))) return COVStringW();
  COVStringW folder = appData;
  if (folder.IsEmpty()) return COVStringW();
  if (folder.Right(1) != COVStringW(u"/")) folder += u"/";
  COVStringW rest;
  rest.Format(u"Orvane/%s/MimoHead", u"CirrolaDisk");
  folder += rest;
  return Kore::CreateFolder(folder) ? folder : COVStringW();
}

COVStringW CAvatarLogin::CacheFileName(const FastLoginEntry& entry) {
  COVStringW name;
  if (entry.uin) {
    name.Format(u"%llu.png", static_cast<unsigned long long>(entry.uin));
    return name;
  }
  const COVStringA utf8 = Util::Convert::Utf8FromWS(entry.account.GetString(), entry.account.GetLength());
  gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(utf8.GetString()),
                                           static_cast<gsize>(utf8.GetLength()));
  // GLib allocated the digest text, so it is freed once name holds a converted copy.
  name = COVStringW(UTF8, hex);
  g_free(hex);
  return name + u".png";
}

COVStringW CAvatarLogin::AvatarUrl(const COVStringW& base, const COVStringW& account) {
  // The path added below starts with a slash, so those at the end of the base go first; a base
  // ending in "//" loses both.
  COVStringW trimmed = base;
  while (trimmed.Right(1) == COVStringW(u"/")) trimmed = trimmed.Left(trimmed.GetLength() - 1);
  COVStringW path;
  // Encoding keeps an "&" or "#" in the account from ending the nk value: "a&b" goes out as
  // "a%26b".
  path.Format(u"/g?b=mimo&nk=%s&s=100&t=0", Url::EncodeQueryValue(account).GetString());
  return trimmed + path;
}
