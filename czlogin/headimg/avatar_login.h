// CAvatarLogin: the fast-login tiles of the login panel, two visible at a
// time, each with the account's head image and a label.
//
// The panel sets the container (the stack panel "FastLoginStackPanel") and
// the entries, builds, and after moving the first visible index by one,
// refills. A click on a head image raises SigSelected with the entry's
// index; the pointer over a head image switches its tile to the hover look.
//
// Head images come from the cache folder (<roaming application data, the
// XDG config folder>/Orvane/CirrolaDisk/MimoHead) or are downloaded from the
// head-image service into it (CAvatarHttpDownload). The cache file is named
// after the account number ("<number>.png"), or, for an entry without one,
// after the SHA-256 digest of the account text in hexadecimal; the account
// text itself never becomes part of a path. In the address the account text
// is percent-encoded. A cached file is shown as it is, never refreshed.
//
// Settings: the head-image service's base address (scheme, host and port),
// by default the string-table text "MIMO_AVATAR_URL" (section "platform");
// only http and https addresses are used.
//
// Thread: the UI thread.
#pragma once

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "czlogin/base/gantry_event_helper.h"
#include "czlogin/headimg/avatar_http_download.h"
#include "gantry/gantry_element.h"
#include "mainstay/OVString.h"

// A fast-login entry as the head images read it.
struct FastLoginEntry {
  uint64_t uin = 0;     // the account number; 0 when not known
  COVStringW account;   // the account text: what the service is asked for
  COVStringW label;     // shown under the picture
};

class CAvatarLogin {
 public:
  CAvatarLogin();
  ~CAvatarLogin();
  CAvatarLogin(const CAvatarLogin&) = delete;
  CAvatarLogin& operator=(const CAvatarLogin&) = delete;

  // Removes every child of the frame, then keeps it as the container.
  void SetContainer(IGantryFrame* container);
  void SetList(const std::vector<FastLoginEntry>& entries);
  // Creates the tiles of the first (at most) two entries; the first visible
  // index becomes 0.
  void Build();
  // Shows the entries at the first visible index and the one after it in
  // the first and the last tile.
  void Refill();
  UINT GetFirstVisibleIndex() const { return m_firstVisible; }
  void SetFirstVisibleIndex(UINT index) { m_firstVisible = index; }
  // Detaches the message adapter, forgets the entries, the elements and the
  // downloads (their completions are dropped; their files still arrive).
  void Release();

  boost::signals2::signal<void(UINT)> SigSelected;

  // The service's base address ("https://host[:port]"); "" downloads
  // nothing.
  void SetAvatarServiceBase(const COVStringW& base);
  const COVStringW& AvatarServiceBase() const { return m_serviceBase; }

  // The cache folder, created with its parents; "" when it cannot be made.
  static COVStringW HeadImageFolder();
  // "<number>.png" or "<64 hex digits>.png".
  static COVStringW CacheFileName(const FastLoginEntry& entry);
  // base + "/g?b=mimo&nk=<account, percent-encoded>&s=100&t=0"
  static COVStringW AvatarUrl(const COVStringW& base, const COVStringW& account);

  // The downloads started so far (tests).
  size_t DownloadCount() const { return m_downloads.size(); }

 private:
  HRESULT OnPictureMessage(IGantryElement* element, GantryMessage* message, BOOL* handled);
  // Label and head image of an entry in a tile.
  void FillTile(IGantryElement* tile, const FastLoginEntry& entry);
  void ShowHeadImage(const FastLoginEntry& entry, IGantryPicture* picture);

  Cirrola::CGantryMessageListener<CAvatarLogin>* m_listener;  // one reference
  CComPtr<IGantryFrame> m_container;
  std::vector<FastLoginEntry> m_entries;
  UINT m_firstVisible = 0;
  std::vector<std::shared_ptr<CAvatarHttpDownload>> m_downloads;
  COVStringW m_serviceBase;
};
