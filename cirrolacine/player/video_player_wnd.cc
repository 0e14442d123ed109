#include "video_player_wnd.h"

#include <vlc/vlc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "corekit/log/log.h"
#include "corekit/util/format.h"
#include "czlogin/base/gantry_utils.h"
#include "czlogin/base/url.h"
#include "duct/IpcClientProxy.h"
#include "gantry/gantry_dpi.h"
#include "ipc_cmd_client_mgr.h"
#include "log_text.h"
#include "player_reaper.h"
#include "player_settings.h"
#include "win/handle.h"
#include "x11_native.h"

namespace {

constexpr char16_t kSourceFile[] = u"VideoPlayerWnd.cpp";
constexpr char16_t kLogTag[] = u"VIDEO_PLAYER_LOG";
constexpr char16_t kVlcLogTag[] = u"VIDEO_PLAYER_VLC_LOG";

constexpr char16_t kMainLayout[] = u"platformxtml:VideoPlayerWnd.xml|VideoPlayerWnd";
constexpr char16_t kRenderLayout[] = u"platformxtml:VideoPlayerWnd.xml|VideoRenderWnd";
constexpr char16_t kControlLayout[] = u"platformxtml:VideoPlayerWnd.xml|OperatorFloatWnd";
constexpr char16_t kLoadingFrame[] = u"platformtheme:VideoPlayer\\Loading\\pc_loading_%02d.png";
constexpr char16_t kSelectIcon[] = u"platformtheme:VideoPlayer\\icon_select.png";
constexpr char16_t kNetworkErrorText[] = u"视频因格式不支持或者服务器或网络的问题无法加载";

// libvlc's events the window listens to, in the order they are attached.
constexpr libvlc_event_e kVlcEvents[] = {
    libvlc_MediaStateChanged,         libvlc_MediaPlayerOpening, libvlc_MediaPlayerNothingSpecial,
    libvlc_MediaPlayerStopped,        libvlc_MediaPlayerEndReached, libvlc_MediaPlayerPlaying,
    libvlc_MediaPlayerPaused,         libvlc_MediaPlayerBuffering, libvlc_MediaPlayerEncounteredError,
    libvlc_MediaPlayerTimeChanged,    libvlc_MediaPlayerLengthChanged, libvlc_MediaPlayerVout,
};

// Every element the window drives, looked up once in the control window.
constexpr const char16_t* kElementNames[] = {
    u"CloseBtn", u"VideoTitle", u"PlayBtn", u"PauseBtn", u"PlayPauseHint", u"CurTimeText", u"DurationText",
    u"ProgressSeekBar", u"LoadingImage", u"BufferPercent", u"ErrorImage", u"PlayBackFrame", u"PlayBack",
    u"BlackCover", u"TopOperateFrame", u"BottomPanel", u"SoundBtn", u"MuteBtn", u"SoundSlider", u"CurVolume",
    u"PopupSoundFrame", u"SoundTips", u"SoundTipsStatic", u"PopupVolumeFrame", u"PopupPlayFrame",
    u"PopupFullFrame", u"PopupCloseFrame", u"FullHint", u"FullScreenBtn", u"ExitFullBtn", u"OriginalButton",
    u"VideoSelectFrame", u"OriginalVideo", u"HigthDefVideo", u"OriginalVideoStatic", u"HigthDefVideoStatic",
    u"SpeedButton", u"SpeedSelectFrame", u"SpeedSelectFrameNoVip", u"Speed_075", u"Speed_100", u"Speed_125",
    u"Speed_150", u"Speed_200", u"Speed_075_Panel", u"Speed_100_Panel", u"Speed_125_Panel", u"Speed_150_Panel",
    u"Speed_200_Panel", u"SpeedOpenVip", u"VideoPlayTips", u"VideoPlayTipsStatic1", u"VideoPlayTipsStatic2",
    u"VipCloseBtn",
};

constexpr const char16_t* kSpeedItems[] = {u"Speed_075", u"Speed_100", u"Speed_125", u"Speed_150", u"Speed_200"};

// How long a close waits for the player to let go of the render window
// (a stop takes about a second on a busy machine). With the reaper's own wait
// at the program's end and the 1500 ms before it, the program ends within
// 7 s of an exit or a close even when libvlc hangs in a stop.
constexpr int kCloseWaitMs = 3000;

CLog* Logger() { return CLog::GetSingletonPtr(); }

COVStringW Duration(int64_t ms) {
  COVStringW text;
  Kore::FormatMediaDurationTime2(ms, text);
  return text;
}

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

COVStringW VlcError() {
  const char* e = libvlc_errmsg();
  return COVStringW(UTF8, e ? e : "");
}

}  // namespace

#define PLAYER_LOG(function, ...)                                                                         \
  do {                                                                                                    \
    if (CLog* log_ = Logger()) log_->OutputDebugLog(0, kSourceFile, __LINE__, function, 1, kLogTag, __VA_ARGS__); \
  } while (0)

const char16_t CVideoPlayerWnd::kViewName[] = u"VideoPlay@CVideoPlayerWnd";

CVideoPlayerWnd::CVideoPlayerWnd(const COVStringW& viewName)
    : CGantryView(viewName),
      m_timerSink(this, &CVideoPlayerWnd::OnTimer),
      m_instanceOptions(PlayerSettings::TestVlcOptions()),
      m_reaper(new PlayerReaper()) {
  m_tipsAllowed = true;
  m_relay.start();
}

CVideoPlayerWnd::~CVideoPlayerWnd() {
  CloseInternal();
  // Every player let go is stopped before the relay it streams from goes.
  m_reaper.reset();
}

int CVideoPlayerWnd::Show(int showCommand) {
  if (!m_root) return 0;
  const bool show = showCommand != SW_HIDE;
  for (IGantryElement* e : {m_root.get(), m_render.get(), m_control.get()}) {
    CComPtr<IGantryWindow> w;
    if (e && SUCCEEDED(e->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&w))) && w)
      w->ShowWindow(show ? showCommand : SW_HIDE, FALSE, nullptr);
  }
  return 1;
}

HRESULT CVideoPlayerWnd::GetRootElement(IGantryElement** root) {
  if (!root) return E_POINTER;
  *root = m_root;
  if (!m_root) return E_FAIL;
  m_root->AddRef();
  return S_OK;
}

HRESULT CVideoPlayerWnd::Create(IOVData*) {
  if (m_root) return S_FALSE;
  // 1. The three windows, main first; each prepared (laid out and placed).
  HRESULT hr = Cirrola::GantryCreateFromLayout(kMainLayout, &m_root);
  if (FAILED(hr) || !m_root) return FAILED(hr) ? hr : E_FAIL;
  Util::Gantry::RawCreateGantryElementByXtml(kRenderLayout, &m_render, m_root, nullptr, 0);
  Util::Gantry::RawCreateGantryElementByXtml(kControlLayout, &m_control, m_root, nullptr, 0);
  for (IGantryElement* e : {m_root.get(), m_render.get(), m_control.get()}) {
    CComPtr<IGantryWindow> w;
    if (e && SUCCEEDED(e->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&w))) && w) w->Prepare();
  }
  // The child windows cover the main window.
  const RECT main = WindowRect(m_root);
  SetWindowRect(m_render, main);
  SetWindowRect(m_control, main);
  // 2. In and out of full screen before any element is known: the saved
  // rectangle starts as the control window's.
  {
    RECT desktop;
    Util::Gantry::GetDesktopRect(&desktop);
    m_screenWidth = desktop.right - desktop.left;
    m_screenHeight = desktop.bottom - desktop.top;
  }
  EnterFullScreen();
  ExitFullScreen();
  // 3, 4. The elements; the source definition selected.
  LookUpElements();
  SwitchDefinition(0);
  // 5. The system windows.
  for (auto p : {std::make_pair(m_root.get(), &m_mainHwnd), std::make_pair(m_render.get(), &m_renderHwnd),
                 std::make_pair(m_control.get(), &m_controlHwnd)}) {
    CComPtr<IGantryWindow> w;
    if (p.first && SUCCEEDED(p.first->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&w))) && w)
      w->GetHWND(p.second);
  }
  // 6. Element events.
  Subscribe();
  // 7. Speeds: 1.0 selected and applied; the membership tips' texts.
  m_speeds = {{0, {0.75f, u"Speed_075_Panel"}},
              {1, {1.0f, u"Speed_100_Panel"}},
              {2, {1.25f, u"Speed_125_Panel"}},
              {3, {1.5f, u"Speed_150_Panel"}},
              {4, {2.0f, u"Speed_200_Panel"}}};
  SelectSpeedPanel(1);
  SwitchVideSpeed(1);
  UpdateVipTips();
  // 8. Window messages.
  InstallMessageListeners();
  // 9. The volume slider's range: what the volume keys reach.
  if (CComPtr<IGantrySlider> s = Slider(u"SoundSlider")) s->SetRange(0, KeyVolume::kUpLimit);
  // 10. Initial state.
  m_fullScreen = false;
  m_soundPopupHidden = true;
  m_bufferingBegan = true;
  m_bufferingCompleted = true;
  m_resumeReached = true;
  m_resumePosition = -1;
  m_idleTicks = 0;
  if (CComPtr<IGantrySlider> s = Slider(u"ProgressSeekBar")) {
    s->SetRange(0, 1000);
    s->SetPos(0);
  }
  m_bufferPercent = 0;
  m_pendingSeek = -1;
  m_duration = 0;
  // 11. The empty window shows no loading animation and no membership tips:
  // both belong to a play in progress; and the play button, not the pause
  // button: nothing plays yet.
  StopLoading();
  ShowPlayButton();
  return S_OK;
}

// --- element helpers ---

IGantryElement* CVideoPlayerWnd::El(const char16_t* name) {
  auto it = m_elements.find(name);
  return it == m_elements.end() ? nullptr : it->second.get();
}

namespace {

// The buttons shown in turn at one place (one control to the user): the
// keyboard focus goes from one to the other as they swap.
const char16_t* TwinOf(const char16_t* name) {
  static constexpr const char16_t* kTwins[][2] = {
      {u"PlayBtn", u"PauseBtn"}, {u"SoundBtn", u"MuteBtn"}, {u"FullScreenBtn", u"ExitFullBtn"}};
  const std::u16string n(name);
  for (const auto& pair : kTwins) {
    if (n == pair[0]) return pair[1];
    if (n == pair[1]) return pair[0];
  }
  return nullptr;
}

}  // namespace

void CVideoPlayerWnd::ShowElement(const char16_t* name, bool show) {
  IGantryElement* e = El(name);
  if (!e) return;
  e->SetHidden(show ? FALSE : TRUE);
  const char16_t* twin = TwinOf(name);
  if (!twin) return;
  // Shown where its twin had the focus, or hidden with the focus while its
  // twin shows: the focus stays at that place.
  if (show && HasKeyboardFocus(twin)) FocusControl(name);
  else if (!show && HasKeyboardFocus(name) && !IsElementHidden(twin)) FocusControl(twin);
}

bool CVideoPlayerWnd::IsElementHidden(const char16_t* name) {
  IGantryElement* e = El(name);
  return !e || e->GetHidden();
}

void CVideoPlayerWnd::SetElementText(const char16_t* name, const COVStringW& text) {
  if (IGantryElement* e = El(name)) e->SetText(text.GetString());
}

void CVideoPlayerWnd::SetElementImage(const char16_t* name, const COVStringW& path) {
  if (IGantryElement* e = El(name)) e->SetImage(path.GetString());
}

void CVideoPlayerWnd::SetElementState(const char16_t* name, const char16_t* state) {
  if (IGantryElement* e = El(name)) e->ApplyState(state);
}

CComPtr<IGantrySlider> CVideoPlayerWnd::Slider(const char16_t* name) {
  CComPtr<IGantrySlider> s;
  if (IGantryElement* e = El(name)) e->QueryInterface(IID_IGantrySlider, reinterpret_cast<void**>(&s));
  return s;
}

void CVideoPlayerWnd::SetSeekBar(int position) {
  if (CComPtr<IGantrySlider> s = Slider(u"ProgressSeekBar")) s->SetPos(position);
}

int CVideoPlayerWnd::SeekBarPosition() {
  CComPtr<IGantrySlider> s = Slider(u"ProgressSeekBar");
  return s ? static_cast<int>(s->GetPos()) : 0;
}

RECT CVideoPlayerWnd::WindowRect(IGantryElement* window) {
  RECT r{0, 0, 0, 0};
  if (window) {
    CDPIScaleIgnoreHelper ignore;
    window->GetRect(&r);
  }
  return r;
}

void CVideoPlayerWnd::SetWindowRect(IGantryElement* window, const RECT& rect) {
  if (!window) return;
  CDPIScaleIgnoreHelper ignore;
  window->SetRect(&rect);
}

void CVideoPlayerWnd::LookUpElements() {
  m_elements.clear();
  if (!m_control) return;
  for (const char16_t* name : kElementNames) {
    CComPtr<IGantryElement> e;
    if (SUCCEEDED(m_control->FindElement(name, &e)) && e) m_elements[name] = e;
  }
}

void CVideoPlayerWnd::Subscribe() {
  m_events.reset(new Cirrola::CGantryEventListenerHelper<CVideoPlayerWnd>(this));
  auto& ev = *m_events;
  using Self = CVideoPlayerWnd;
  if (m_root) ev.Listen(m_root, GantryEvent::kCloseRequest, &Self::OnCloseRequest);
  struct Click {
    const char16_t* name;
    void (Self::*handler)(IOVData*);
  };
  const Click clicks[] = {
      {u"CloseBtn", &Self::OnCloseClicked},         {u"PlayBtn", &Self::OnPlayBtnClicked},
      {u"PauseBtn", &Self::OnPauseBtnClicked},      {u"PlayBack", &Self::OnPlayBackClicked},
      {u"SoundBtn", &Self::OnSoundToggle},          {u"MuteBtn", &Self::OnSoundToggle},
      {u"FullScreenBtn", &Self::OnFullScreenClicked}, {u"ExitFullBtn", &Self::OnExitFullClicked},
      {u"OriginalButton", &Self::OnDefinitionToggle}, {u"OriginalVideo", &Self::OnOriginalVideo},
      {u"HigthDefVideo", &Self::OnHighDefVideo},    {u"SpeedButton", &Self::OnSpeedToggle},
      {u"SpeedOpenVip", &Self::OnSpeedOpenVip},     {u"VideoPlayTipsStatic2", &Self::OnVipTipsLink},
      {u"VipCloseBtn", &Self::OnVipClose},
  };
  for (const Click& c : clicks)
    if (IGantryElement* e = El(c.name)) ev.Listen(e, GantryEvent::kClick, c.handler);
  if (IGantryElement* e = El(u"ProgressSeekBar")) ev.Listen(e, GantryEvent::kSliderPosChanged, &Self::OnSeekPreview);
  if (IGantryElement* e = El(u"SoundSlider")) ev.Listen(e, GantryEvent::kSliderPosChanged, &Self::OnSoundSlider);
  for (const char16_t* name : kSpeedItems)
    if (IGantryElement* e = El(name)) ev.ListenGeneral(e, GantryEvent::kClick, &Self::OnSpeedChosen);
  for (const char16_t* name : {u"CloseBtn", u"PlayBtn", u"PauseBtn", u"SoundBtn", u"MuteBtn", u"FullScreenBtn",
                               u"ExitFullBtn"}) {
    if (IGantryElement* e = El(name)) {
      ev.ListenGeneral(e, GantryEvent::kPointerEnter, &Self::OnHoverPopup);
      ev.ListenGeneral(e, GantryEvent::kPointerLeave, &Self::OnHoverPopup);
    }
  }
}

void CVideoPlayerWnd::InstallMessageListeners() {
  auto add = [](IGantryElement* window, Cirrola::CGantryMessageListener<CVideoPlayerWnd>* listener) {
    CComPtr<IGantryMessageSupporter> s;
    if (window && SUCCEEDED(window->QueryInterface(IID_IGantryMessageSupporter, reinterpret_cast<void**>(&s))) && s)
      s->AddMessageListener(listener);
  };
  m_mainListener = new Cirrola::CGantryMessageListener<CVideoPlayerWnd>(this, &CVideoPlayerWnd::OnMainMessage);
  m_controlListener = new Cirrola::CGantryMessageListener<CVideoPlayerWnd>(this, &CVideoPlayerWnd::OnControlMessage);
  // The render window lies inside the main window: what the pointer does on
  // the video (libvlc's own windows let it through) is the main window's.
  m_renderListener = new Cirrola::CGantryMessageListener<CVideoPlayerWnd>(this, &CVideoPlayerWnd::OnMainMessage);
  add(m_root, m_mainListener);
  add(m_render, m_renderListener);
  add(m_control, m_controlListener);
}

void CVideoPlayerWnd::RemoveMessageListeners() {
  // Each listener leaves the window it listens to before it loses its host:
  // a window that closes still sends messages (its unmapping, its end) to
  // the listeners it holds, and a listener without a host reports that it
  // was left behind. Before, every close by the window's button reported it.
  const std::pair<IGantryElement*, Cirrola::CGantryMessageListener<CVideoPlayerWnd>*> listeners[] = {
      {m_root, m_mainListener}, {m_render, m_renderListener}, {m_control, m_controlListener}};
  for (const auto& entry : listeners) {
    if (!entry.second) continue;
    CComPtr<IGantryMessageSupporter> s;
    if (entry.first &&
        SUCCEEDED(entry.first->QueryInterface(IID_IGantryMessageSupporter, reinterpret_cast<void**>(&s))) && s)
      s->RemoveMessageListener(entry.second);
    entry.second->DeleteHandlers();
    entry.second->DetachHost();
  }
}

// --- playback ---

void CVideoPlayerWnd::StartNewRequest() {
  m_requested = true;
  m_fruitlessRestarts = 0;
  m_headwayMark = -1;
  // The new player's buffering counts from its first report: a resume of
  // the video before that never filled its buffer (cut, stopped sending,
  // abandoned) leaves no gate closed. Before, the next video buffered
  // unseen: the window showed it playing at 00:00:00, and ❚❚ waited.
  m_bufferingBegan = true;
  m_bufferingCompleted = true;
  m_pauseTakenWhileBuffering = false;
  m_windowStall = false;
  m_timeBehind = false;
  m_stallSince = -1;
  // Neither the membership tips nor their counts (stalls, seconds of
  // loading) of the video before, nor its last picture.
  ShowElement(u"VideoPlayTips", false);
  m_stallCount = 0;
  m_seekCount = 0;
  StopLoadingAnimation();
  // Nor a popup or menu opened over it (the volume, the definitions, the
  // speeds): each belongs to the video it was opened over.
  HidePopups();
  // Only a player given the render window can have drawn into it: the first
  // play has nothing to paint over (and spares the X round trips, and the
  // opening of the connection they go over, before libvlc starts).
  m_clearPicture = m_renderWindowGiven;
}

void CVideoPlayerWnd::SpeedForRequest(const VideoPlayRequest& request) {
  // Another video starts at the normal speed, and the menu says so; the same
  // video again (the play button's replay, or the desktop client's play of
  // the video that plays) keeps the speed chosen.
  const bool same = m_requested && (request.fileId.empty() ? request.sourceUrl == m_request.sourceUrl
                                                           : request.fileId == m_request.fileId) &&
                    request.uin == m_request.uin;
  if (same || m_speedId == kNormalSpeedId) return;
  m_speedId = kNormalSpeedId;
  MarkSpeedPanel(kNormalSpeedId);
}

void CVideoPlayerWnd::Play(const VideoPlayRequest& request) {
  SpeedForRequest(request);
  StartNewRequest();
  // A new play starts on the bar and the clock at 0, whatever the video
  // before it showed (also when it fails to open), and has no resume point.
  m_playStartPosition = 0;
  m_resumeReached = true;
  m_resumePosition = -1;
  m_resumeTarget = 0;
  ShowElement(u"BlackCover", false);
  ShowProgressAt(0, 0);
  SetUpPlay(request);
  PreparePlayer(0, false);
}

void CVideoPlayerWnd::PlayFromPosition(const VideoPlayRequest& request, int position) {
  SpeedForRequest(request);
  StartNewRequest();
  ResumeAt(request, position, true);
}

void CVideoPlayerWnd::Restart() {
  int p = SeekBarPosition();
  if (p == 1000) p = 0;
  ResumeAt(m_request, p, false);
}

void CVideoPlayerWnd::SetUpPlay(const VideoPlayRequest& request) {
  m_request = request;
  UpdateVipTips();
  ResetClicks();
  Show(SW_SHOWNORMAL);
  // Every player let go from now on draws its last picture before its stop
  // is over: each stop that ends is painted over.
  if (m_clearPicture) m_blackPaintedAtFreed = m_reaper->Freed();
  ReleasePlayer();
  if (m_clearPicture) {
    // The last picture of the video before goes with it (its player is
    // stopped by the reaper, a while later).
    m_clearPicture = false;
    // libvlc may draw into the render window itself: each time a player let
    // go has stopped, until all have and while this request's player has no
    // video output (nothing of its own drawn), what they drew is painted over.
    X11Native::HideChildWindows(m_renderHwnd);
    // A player let go goes on drawing until its stop is over (seen: a
    // video slowed and stepped back, whose stop took seconds): the picture
    // is covered meanwhile, as libvlc draws into the render window itself.
    if (!m_pictureCover) m_pictureCover = X11Native::MakeCover(m_renderHwnd);
    X11Native::ShowCover(m_pictureCover, true);
    m_paintBlackWhenStopped = true;
  }
  // Nothing of the video before stays: its length, its local address.
  m_duration = 0;
  m_knownLength = 0;
  m_reportedLength = 0;
  m_localUrl.clear();
  InitPlayerKernal();
  ShowElement(u"PlayBackFrame", false);
  ShowElement(u"OriginalButton", !request.hdUrl.empty() && !request.sourceUrl.empty() && request.vipLevel != 0);
  // The high definition chosen for a video before stays chosen; a request
  // without one plays its source (before, the empty address was played, and
  // failed).
  if (m_definition == 0 || request.hdUrl.empty()) {
    m_playUrl = COVStringW(UTF8, request.sourceUrl.c_str(), static_cast<int>(request.sourceUrl.size()));
    m_playCookie = COVStringW(UTF8, request.cookie.c_str(), static_cast<int>(request.cookie.size()));
  } else {
    m_playUrl = COVStringW(UTF8, request.hdUrl.c_str(), static_cast<int>(request.hdUrl.size()));
    m_playCookie = u"=";
  }
  SetElementText(u"VideoTitle", COVStringW(UTF8, request.title.c_str(), static_cast<int>(request.title.size())));
}

void CVideoPlayerWnd::ResumeAt(const VideoPlayRequest& request, int position, bool stored) {
  PLAYER_LOG(u"CVideoPlayerWnd::PlayFromPosition", u"Play from position %d.\n", position);
  // The length of the video a restart plays again is known already: the
  // player starts there (StartAt). A new request's is not: its player
  // starts at once, and seeks as soon as the playing media knows its length.
  const int64_t length = stored ? 0 : m_duration;
  ShowElement(u"PlayBackFrame", false);
  // The bar shows the place at once; the times once the length is known.
  if (length <= 0) ShowProgressAt(0, 0);
  SetSeekBar(position);
  m_playStartPosition = position;
  m_bufferingCompleted = false;
  m_resumeReached = false;
  m_resumePosition = -1;
  m_resumeTarget = 0;
  ShowElement(u"BlackCover", true);
  SetUpPlay(request);
  if (!m_vlcInstance) return;  // its error shows
  if (length > 0) {
    StartAt(position, length);
    return;
  }
  // libvlc's thread seeks when the playing media reports its length
  // (OnVlcEventCallBack), before it has shown a picture: nothing needs
  // covering, and the resume opens its stream once, as a fresh play does.
  // Before, the length was read first by a parse of its own over the relay,
  // which took seconds on a busy machine.
  m_resumeReached = true;
  ShowElement(u"BlackCover", false);
  m_resumeStart = kResumeUndecided;
  m_seekOnLengthStored = stored;
  m_seekOnLength = position;
  m_resumeShownAt = position;
  // It counts as opening from now on (the spinner, ❚❚ abandons it), as
  // libvlc's first report will say.
  m_handledState = 1;
  m_recordedState = 1;
  ShowLoading();
  ShowPauseButton();
  PreparePlayer(0, false);
  if (!m_vlcPlayer) {
    m_seekOnLength = -1;
    m_resumeShownAt = -1;
    return;
  }
  SetSeekBar(position);
  OVTimer::EraseTimerCallback(&m_timerSink, kTimerResumeWatch);
  OVTimer::SetInterval(kResumeWatchMs, &m_timerSink, kTimerResumeWatch);
}

void CVideoPlayerWnd::PlaceResume(libvlc_media_player_t* player, int position, bool stored, int64_t length) {
  const int64_t start = length * position / 1000;
  if (stored && start >= length - kEndMarginMs) {
    // Kept within the last seconds: the video was watched to its end, and
    // plays from the start.
    m_resumeStart = kResumeAtEnd;
    return;
  }
  // The played time starts at the place (the early-end rule's headway too).
  m_currentTime = start;
  m_reachedTime = start;
  if (start > 0) libvlc_media_player_set_position(player, static_cast<float>(position) / 1000.0f);
  m_resumeStart = start;
}

void CVideoPlayerWnd::ShowResumeStart() {
  if (m_resumeShownAt < 0) return;
  const int64_t start = m_resumeStart;
  if (start == kResumeUndecided) return;
  const int position = m_resumeShownAt;
  m_resumeShownAt = -1;
  OVTimer::EraseTimerCallback(&m_timerSink, kTimerResumeWatch);
  const int64_t length = m_reportedLength;
  m_knownLength = length;
  m_duration = length;
  if (start == kResumeAtEnd) {
    PLAYER_LOG(u"CVideoPlayerWnd::PlayFromPosition", u"Position %d is at the end: playing from the start.\n",
               position);
    m_playStartPosition = 0;
    ShowProgressAt(0, length);
    return;
  }
  // The place and the length show at once.
  m_playerStartMs = start;
  ShowProgressAt(start, length);
  SetSeekBar(position);
}

void CVideoPlayerWnd::ResumeWithoutLength() {
  const int position = m_seekOnLength.exchange(-1);
  if (position < 0 || !m_vlcPlayer) {
    ShowResumeStart();
    return;
  }
  const int64_t length = libvlc_media_player_get_length(m_vlcPlayer);
  if (length > 0) {
    PlaceResume(m_vlcPlayer, position, m_seekOnLengthStored, length);
    ShowResumeStart();
    return;
  }
  // No length at all: the player seeks now, behind the cover, whose point
  // is fixed once the length is known (ApplyResumeTarget).
  m_resumeShownAt = -1;
  OVTimer::EraseTimerCallback(&m_timerSink, kTimerResumeWatch);
  m_resumeReached = false;
  m_resumePosition = position;
  m_resumeTarget = 0;
  ShowElement(u"BlackCover", true);
  libvlc_media_player_set_position(m_vlcPlayer, static_cast<float>(position) / 1000.0f);
}

void CVideoPlayerWnd::StartAt(int position, int64_t length) {
  // The player starts there: the place and the length show at once. libvlc
  // shows no picture from before the start, so nothing needs covering.
  const int64_t start = length * position / 1000;
  m_knownLength = length;
  m_resumeReached = true;
  m_resumeTarget = 0;
  ShowElement(u"BlackCover", false);
  ShowProgressAt(start, length);
  SetSeekBar(position);
  PreparePlayer(start, false);
}

void CVideoPlayerWnd::ShowProgressAt(int64_t time, int64_t length) {
  SetElementText(u"CurTimeText", Duration(time));
  SetElementText(u"DurationText", Duration(length));
  SetSeekBar(length > 0 ? static_cast<int>(time * 1000 / length) : 0);
}

void CVideoPlayerWnd::ApplyResumeTarget() {
  if (m_resumePosition < 0 || m_duration <= 0) return;
  m_resumeTarget = static_cast<int64_t>(static_cast<float>(m_duration) * static_cast<float>(m_resumePosition) / 1000.0f);
  m_resumePosition = -1;
}

void CVideoPlayerWnd::InitPlayerKernal() {
  m_handledState = 0;
  OVTimer::EraseTimerCallback(&m_timerSink, kTimerStatePoll);
  OVTimer::SetInterval(500, &m_timerSink, kTimerStatePoll);
  if (m_instanceOptions.empty()) {
    m_vlcInstance = libvlc_new(0, nullptr);
  } else {
    std::vector<const char*> argv;
    for (const std::string& o : m_instanceOptions) argv.push_back(o.c_str());
    m_vlcInstance = libvlc_new(static_cast<int>(argv.size()), argv.data());
  }
  if (!m_vlcInstance) {
    const char* e = libvlc_errmsg();
    std::fprintf(stderr, "libvlc_new: %s\n", e ? e : "");
    ShowError(u"播放器初始化失败，请重试");
    return;
  }
  PLAYER_LOG(u"CVideoPlayerWnd::InitPlayerKernal", u"Player kernal init complete.\n");
  libvlc_log_set(m_vlcInstance, &CVideoPlayerWnd::OnVlcLogCallback, this);
  m_logCallbackSet = true;
}

void CVideoPlayerWnd::PreparePlayer(int64_t startMs, bool registered) {
  // The length the player let go reported is not this one's.
  m_reportedLength = 0;
  const std::string playUrl = m_playUrl.ToUtf8();
  if (!registered || m_localUrl.empty()) m_localUrl = m_relay.register_source(playUrl, m_playCookie.ToUtf8());
  // Neither address's query (a signature, the relay's token) nor the cookie
  // is written.
  PLAYER_LOG(u"CVideoPlayerWnd::PreparePlayer", u"Play url: %s, local url: %s\n",
             Url::LoggableUrl(m_playUrl).GetString(),
             Url::LoggableUrl(COVStringW(UTF8, m_localUrl.c_str())).GetString());
  // Without an instance the error of its making is what shows.
  if (!m_vlcInstance) return;
  libvlc_media_t* media = libvlc_media_new_location(m_vlcInstance, m_localUrl.c_str());
  if (!media) {
    PLAYER_LOG(u"CVideoPlayerWnd::PreparePlayer", u"Error in libvlc_media_new_location, ErrMsg: %s\n",
               VlcError().GetString());
    ShowError(u"媒体文件初始化失败，请重试");
    return;
  }
  PLAYER_LOG(u"CVideoPlayerWnd::PreparePlayer", u"libvlc_media_new_location complete.\n");
  libvlc_media_add_option(media, ":ipv4-timeout=15000");
  libvlc_media_add_option(media, ":network-caching=10000");
  if (startMs > 0) {
    // The player opens the stream there, rather than seeking a stream it
    // has just opened.
    char start[48];
    std::snprintf(start, sizeof start, ":start-time=%.3f", static_cast<double>(startMs) / 1000.0);
    libvlc_media_add_option(media, start);
  }
  m_vlcPlayer = libvlc_media_player_new_from_media(media);
  libvlc_media_release(media);
  if (!m_vlcPlayer) {
    PLAYER_LOG(u"CVideoPlayerWnd::PreparePlayer", u"Error in libvlc_media_player_new_from_media, ErrMsg: %s\n",
               VlcError().GetString());
    ShowError(u"媒体播放器初始化失败，请重试");
    return;
  }
  PLAYER_LOG(u"CVideoPlayerWnd::PreparePlayer", u"libvlc_media_player_new_from_media complete.\n");
  m_vlcEvents = libvlc_media_player_event_manager(m_vlcPlayer);
  m_playerHasVout = false;
  m_awaitingFirstPicture = false;
  m_seekOnPlay = -1;
  SetDurationText();
  for (libvlc_event_e type : kVlcEvents) libvlc_event_attach(m_vlcEvents, type, &CVideoPlayerWnd::OnVlcEventCallBack, this);
  // libvlc draws into the render window; the pointer and the keys stay the
  // window's.
  libvlc_media_player_set_xwindow(m_vlcPlayer, static_cast<uint32_t>(HWndToXid(m_renderHwnd)));
  m_renderWindowGiven = true;
  libvlc_video_set_mouse_input(m_vlcPlayer, 0);
  libvlc_video_set_key_input(m_vlcPlayer, 0);
  // The speed the menu shows is the one this player plays at (a restart, a
  // retry, a definition switch, a replay). Before, every new player played
  // at the normal rate under the last choice.
  if (m_speedId != kNormalSpeedId) SwitchVideSpeed(m_speedId);
  m_renderChildrenFound = false;
  OVTimer::EraseTimerCallback(&m_timerSink, kTimerRenderChildren);
  OVTimer::SetInterval(100, &m_timerSink, kTimerRenderChildren);
  // The new player's input and picture are watched from now on.
  m_windowStall = false;
  m_timeBehind = false;
  m_inputTimeSeen = -2;
  m_inputStillSince = m_pictureMovedAt = SteadyMs();
  m_pictureDigest = 0;
  m_behindLooks = 0;
  m_behindInputSeen = -1;
  m_behindLookAt = -1;
  m_timeWentBack = false;
  m_stallPlace = -1;
  // The play time starts where the player starts.
  m_currentTime = startMs;
  m_reachedTime = startMs;
  m_playerStartMs = startMs;
  if (libvlc_media_player_play(m_vlcPlayer) == -1) {
    PLAYER_LOG(u"CVideoPlayerWnd::PreparePlayer", u"Error in libvlc_media_player_play, ErrMsg: %s\n",
               VlcError().GetString());
    ShowError(u"重复播放");
  }
  PLAYER_LOG(u"CVideoPlayerWnd::PreparePlayer", u"libvlc_media_player_play complete.\n");
}

void CVideoPlayerWnd::DetachPlayerEvents() {
  if (m_vlcEvents) {
    // A detach waits for a report of this player that is being delivered:
    // none comes afterwards.
    for (libvlc_event_e type : kVlcEvents)
      libvlc_event_detach(m_vlcEvents, type, &CVideoPlayerWnd::OnVlcEventCallBack, this);
    m_vlcEvents = nullptr;
  }
  OVTimer::EraseTimerCallback(&m_timerSink, kTimerStatePoll);
}

void CVideoPlayerWnd::ReleasePlayer() {
  DetachPlayerEvents();
  // A place taken while paused was this player's, and so was a wait for
  // its first picture.
  m_seekOnPlay = -1;
  m_awaitingFirstPicture = false;
  // What the player let go reported last (or the window recorded for it: an
  // end by a step, the error of a broken stream) and was not handled is not
  // the next player's: the next one starts from nothing. Else a tick between
  // the next player's start and its first report would handle it there.
  m_recordedState = 0;
  // A resume that waited for this player's length waits no more.
  m_seekOnLength = -1;
  m_resumeShownAt = -1;
  OVTimer::EraseTimerCallback(&m_timerSink, kTimerResumeWatch);
  if (m_logCallbackSet && m_vlcInstance) {
    libvlc_log_unset(m_vlcInstance);
    m_logCallbackSet = false;
    // No message comes any more: the counts of repeats are written now.
    WriteVlcLines(m_vlcRepeats.Flush());
  }
  // Stopping and freeing may take a while (the stream, the video output):
  // the reaper does it.
  if (m_vlcPlayer || m_vlcInstance) m_reaper->Hand(m_vlcPlayer, m_vlcInstance);
  m_vlcPlayer = nullptr;
  m_vlcInstance = nullptr;
  OVTimer::EraseTimerCallback(&m_timerSink, kTimerStatePoll);
}

void CVideoPlayerWnd::OnVlcEventCallBack(const libvlc_event_t* event, void* data) {
  auto* self = static_cast<CVideoPlayerWnd*>(data);
  CLog* log = Logger();
  auto line = [log](LPCWSTR format, auto... args) {
    if (log) log->OutputDebugLog(0, kSourceFile, __LINE__, u"OnVlcEventCallBack", 1, kLogTag, format, args...);
  };
  switch (event->type) {
    case libvlc_MediaStateChanged:
      line(u"libvlc_MediaStateChanged %d.\n", static_cast<int>(event->u.media_state_changed.new_state));
      self->m_recordedState = static_cast<int>(event->u.media_state_changed.new_state);
      break;
    case libvlc_MediaPlayerNothingSpecial:
      line(u"libvlc_MediaPlayerNothingSpecial.\n");
      self->m_recordedState = 0;
      break;
    case libvlc_MediaPlayerOpening:
      line(u"libvlc_MediaPlayerOpening.\n");
      self->m_recordedState = 1;
      break;
    case libvlc_MediaPlayerBuffering: {
      const float cache = event->u.media_player_buffering.new_cache;
      if (cache == 0.0f) self->m_bufferingBegan = true;
      // A paused player that seeks buffers at its new place and stays
      // paused: that is no buffering of playback (it would show the
      // loading animation and the pause button on a player that waits).
      if (self->m_handledState == 4 && self->m_recordedState == 4) {
        self->m_bufferPercent = cache >= 0.0f && cache < 100.0f ? static_cast<int>(cache) : 100;
      } else if (self->m_bufferingBegan && self->m_bufferingCompleted) {
        libvlc_media_player_t* player = static_cast<libvlc_media_player_t*>(event->p_obj);
        if (cache >= 0.0f && cache < 100.0f &&
            libvlc_media_player_get_state(player) == libvlc_Paused) {
          // A player paused before the window saw it (a seek right after
          // ❚❚): it buffers at its new place and stays paused; paused, it
          // does not fill its buffer, and "buffering" would stay for good.
          self->m_bufferPercent = static_cast<int>(cache);
          self->m_recordedState = 4;
        } else if (cache >= 0.0f && cache < 100.0f) {
          self->m_bufferPercent = static_cast<int>(cache);
          if (cache == 0.0f) line(u"libvlc_MediaPlayerBuffering start.\n");
          self->m_recordedState = 2;
        } else {
          line(u"libvlc_MediaPlayerBuffering end.\n");
          self->m_bufferPercent = 100;
          self->m_pendingSeek = -1;
          self->m_recordedState = static_cast<int>(libvlc_media_player_get_state(player));
        }
      }
      if (cache == 100.0f) self->m_bufferingCompleted = true;
      break;
    }
    case libvlc_MediaPlayerPlaying:
      line(u"libvlc_MediaPlayerPlaying.\n");
      self->m_recordedState = 3;
      break;
    case libvlc_MediaPlayerPaused:
      line(u"libvlc_MediaPlayerPaused.\n");
      self->m_recordedState = 4;
      break;
    case libvlc_MediaPlayerStopped: {
      line(u"libvlc_MediaPlayerStopped.\n");
      // libvlc stops a player by itself right after its end and right after
      // an error: an end or an error the window has not handled yet stays
      // what it sees (else the error would never show, and the loading
      // animation would go on for good).
      int seen = self->m_recordedState;
      const bool keep = (seen == 6 || seen == 7) && self->m_handledState != seen &&
                        self->m_recordedState.compare_exchange_strong(seen, seen);
      if (!keep) self->m_recordedState = 5;
      break;
    }
    case libvlc_MediaPlayerEndReached:
      line(u"libvlc_MediaPlayerEndReached.\n");
      self->m_recordedState = 6;
      break;
    case libvlc_MediaPlayerEncounteredError: {
      const char* e = libvlc_errmsg();
      line(u"libvlc_MediaPlayerEncounteredError %S.\n", e ? e : "");
      self->m_recordedState = 7;
      break;
    }
    case libvlc_MediaPlayerLengthChanged: {
      const int64_t length = event->u.media_player_length_changed.new_length;
      if (length <= 0) break;
      self->m_reportedLength = length;
      // A resume waiting for the length seeks now: the stream has just been
      // opened, and nothing of it is shown yet.
      const int position = self->m_seekOnLength.exchange(-1);
      if (position >= 0)
        self->PlaceResume(static_cast<libvlc_media_player_t*>(event->p_obj), position, self->m_seekOnLengthStored,
                          length);
      break;
    }
    case libvlc_MediaPlayerVout:
      self->m_playerHasVout = event->u.media_player_vout.new_count > 0;
      break;
    case libvlc_MediaPlayerTimeChanged: {
      // A time libvlc read before a seek can reach us after the seek was
      // asked for, and would put the progress back where the video was. A
      // seek sets the state to buffering first and the new time after it:
      // a report that still sees the state playing only stands when the
      // time has not changed since it looked.
      const int64_t t = event->u.media_player_time_changed.new_time;
      int64_t reached = self->m_reachedTime;
      while (t > reached && !self->m_reachedTime.compare_exchange_weak(reached, t)) {
      }
      // Nor does a time before the clock (a seek sets the clock itself):
      // libvlc's time can go back by seconds when the speed changes, while
      // its picture stands where it was (WatchStall).
      int64_t seen = self->m_currentTime;
      if (self->m_handledState == 3 && self->m_recordedState == 3 && t >= seen)
        self->m_currentTime.compare_exchange_strong(seen, t);
      break;
    }
    default:
      break;
  }
}

void CVideoPlayerWnd::OnVlcLogCallback(void* data, int level, const vlc_log_t*, const char* format, va_list args) {
  auto* self = static_cast<CVideoPlayerWnd*>(data);
  CLog* log = Logger();
  const int logLevel = LogText::LogLevelOfVlc(level);
  if (!log || !log->IsWritable(logLevel)) return;
  const std::string text = LogText::WithoutQueries(LogText::FormatVlcMessage(format, args));
  WriteVlcLines(self->m_vlcRepeats.Take(logLevel, text, LogText::RepeatFilter::Clock::now()));
}

void CVideoPlayerWnd::WriteVlcLines(const std::vector<LogText::RepeatFilter::Line>& lines) {
  CLog* log = Logger();
  if (!log) return;
  for (const LogText::RepeatFilter::Line& line : lines) {
    const COVStringW wide(UTF8, line.text.c_str(), static_cast<int>(line.text.size()));
    log->OutputDebugLog(0, kSourceFile, __LINE__, u"OnVlcLogCallback", line.level, kVlcLogTag, u"%s",
                        wide.GetString());
  }
}

void CVideoPlayerWnd::onPlayerStateChanged() {
  const int state = m_recordedState;
  PLAYER_LOG(u"CVideoPlayerWnd::onPlayerStateChanged", u"Player state change to %d\n", state);
  m_handledState = state;
  switch (state) {
    case 0:
      StopLoading();
      m_pendingSeek = -1;
      if (m_resumeReached) SetSeekBar(0);
      ShowPlayButton();
      break;
    case 1:
      SetDurationText();
      ShowLoading();
      ShowPauseButton();
      break;
    case 2:
      CountStall();
      ShowLoading();
      ShowPauseButton();
      break;
    case 3:
      // A resume still waiting for the length: none came before the playing.
      if (m_resumeShownAt >= 0) ResumeWithoutLength();
      SetDurationText();
      // libvlc's report that it plays again after a stall of a video without
      // sound: its picture would come seconds on.
      if (SeekBackToStall()) {
        ShowLoading();
        ShowPauseButton();
        break;
      }
      if (WaitForFirstPicture()) break;
      StopLoading();
      ShowPauseButton();
      break;
    case 4:
      StopLoading();
      ShowPlayButton();
      break;
    case 5:
      ShowElement(u"BottomPanel", true);
      ShowElement(u"TopOperateFrame", true);
      ShowPlayButton();
      break;
    case 6:
      // Under load the window may not have handled the opening or the
      // playing (where it reads the length) before the end came: without a
      // length every end looked like the real one.
      if (m_duration <= 0) SetDurationText();
      if (static_cast<int64_t>(std::max<int64_t>(m_currentTime, m_reachedTime)) >= m_duration - kEndMarginMs) {
        ShowEnd();
      } else if (EarlyEndMadeHeadway()) {
        // The stream ended early: a broken stream, not the end.
        ShowLoading();
        Restart();
      } else {
        // It keeps breaking where it started: the stream cannot be had, as
        // when it cannot be opened. The play button tries it again.
        PLAYER_LOG(u"CVideoPlayerWnd::onPlayerStateChanged",
                   u"The stream ended early %d times without getting further: giving up.\n", m_fruitlessRestarts);
        GiveUpStream();
      }
      break;
    case 7:
      ShowError(kNetworkErrorText);
      ShowPlayButton();
      break;
    default:
      break;
  }
}

void CVideoPlayerWnd::GiveUpStream() {
  DetachPlayerEvents();
  if (m_vlcPlayer) {
    libvlc_media_player_retain(m_vlcPlayer);
    m_reaper->Hand(m_vlcPlayer, nullptr);
  }
  m_windowStall = false;
  m_timeBehind = false;
  m_stallSince = -1;
  m_recordedState = 7;
  m_handledState = 7;
  ShowError(kNetworkErrorText);
  ShowPlayButton();
}

bool CVideoPlayerWnd::SeekBackToStall() {
  const int64_t place = m_stallPlace;
  m_stallPlace = -1;
  // With a sound track libvlc's clock waits for the sound, which waits for
  // the bytes: it plays on at its place by itself.
  if (place < 0 || !m_vlcPlayer || m_duration <= 0 || libvlc_audio_get_track_count(m_vlcPlayer) > 0) return false;
  PLAYER_LOG(u"CVideoPlayerWnd::onPlayerStateChanged",
             u"Bytes come again after a stall of a video without sound: back to %d ms, where its picture stood.\n",
             static_cast<int>(place));
  SeekPlayingStream(static_cast<float>(place) / static_cast<float>(static_cast<int64_t>(m_duration)));
  return true;
}

bool CVideoPlayerWnd::FollowsTimeBehind(int64_t input, bool pictureMoved) {
  if (input < 0 || input + kInputBehindMs >= m_currentTime) {
    m_behindLooks = 0;
    m_behindInputSeen = -1;
    return false;
  }
  const bool on = m_behindInputSeen >= 0 && input > m_behindInputSeen && pictureMoved;
  m_behindLooks = on ? m_behindLooks + 1 : 0;
  m_behindInputSeen = input;
  if (m_behindLooks < kFollowLooks) return false;
  m_behindLooks = 0;
  m_behindInputSeen = -1;
  return true;
}

bool CVideoPlayerWnd::PicturesStopAfterSpeed(int64_t now, int64_t input) {
  libvlc_media_t* media = libvlc_media_player_get_media(m_vlcPlayer);
  if (!media) return false;
  libvlc_media_stats_t stats{};
  const bool counted = libvlc_media_get_stats(media, &stats) != 0;
  libvlc_media_release(media);
  const uint64_t digest = X11Native::PictureDigest(m_renderHwnd);
  // A video of which libvlc has decoded no picture (sound alone) is not
  // watched.
  if (!counted || digest == 0 || stats.i_decoded_video <= 0) return false;
  if (m_picturesSeen < 0 || digest != m_speedDigest) {
    m_speedDigest = digest;
    m_speedDigestAt = now;
  }
  if (m_picturesSeen < 0 || stats.i_decoded_video != m_picturesSeen) {
    if (m_picturesSeen >= 0) --m_speedWatchLooks;
    m_picturesSeen = stats.i_decoded_video;
    m_picturesCameAt = now;
    m_picturesPlace = input;
    return false;
  }
  return input > m_picturesPlace && now - m_picturesCameAt >= kPictureStillMs && now - m_speedDigestAt >= kPictureStillMs;
}

void CVideoPlayerWnd::WatchStall() {
  const int64_t now = SteadyMs();
  const int64_t input = libvlc_media_player_get_time(m_vlcPlayer);
  if (input != m_inputTimeSeen) {
    m_inputTimeSeen = input;
    m_inputStillSince = now;
  }
  // The input and the picture are watched while the window shows the video
  // playing or loading: a pause (or an opening) starts the watch anew.
  // Before, ▶ after a pause took the pause's length for picture played from
  // libvlc's cache while its time stood: the clock leapt ahead by it.
  if (m_handledState != 2 && m_handledState != 3) m_inputStillSince = m_pictureMovedAt = now;
  // The place of a stall is kept through its loading and a pause in it.
  if (m_handledState != 2 && m_handledState != 4) m_stallPlace = -1;
  const bool inputStill = now - m_inputStillSince >= kInputStillMs;
  // libvlc's time can also go back by seconds without a seek (a speed
  // chosen on a video resumed at its place: libvlc keeps the reference of
  // its clock from where the player started, before the resume's seek), and
  // its video output then holds its picture until that time comes again.
  // The clock holds meanwhile (the time reports do not take it back), and
  // the picture is watched as for an input that waits.
  const bool inputBehind = input >= 0 && input + kInputBehindMs < m_currentTime;
  // Once gone back by more than that, the time is watched until it has come
  // back to the clock: a step back of 1.6 s is within the second a look
  // later, and its picture still stands until the time comes to it. Before,
  // the watch let go of it there, and the picture stood for 4 s under ❚❚
  // without the spinner.
  if (m_handledState != 3 || m_windowStall || input < 0 || input >= m_currentTime) m_timeWentBack = false;
  else if (inputBehind) m_timeWentBack = true;
  const bool timeBack = m_timeWentBack;
  if (!timeBack || m_handledState != 3 || m_windowStall) m_behindLookAt = -1;
  // After a speed chosen: libvlc's decoder can stop there for good, its
  // time and sound running on under a picture that stands (a step forward,
  // 0.75 and 1.0 a second apart). The counts of decoded pictures say it
  // whatever the scene, and they are current while the time runs. The
  // loading shows, and a seek to where the pictures stopped starts the
  // decoder anew. Before, the window showed the video playing for good
  // under a picture that stood.
  if (m_handledState != 3 || m_windowStall || inputStill || timeBack) {
    m_picturesSeen = -1;
  } else if (m_speedWatchLooks > 0 && input >= 0 && m_duration > 0 && PicturesStopAfterSpeed(now, input)) {
    PLAYER_LOG(u"CVideoPlayerWnd::onPlayerStateChanged",
               u"libvlc's time runs on at %d ms, but it has decoded no picture since %d ms after a speed chosen: "
               u"loading, and a seek there.\n",
               static_cast<int>(input), static_cast<int>(m_picturesPlace));
    m_speedWatchLooks = 0;
    m_picturesSeen = -1;
    ShowLoading();
    SeekPlayingStream(static_cast<float>(std::min(m_picturesPlace, static_cast<int64_t>(m_duration))) /
                      static_cast<float>(static_cast<int64_t>(m_duration)));
    return;
  }
  if (m_handledState == 3 && !m_windowStall && (inputStill || timeBack) && input >= 0) {
    // Whether the picture moves is looked at only here: libvlc redraws its
    // last picture over and over, so only the pixels tell.
    const uint64_t digest = X11Native::PictureDigest(m_renderHwnd);
    const bool watched = digest != 0;
    const bool pictureMoved = watched && m_pictureDigest != 0 && digest != m_pictureDigest;
    if (digest != m_pictureDigest) {
      m_pictureDigest = digest;
      m_pictureMovedAt = now;
    }
    // libvlc's time behind the clock, and it and the picture move on look
    // after look: libvlc plays there, and the clock follows its time again,
    // a step back included. While the picture stands the clock holds (a
    // time gone back whose picture waits for it).
    float rate = libvlc_media_player_get_rate(m_vlcPlayer);
    if (!(rate > 0.0f)) rate = 1.0f;
    const auto showUpTo = [this](int64_t shown) {
      if (m_duration > 0) shown = std::min(shown, m_duration);
      if (shown > m_currentTime) m_currentTime = shown;
      int64_t reached = m_reachedTime;
      while (shown > reached && !m_reachedTime.compare_exchange_weak(reached, shown)) {
      }
    };
    const bool followed = !inputStill && FollowsTimeBehind(input, pictureMoved);
    if (followed) {
      PLAYER_LOG(u"CVideoPlayerWnd::onPlayerStateChanged",
                 u"libvlc's time and the picture move on at %d ms, behind the clock at %d ms: the clock follows.\n",
                 static_cast<int>(input), static_cast<int>(static_cast<int64_t>(m_currentTime)));
      m_currentTime = input;
      m_pictureMovedAt = now;
    }
    // libvlc's time behind the clock while its video output still shows the
    // pictures it had queued (a second or so after a speed chosen on a
    // resumed video): the clock runs on at the rate as long as the picture
    // moves, and holds when it stands. Before, it stood from the time's
    // step back, under a picture that ran on for up to two seconds.
    if (!inputStill && timeBack && !followed) {
      if (pictureMoved && m_behindLookAt >= 0) {
        showUpTo(m_currentTime + static_cast<int64_t>(static_cast<float>(now - m_behindLookAt) * rate));
      }
      m_behindLookAt = now;
    } else {
      m_behindLookAt = -1;
    }
    // libvlc's input waits for bytes (its time stands still) while its
    // video output shows what it holds: the clock goes with the picture, as
    // long as the picture moves (without a look at the drawing, it stands
    // with the input).
    if (inputStill) {
      const int64_t movedUntil = watched ? std::min(now, m_pictureMovedAt) : m_inputStillSince;
      showUpTo(input +
               static_cast<int64_t>(static_cast<float>(std::max<int64_t>(0, movedUntil - m_inputStillSince)) * rate));
    }
    const bool pictureStill = !watched || now - m_pictureMovedAt >= kPictureStillMs;
    int playing = 3;
    if (pictureStill && m_recordedState.compare_exchange_strong(playing, 2)) {
      // The picture stands still under ❚❚: the loading shows. An input that
      // waits counts as a stall of the network (the membership tips); a
      // time gone back does not (the speed chosen did it).
      PLAYER_LOG(u"CVideoPlayerWnd::onPlayerStateChanged",
                 inputStill ? u"The picture stands still at %d ms and libvlc's input waits: loading.\n"
                            : u"The picture stands still at %d ms and libvlc's time has gone back to %d ms: loading.\n",
                 static_cast<int>(static_cast<int64_t>(m_currentTime)), static_cast<int>(input));
      m_windowStall = true;
      m_timeBehind = !inputStill;
      m_loadingPicture = 0;
      m_behindLooks = 0;
      m_behindInputSeen = -1;
      m_handledState = 2;
      if (m_stallSince < 0) {
        m_stallSince = inputStill ? m_inputStillSince : now;
        m_stallMark = m_currentTime;
      }
      if (inputStill) {
        CountStall();
        m_stallPlace = m_currentTime;
      }
      ShowLoading();
      ShowPauseButton();
    }
  }
  if (m_windowStall) {
    if (m_handledState != 2) {
      m_windowStall = false;
      m_timeBehind = false;
    } else if (m_timeBehind) {
      // libvlc's time has come back to the clock, and the picture moves
      // again: it plays on. So it does when libvlc's time and the picture
      // move on look after look still behind the clock: the clock follows
      // libvlc's time. The loading animation is left out of the picture.
      const uint64_t digest = X11Native::PictureDigest(m_renderHwnd, true);
      const bool moved = digest != 0 && m_loadingPicture != 0 && digest != m_loadingPicture;
      m_loadingPicture = digest;
      const bool follows = !inputStill && FollowsTimeBehind(input, moved);
      int loading = 2;
      if (!inputStill && (input >= m_currentTime || follows) && moved &&
          libvlc_media_player_get_state(m_vlcPlayer) == libvlc_Playing &&
          m_recordedState.compare_exchange_strong(loading, 3)) {
        m_windowStall = false;
        m_timeBehind = false;
        m_currentTime = input;
        m_pictureDigest = 0;
      }
    } else if (!inputStill) {
      // Bytes came again: libvlc plays on at its place.
      m_windowStall = false;
      int loading = 2;
      if (!SeekBackToStall() && libvlc_media_player_get_state(m_vlcPlayer) == libvlc_Playing)
        m_recordedState.compare_exchange_strong(loading, 3);
    }
  }
  // A loading whose end libvlc never reports: a seek or a resume into bytes
  // the source holds back buffers unreported once they come (and libvlc,
  // Playing all along, sends no Playing), and a stall's end may find libvlc
  // not Playing at that instant. When the input time and the picture move
  // on look after look, libvlc plays: so does the window. Before, the
  // loading stayed for good over a video that played.
  if (m_handledState == 2 && !m_windowStall && input >= 0 && m_stallPlace >= 0 && m_loadingInputSeen >= 0 &&
      input > m_loadingInputSeen && SeekBackToStall()) {
    // Bytes came again under the loading ▶ brought back after a pause in
    // a stall: the seek's loading follows.
    m_loadingInputSeen = -1;
  }
  if (m_handledState == 2 && !m_windowStall && input >= 0) {
    const uint64_t digest = X11Native::PictureDigest(m_renderHwnd);
    const bool movesOn = m_loadingInputSeen >= 0 && input > m_loadingInputSeen && digest != 0 &&
                         digest != m_loadingDigest;
    m_playsOnLooks = movesOn ? m_playsOnLooks + 1 : 0;
    m_loadingInputSeen = input;
    m_loadingDigest = digest;
    int loading = 2;
    if (m_playsOnLooks >= kPlaysOnLooks && m_recordedState.compare_exchange_strong(loading, 3)) {
      PLAYER_LOG(u"CVideoPlayerWnd::onPlayerStateChanged",
                 u"libvlc's input and the picture move on at %d ms under the loading: playing.\n",
                 static_cast<int>(input));
      m_playsOnLooks = 0;
      m_pendingSeek = -1;
      m_currentTime = input;
    }
  } else {
    m_playsOnLooks = 0;
    m_loadingInputSeen = -1;
  }
  // The loading without headway, restarts included: given up after a while.
  if (m_handledState == 2 && inputStill && m_stallSince < 0) {
    m_stallSince = now;
    m_stallMark = std::max<int64_t>(m_currentTime, input);
  }
  if (m_stallSince >= 0) {
    if (m_reachedTime > m_stallMark + kHeadwayMarginMs || m_handledState == 4) {
      m_stallSince = -1;
    } else if (now - m_stallSince >= kStallGiveUpMs) {
      PLAYER_LOG(u"CVideoPlayerWnd::onPlayerStateChanged",
                 u"No headway beyond %d ms for %d ms of loading: giving up.\n", static_cast<int>(m_stallMark),
                 static_cast<int>(now - m_stallSince));
      GiveUpStream();
    }
  }
}

void CVideoPlayerWnd::ShowEnd() {
  m_handledState = 6;
  m_stallSince = -1;
  m_windowStall = false;
  m_timeBehind = false;
  m_pendingSeek = -1;
  StopLoading();
  ShowElement(u"PlayBackFrame", true);
  ShowElement(u"BottomPanel", true);
  ShowElement(u"TopOperateFrame", true);
  ShowPlayButton();
  m_currentTime = m_duration;
  // The end is past any resume point, known or not: the picture is not
  // hidden any longer.
  if (!m_resumeReached) {
    m_resumePosition = -1;
    m_resumeTarget = 0;
  }
  UpdateProgress(m_duration);
  // Stopped on the reaper's thread; the window keeps its own reference
  // for a later restart.
  if (m_vlcPlayer) {
    libvlc_media_player_retain(m_vlcPlayer);
    m_reaper->Hand(m_vlcPlayer, nullptr);
  }
}

void CVideoPlayerWnd::EndByStep() {
  // The player still streams: what it reports while it is being stopped is
  // no news (the end stands, as libvlc's own end would).
  DetachPlayerEvents();
  m_recordedState = 6;
  ShowEnd();
  // The state poll goes on: the controls act on the handled state.
  OVTimer::EraseTimerCallback(&m_timerSink, kTimerStatePoll);
  OVTimer::SetInterval(500, &m_timerSink, kTimerStatePoll);
}

bool CVideoPlayerWnd::RecordSeekBuffering() {
  // An end or an error libvlc reported and the window has not handled yet
  // stays: a seek recorded over it would leave the window buffering on a
  // player that has stopped.
  int seen = m_recordedState;
  while (seen != 6 && seen != 7) {
    if (m_recordedState.compare_exchange_weak(seen, 2)) return true;
  }
  return false;
}

bool CVideoPlayerWnd::EarlyEndMadeHeadway() {
  // Headway: libvlc played further than the restarts in a row before it
  // reached (the first early end: further than where its player started).
  // What libvlc played counts, not the bar: the bar follows it on the UI
  // loop's timer, and under load lags it, so a restart from the bar began
  // before the break and seemed to gain a little every time.
  const int64_t reached = std::max<int64_t>(m_reachedTime, m_currentTime);
  const int64_t mark = std::max<int64_t>(m_headwayMark, m_playerStartMs);
  PLAYER_LOG(u"CVideoPlayerWnd::onPlayerStateChanged", u"Early end at %d ms, the furthest before %d ms.\n",
             static_cast<int>(reached), static_cast<int>(mark));
  if (reached > mark + kHeadwayMarginMs) {
    m_fruitlessRestarts = 0;
    m_headwayMark = reached;
  } else {
    ++m_fruitlessRestarts;
  }
  return m_fruitlessRestarts < kMaxFruitlessRestarts;
}

void CVideoPlayerWnd::SeekStartsRun() {
  // What was played before a seek says nothing of where the stream breaks
  // after it (nor of the end: a seek back from near the end is no end).
  m_reachedTime = static_cast<int64_t>(m_currentTime);
  m_playerStartMs = m_currentTime;
}

void CVideoPlayerWnd::UpdateProgress(int64_t t) {
  if (t <= 0) t = 0;
  if (t > m_duration) t = m_duration;
  if (!m_resumeReached) {
    ApplyResumeTarget();
    // Nothing is shown until the resume point is reached (and while the new
    // video's length, and so the point, is not known).
    if (m_resumePosition >= 0 || t < m_resumeTarget) return;
    m_resumeReached = true;
    m_resumeTarget = 0;
    ShowElement(u"BlackCover", false);
  }
  SetElementText(u"CurTimeText", Duration(t));
  SetSeekBar(m_duration > 0 ? static_cast<int>(t * 1000 / m_duration) : 0);
}

void CVideoPlayerWnd::SetDurationText() {
  int64_t length = 0;
  if (m_vlcPlayer) {
    length = libvlc_media_player_get_length(m_vlcPlayer);
    if (length < 0) {
      PLAYER_LOG(u"CVideoPlayerWnd::SetDurationText",
                 u"There is no media when calling libvlc_media_player_get_length.\n");
      length = 0;
    }
  }
  // A player that stopped may answer no length: the one it reported counts.
  if (length <= 0) length = m_reportedLength;
  // A player that has not read its length yet has the one found out before
  // it started (when there is one).
  m_duration = length > 0 ? length : m_knownLength;
  ApplyResumeTarget();
  SetElementText(u"DurationText", Duration(m_duration));
}

// --- displays ---

void CVideoPlayerWnd::StartLoading() {
  if (m_loading) return;
  m_loadingFrame = 0;
  m_loadingTicks = 0;
  m_loading = true;
  OVTimer::EraseTimerCallback(&m_timerSink, kTimerLoadingFrame);
  OVTimer::SetInterval(50, &m_timerSink, kTimerLoadingFrame);
  OVTimer::EraseTimerCallback(&m_timerSink, kTimerLoadingSeconds);
  OVTimer::SetInterval(1000, &m_timerSink, kTimerLoadingSeconds);
}

void CVideoPlayerWnd::StopLoadingAnimation() {
  if (!m_loading) return;
  m_loading = false;
  m_loadingFrame = 0;
  m_loadingTicks = 0;
  OVTimer::EraseTimerCallback(&m_timerSink, kTimerLoadingFrame);
  OVTimer::EraseTimerCallback(&m_timerSink, kTimerLoadingSeconds);
}

void CVideoPlayerWnd::StopLoading() {
  StopLoadingAnimation();
  ShowElement(u"LoadingImage", false);
  ShowElement(u"BufferPercent", false);
  ShowElement(u"ErrorImage", false);
}

void CVideoPlayerWnd::ShowLoading() {
  StartLoading();
  ShowElement(u"BufferPercent", true);
  ShowElement(u"LoadingImage", true);
  ShowElement(u"ErrorImage", false);
}

void CVideoPlayerWnd::ShowError(const char16_t* message) {
  StopLoadingAnimation();
  SetElementText(u"ErrorImage", message);
  ShowElement(u"ErrorImage", true);
  ShowElement(u"LoadingImage", false);
  ShowElement(u"BufferPercent", false);
}

void CVideoPlayerWnd::ShowPlayButton() {
  SetElementText(u"PlayPauseHint", u"播放");
  ShowElement(u"PlayBtn", true);
  ShowElement(u"PauseBtn", false);
}

void CVideoPlayerWnd::ShowPauseButton() {
  SetElementText(u"PlayPauseHint", u"暂停");
  ShowElement(u"PlayBtn", false);
  ShowElement(u"PauseBtn", true);
}

// --- timers ---

void CVideoPlayerWnd::OnTimer(UINT id) {
  switch (id) {
    case kTimerStatePoll:
      if (!m_vlcPlayer) break;
      // Where a resume started is shown before any state of its player.
      ShowResumeStart();
      PlayAtFirstPicture();
      if (m_recordedState != m_handledState) onPlayerStateChanged();
      WatchStall();
      if (!m_vlcPlayer) break;
      if (m_recordedState != m_handledState) onPlayerStateChanged();
      // A length libvlc reported after its playing (a resume that found none
      // by then): read once it is there. Before, the clock and the bar stood
      // at the resume's place, under the resume's cover, while the video
      // played, until the next change of state.
      if (m_handledState == 3 && m_duration <= 0) SetDurationText();
      if (m_handledState == 3 && m_duration != 0 && m_pendingSeek == -1) UpdateProgress(m_currentTime);
      break;
    case kTimerLoadingFrame: {
      if (!El(u"LoadingImage")) break;
      COVStringW path;
      path.Format(kLoadingFrame, m_loadingFrame + 1);
      SetElementImage(u"LoadingImage", path);
      COVStringW percent;
      percent.Format(u"%d%%", static_cast<int>(m_bufferPercent));
      SetElementText(u"BufferPercent", percent);
      m_loadingFrame = (m_loadingFrame + 1) % 12;
      break;
    }
    case kTimerRenderChildren:
      OnRenderChildrenTick();
      break;
    case kTimerIdleCursor:
      if (m_idleTicks < 3) {
        ++m_idleTicks;
      } else {
        SetPointerHidden(true);
        OVTimer::EraseTimerCallback(&m_timerSink, kTimerIdleCursor);
        m_idleTimerRunning = false;
      }
      break;
    case kTimerClicks:
      m_downArmed = true;
      m_upArmed = false;
      m_clickCount = 0;
      m_dragged = false;
      OVTimer::EraseTimerCallback(&m_timerSink, kTimerClicks);
      break;
    case kTimerLoadingSeconds:
      if (m_loadingTicks < 10) {
        ++m_loadingTicks;
      } else if (El(u"VideoPlayTips")) {
        if (m_tipsAllowed) {
          ShowElement(u"VideoPlayTips", true);
          OVTimer::EraseTimerCallback(&m_timerSink, kTimerLoadingSeconds);
        }
      } else {
        ++m_loadingTicks;
      }
      break;
    case kTimerVolumeTip:
      ShowElement(u"SoundTips", false);
      SetElementText(u"SoundTipsStatic", u"");
      m_volumeTipShown = false;
      break;
    case kTimerSeekPanel:
      ShowElement(u"BottomPanel", !IsElementHidden(u"TopOperateFrame"));
      break;
    case kTimerResumeWatch:
      ShowResumeStart();
      break;
    default:
      break;
  }
}

void CVideoPlayerWnd::OnRenderChildrenTick() {
  if (m_paintBlackWhenStopped) {
    // Idle first: when it is, every stop it waited for is counted.
    const bool idle = m_reaper->Idle();
    const uint64_t freed = m_reaper->Freed();
    if (m_vlcPlayer && m_playerHasVout) {
      // This request's own picture is the one shown now.
      m_paintBlackWhenStopped = false;
      X11Native::ShowCover(m_pictureCover, false);
    } else {
      // A stop that ended: what that player drew last is painted over. One
      // stop may take many seconds (a player seeked while paused), and the
      // others end meanwhile.
      if (freed != m_blackPaintedAtFreed) {
        m_blackPaintedAtFreed = freed;
        X11Native::PaintBlack(m_renderHwnd);
      }
      if (idle) {
        m_paintBlackWhenStopped = false;
        // Nothing draws any more: the black stays without the cover.
        X11Native::ShowCover(m_pictureCover, false);
        X11Native::PaintBlack(m_renderHwnd);
      }
    }
  }
  if (m_renderChildrenFound && m_reaper->Idle() && !m_paintBlackWhenStopped) {
    OVTimer::EraseTimerCallback(&m_timerSink, kTimerRenderChildren);
    return;
  }
  // libvlc's windows take no pointer input: it reaches the render window.
  std::vector<HWND> children = X11Native::ChildWindows(m_renderHwnd);
  children.erase(std::remove(children.begin(), children.end(), m_pictureCover), children.end());
  for (HWND child : children) {
    X11Native::PassPointerThrough(child);
    for (HWND inner : X11Native::ChildWindows(child)) X11Native::PassPointerThrough(inner);
  }
  if (!children.empty()) m_renderChildrenFound = true;

}

// --- pause, play, close ---

bool CVideoPlayerWnd::StillOpening() {
  if (m_handledState == 1) return true;
  // A player started a moment ago (a new play, a restart, a retry) whose
  // first report the window has not handled yet: with ❚❚ shown, that is
  // its opening too. Before, ❚❚ did nothing then, and space played the
  // request again from the start.
  if (m_handledState == 0 && m_vlcPlayer && !IsElementHidden(u"PauseBtn")) return true;
  // libvlc reports buffering (0 %) right after the opening, before the
  // source has answered; it reports the length as soon as it has opened the
  // stream. A player buffering without a length is still opening: asked to
  // pause, libvlc would only queue the pause behind the opening, and the
  // window would show the spinner and ❚❚ meanwhile.
  return m_handledState == 2 && m_vlcPlayer && m_reportedLength <= 0 &&
         libvlc_media_player_get_length(m_vlcPlayer) <= 0;
}

void CVideoPlayerWnd::Pause() {
  switch (StillOpening() ? 1 : static_cast<int>(m_handledState)) {
    case 1:
      // The opening is abandoned: the window is idle, and the play button
      // (or space) plays the request again from the start. Before, the
      // spinner and the pause button stayed, and ❚❚ seemed to do nothing.
      ReleasePlayer();
      InitPlayerKernal();
      m_playStartPosition = 0;
      m_resumeReached = true;
      m_resumePosition = -1;
      m_resumeTarget = 0;
      m_duration = 0;
      m_knownLength = 0;
      ShowElement(u"BlackCover", false);
      StopLoading();
      ShowProgressAt(0, 0);
      ShowPlayButton();
      break;
    case 2:
      // Buffering: libvlc pauses once its input has the data it waits for
      // (a source that stopped sending: never). The window takes the pause
      // now, at the place shown; libvlc's report of it changes nothing.
      // Before, the spinner and ❚❚ stayed, and ❚❚ and space seemed to do
      // nothing.
      if (!m_vlcPlayer) break;
      libvlc_media_player_set_pause(m_vlcPlayer, 1);
      m_pauseTakenWhileBuffering = true;
      m_recordedState = 4;
      m_handledState = 4;
      StopLoading();
      ShowPlayButton();
      break;
    case 3:
      if (m_vlcPlayer) libvlc_media_player_set_pause(m_vlcPlayer, 1);
      break;
    default:
      break;
  }
}

void CVideoPlayerWnd::OnPlayClicked() {
  switch (m_handledState) {
    case 0:
      // Before the first play request there is nothing to play.
      if (m_requested) Play(m_request);
      break;
    case 4: {
      if (!m_vlcPlayer) break;
      PlayOn();
      // A pause the window took while libvlc buffered may still wait in
      // libvlc with its data: the window buffers (the spinner, ❚❚) until
      // libvlc reports it plays, unless that report came already.
      int paused = 4;
      const bool taken = m_pauseTakenWhileBuffering;
      m_pauseTakenWhileBuffering = false;
      if (taken && m_recordedState.compare_exchange_strong(paused, 2)) {
        m_handledState = 2;
        ShowLoading();
        ShowPauseButton();
      }
      // Paused in its opening, before its first picture (libvlc had
      // reported it plays, and its length; its video output, if made, had
      // drawn nothing but black): the loading shows until the picture
      // comes, however soon libvlc reports it plays.
      // Before, ❚❚ showed over a black picture for seconds.
      if (AwaitsFirstPicture()) {
        m_awaitingFirstPicture = true;
        paused = 4;
        m_recordedState.compare_exchange_strong(paused, 2);
        m_handledState = 2;
        ShowLoading();
        ShowPauseButton();
      }
      break;
    }
    case 5:
    case 6:
      if (m_vlcPlayer) Restart();
      break;
    case 7:
      ReleasePlayer();
      InitPlayerKernal();
      // From the start, with every restart of a broken stream to come, and
      // no resume point left to wait for.
      m_playStartPosition = 0;
      m_fruitlessRestarts = 0;
      m_headwayMark = -1;
      m_stallSince = -1;
      m_resumeReached = true;
      m_resumePosition = -1;
      m_resumeTarget = 0;
      ShowElement(u"BlackCover", false);
      PreparePlayer(0, false);
      break;
    default:
      break;
  }
}

void CVideoPlayerWnd::OnPlayBackClicked(IOVData*) {
  // The press has played already (the control window's message 105).
  if (m_playBackPressHandled) {
    m_playBackPressHandled = false;
    return;
  }
  OnPlayClicked();
}

void CVideoPlayerWnd::OnCloseRequest(IOVData* data) {
  if (data) data->SetInt("bCancelClose", 1);
  OnClose();
}

void CVideoPlayerWnd::OnClose() {
  if (!m_root) return;
  std::shared_ptr<Cirrola::CGantryView> self = weak_from_this().lock();
  // The position of the video that plays is kept, as a new play request
  // would keep it.
  CIpcCmdClientMgr::StoreLeavingPosition(this);
  Show(SW_HIDE);
  if (auto* channel = DerAdud::CirrolaIPC::CIpcClientProxy::GetSingletonPtr()) channel->UnInit();
  Close();
  if (CIpcCmdClientMgr* mgr = CIpcCmdClientMgr::GetSingletonPtr()) mgr->Exit();
}

void CVideoPlayerWnd::CloseInternal() {
  ReleasePlayer();
  // The render window goes now (and with the main window): libvlc must have
  // let go of it first. Only a close waits here.
  m_reaper->WaitIdle(kCloseWaitMs);
  StopLoadingAnimation();
  RemoveMessageListeners();
  m_relay.shutdown();
  m_recordedState = 0;
  m_handledState = 0;
  if (m_events) {
    m_events->StopAll();
    m_events->DetachHost();
  }
  for (UINT id : {kTimerStatePoll, kTimerLoadingFrame, kTimerRenderChildren, kTimerIdleCursor, kTimerClicks,
                  kTimerLoadingSeconds, kTimerVolumeTip, kTimerSeekPanel, kTimerResumeWatch})
    OVTimer::EraseTimerCallback(&m_timerSink, id);
  // Members back to their first values.
  m_clickCount = 0;
  m_downArmed = true;
  m_upArmed = true;
  m_dragged = false;
  m_idleTimerRunning = false;
  m_idleTicks = 0;
  m_bufferPercent = 0;
  m_bufferingBegan = true;
  m_bufferingCompleted = true;
  m_resumeReached = true;
  m_resumeTarget = 0;
  m_resumePosition = -1;
  m_knownLength = 0;
  m_localUrl.clear();
  m_playUrl = u"";
  m_playCookie = u"";
  m_renderChildrenFound = false;
  m_currentTime = 0;
  m_savedRect = RECT{0, 0, 0, 0};
  m_floatRect = RECT{0, 0, 0, 0};
  m_fullScreen = false;
  m_soundPopupHidden = true;
  m_duration = 0;
  m_pendingSeek = 0;
  m_pressPoint = POINT{0, 0};
  m_loading = false;
  m_loadingFrame = 0;
  m_loadingTicks = 0;
  // The elements, then the two child windows.
  m_elements.clear();
  for (CComPtr<IGantryElement>* window : {std::addressof(m_control), std::addressof(m_render)}) {
    if (!*window) continue;
    CComPtr<IGantryWindow> w;
    BOOL cancelled = FALSE;
    if (SUCCEEDED((*window)->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&w))) && w)
      w->CloseWindow(0, &cancelled);
    if (window == std::addressof(m_control))
      PLAYER_LOG(u"CVideoPlayerWnd::CloseInternal", u"isOperatorCloseCancled %d\n", static_cast<int>(cancelled));
    else
      PLAYER_LOG(u"CVideoPlayerWnd::CloseInternal", u"isVideoRenderCloseCancled %d\n", static_cast<int>(cancelled));
    window->Release();
  }
  for (auto** listener : {&m_mainListener, &m_renderListener, &m_controlListener}) {
    if (*listener) (*listener)->Release();
    *listener = nullptr;
  }
  m_root.Release();
  m_mainHwnd = m_renderHwnd = m_controlHwnd = nullptr;
}

// --- controls ---

void CVideoPlayerWnd::HidePopups() {
  ShowElement(u"PopupSoundFrame", false);
  m_soundPopupHidden = true;
  ShowElement(u"VideoSelectFrame", false);
  m_definitionMenuShown = false;
  ShowElement(u"SpeedSelectFrame", false);
  ShowElement(u"SpeedSelectFrameNoVip", false);
  m_speedMenuShown = false;
}

void CVideoPlayerWnd::HidePanelsWhileOpen() {
  // Open, buffering, playing or paused, as libvlc has it now.
  const int state = m_vlcPlayer ? static_cast<int>(libvlc_media_player_get_state(m_vlcPlayer)) : 0;
  if (state < 1 || state > 4) return;
  ShowElement(u"BottomPanel", false);
  ShowElement(u"TopOperateFrame", false);
  HidePopups();
}

void CVideoPlayerWnd::RedrawSeekBar() {
  const int pos = SeekBarPosition();
  SetSeekBar(0);
  SetSeekBar(pos);
}

void CVideoPlayerWnd::OnSeekPreview(IOVData*) {
  if (m_duration == 0) return;
  m_pendingSeek = SeekBarPosition();
  int64_t t = static_cast<int64_t>(m_pendingSeek) * m_duration / 1000;
  t = std::max<int64_t>(0, std::min<int64_t>(t, m_duration));
  SetElementText(u"CurTimeText", Duration(t));
}

bool CVideoPlayerWnd::SeekWithoutStream(int position, bool moved, bool forward) {
  // The user's seek: a stall's place no longer says where to play on.
  m_stallPlace = -1;
  // An end or an error libvlc has reported counts from now on, not at the
  // next tick.
  // So does a pause (❚❚ a moment before): the seek is then one while paused.
  const int recorded = m_recordedState;
  if ((recorded == 4 || recorded == 6 || recorded == 7) && recorded != m_handledState && m_vlcPlayer)
    onPlayerStateChanged();
  switch (m_handledState) {
    case 1:
      return false;  // opening: libvlc seeks in the stream it opens
    case 2:
    case 3:
    case 4:
      // A step forward past the end is the end (libvlc, asked to seek
      // there, may stop without saying so).
      if (forward && position >= 1000 && m_duration > 0) {
        EndByStep();
        return true;
      }
      if (m_handledState == 4) {
        // Paused: the place moves, and the video stays paused there.
        SeekWhilePaused(position);
        return true;
      }
      return false;  // a stream plays: libvlc seeks in it
    case 5:
    case 6:
      // Stopped or at the end: the video plays from the new place.
      m_pendingSeek = -1;
      if (!moved) return true;
      SetSeekBar(position);
      Restart();
      return true;
    default:
      // Nothing plays (before a play, after an error): nothing to seek in.
      m_pendingSeek = -1;
      return true;
  }
}

void CVideoPlayerWnd::SeekWhilePaused(int position) {
  m_pendingSeek = -1;
  // libvlc is not asked to seek a paused player: the place is kept, and the
  // player seeks there when it plays on (PlayOn). After two seeks of a
  // paused player, libvlc's clock was off by the time the pause lasted: the
  // next seek after the play dropped every picture as too late for that
  // long, and the picture area stayed black while the video played.
  m_seekOnPlay = position;
  const float p = static_cast<float>(position) / 1000.0f;
  m_currentTime = static_cast<int64_t>(static_cast<float>(m_duration) * p);
  SeekStartsRun();
  SetSeekBar(position);
  SetElementText(u"CurTimeText", Duration(m_currentTime));
}

void CVideoPlayerWnd::PlayOn() {
  if (!m_vlcPlayer) return;
  libvlc_media_player_set_pause(m_vlcPlayer, 0);
  const int position = m_seekOnPlay;
  m_seekOnPlay = -1;
  if (position < 0) return;
  // The place taken while paused: a seek in the playing stream, as one on
  // the bar is.
  SeekPlayingStream(static_cast<float>(position) / 1000.0f);
}

bool CVideoPlayerWnd::AwaitsFirstPicture() {
  // A media without a video track has no picture to wait for; one that has
  // played has shown its picture.
  if (!m_vlcPlayer || libvlc_video_get_track_count(m_vlcPlayer) <= 0) return false;
  // libvlc's own time: the window's clock may run on before any picture
  // (WatchStall's look at a window that changed from nothing to black).
  if (libvlc_media_player_get_time(m_vlcPlayer) > m_playerStartMs + kHeadwayMarginMs) return false;
  // A video output is made for the first picture decoded; it may have drawn
  // nothing yet (black) when the pause came.
  return !m_playerHasVout || X11Native::PictureBlack(m_renderHwnd);
}

bool CVideoPlayerWnd::FirstPictureShown() {
  if (!m_vlcPlayer) return false;
  // A video played this far has shown pictures, whatever they look like
  // (a black start).
  if (libvlc_media_player_get_time(m_vlcPlayer) > m_playerStartMs + kFirstPictureHeadwayMs) return true;
  // The picture is there once the video output has drawn more than black.
  return m_playerHasVout && !X11Native::PictureBlack(m_renderHwnd);
}

bool CVideoPlayerWnd::WaitForFirstPicture() {
  if (!m_awaitingFirstPicture) return false;
  if (!m_vlcPlayer || FirstPictureShown()) {
    m_awaitingFirstPicture = false;
    return false;
  }
  // Buffering for the window until then: ❚❚ takes the pause at once.
  int playing = 3;
  m_recordedState.compare_exchange_strong(playing, 2);
  m_handledState = 2;
  ShowLoading();
  ShowPauseButton();
  return true;
}

void CVideoPlayerWnd::PlayAtFirstPicture() {
  if (!m_awaitingFirstPicture || m_handledState != 2 || m_recordedState != 2 || !m_vlcPlayer) return;
  if (libvlc_media_player_get_state(m_vlcPlayer) != libvlc_Playing || !FirstPictureShown()) return;
  m_awaitingFirstPicture = false;
  int loading = 2;
  m_recordedState.compare_exchange_strong(loading, 3);
}

void CVideoPlayerWnd::SeekPlayingStream(float position) {
  // Buffering reports count again from the first 0 % after this seek: the
  // gate closes before libvlc is asked to seek, so that its first report
  // cannot slip in before it. The seek's buffering counts, whatever the
  // opening of a resume had come to: its end is the seek's end (the bar
  // and the clock follow the video again). Before, a step in a resume's
  // opening waited for a buffering end the resume's gate dropped, and the
  // bar and the clock stood at the step's place for good while the picture
  // ran.
  m_bufferingBegan = false;
  m_bufferingCompleted = true;
  RecordSeekBuffering();
  if (m_vlcPlayer) libvlc_media_player_set_position(m_vlcPlayer, position);
  m_currentTime = static_cast<int64_t>(static_cast<float>(m_duration) * position);
  SeekStartsRun();
  // A seek in a loading without headway is no headway: what plays on from
  // the new place is. The give-up comes as before, and no sooner than a
  // while after the seek, whose bytes may be on their way. Before, every
  // step forward over a source that sent nothing counted as headway, and the
  // loading lasted as long as the user stepped on (73 s in a walk).
  if (m_stallSince >= 0) {
    m_stallMark = m_currentTime;
    m_stallSince = std::max<int64_t>(m_stallSince, SteadyMs() - kStallGiveUpMs + kSeekInStallGraceMs);
  }
  // The buffering a seek makes is the user's doing: no stall of the network
  // (three of which bring the tips).
  m_seekCount = m_seekCount > 0 ? 1 : m_seekCount + 1;
}

void CVideoPlayerWnd::OnSeekRelease() {
  const int pending = m_pendingSeek;
  if (pending < 0 || pending > 1000) return;
  if (SeekWithoutStream(pending, true, pending >= SeekBarPosition())) return;
  SeekPlayingStream(static_cast<float>(pending) / 1000.0f);
  SetSeekBar(pending);
  m_pendingSeek = -1;
}

bool CVideoPlayerWnd::StreamAtShownPlace() {
  if (!m_vlcPlayer || m_handledState != 3 || m_pendingSeek >= 0 || m_awaitingFirstPicture) return false;
  // A resume whose seek is not placed, shown or reached.
  if (m_seekOnLength >= 0 || m_resumeShownAt >= 0 || !m_resumeReached) return false;
  // libvlc's input is at the clock's time (a seek asked for moves the clock
  // at once, libvlc's time once it is applied).
  const int64_t input = libvlc_media_player_get_time(m_vlcPlayer);
  return input >= 0 && std::llabs(input - static_cast<int64_t>(m_currentTime)) <= kStreamAtClockMs;
}

void CVideoPlayerWnd::StepSeek(bool forward) {
  if (m_duration == 0) return;
  const int bar = El(u"ProgressSeekBar") ? SeekBarPosition() : 0;
  int pending = std::max(0, std::min(bar + (forward ? 10 : -10), 1000));
  if (SeekWithoutStream(pending, pending != bar, forward)) return;
  // From libvlc's place while it plays where the window shows; else from
  // the bar's (a resume or a seek libvlc has not applied yet: in the
  // opening its position is 0, or somewhere in the bytes it reads, not the
  // place it will play). Before, a step in a resume's opening played from
  // near the start, or reached the end at once.
  const bool fromStream = StreamAtShownPlace();
  m_pendingSeek = pending;
  float p = fromStream ? libvlc_media_player_get_position(m_vlcPlayer) + (forward ? 0.01f : -0.01f)
                       : static_cast<float>(pending) / 1000.0f;
  p = std::max(0.0f, std::min(p, 1.0f));
  SetSeekBar(pending);
  SetElementText(u"CurTimeText", Duration(static_cast<int64_t>(static_cast<float>(m_duration) * p)));
  SeekPlayingStream(p);
  if (El(u"BottomPanel")) {
    ShowElement(u"BottomPanel", true);
    OVTimer::EraseTimerCallback(&m_timerSink, kTimerSeekPanel);
    OVTimer::SetTimeout(1000, &m_timerSink, kTimerSeekPanel);
  }
}

void CVideoPlayerWnd::ShowVolumeOf(int volume) {
  COVStringW text;
  text.Format(u"%d%s", volume, u"%");
  SetElementText(u"CurVolume", text);
  ShowElement(u"SoundBtn", volume > 0);
  ShowElement(u"MuteBtn", volume <= 0);
}

void CVideoPlayerWnd::OnSoundSlider(IOVData*) {
  CComPtr<IGantrySlider> s = Slider(u"SoundSlider");
  if (!s) return;
  const int v = static_cast<int>(s->GetPos());
  if (m_vlcPlayer) libvlc_audio_set_volume(m_vlcPlayer, v);
  m_keyVolume.Known(v);
  ShowVolumeOf(v);
}

void CVideoPlayerWnd::OnSoundToggle(IOVData*) {
  ShowElement(u"PopupVolumeFrame", false);
  if (m_soundPopupHidden && m_vlcPlayer) {
    // The volume the player has (the last known when it reports none: a
    // stopped player), on the slider's scale, which covers what the keys
    // reach: the popup and the volume tip show one volume.
    m_keyVolume.Known(libvlc_audio_get_volume(m_vlcPlayer));
    const int v = m_keyVolume.Last();
    if (CComPtr<IGantrySlider> s = Slider(u"SoundSlider")) s->SetPos(std::min(v, KeyVolume::kUpLimit));
    ShowVolumeOf(v);
  }
  ShowElement(u"PopupSoundFrame", m_soundPopupHidden);
  m_soundPopupHidden = !m_soundPopupHidden;
  ShowElement(u"VideoSelectFrame", false);
  m_definitionMenuShown = false;
  ShowElement(u"SpeedSelectFrame", false);
  ShowElement(u"SpeedSelectFrameNoVip", false);
  m_speedMenuShown = false;
}

void CVideoPlayerWnd::StepVolume(bool up) {
  // A stopped player has no volume (-1): the step goes from the last known.
  int c = m_keyVolume.Step(m_vlcPlayer != nullptr, m_vlcPlayer ? libvlc_audio_get_volume(m_vlcPlayer) : 0, up);
  CComPtr<IGantrySlider> s = Slider(u"SoundSlider");
  if (c > 0) {
    if (s) s->SetPos(std::min(c, KeyVolume::kUpLimit));
    ShowElement(u"SoundBtn", true);
    ShowElement(u"MuteBtn", false);
  } else {
    c = 0;
    if (s) s->SetPos(0);
    ShowElement(u"SoundBtn", false);
    ShowElement(u"MuteBtn", true);
  }
  COVStringW volume;
  volume.Format(u"%d%s", c, u"%");
  SetElementText(u"CurVolume", volume);
  if (m_vlcPlayer) libvlc_audio_set_volume(m_vlcPlayer, c);
  COVStringW tip;
  tip.Format(u"当前音量:%d%%", c);
  if (!m_volumeTipShown) {
    ShowElement(u"SoundTips", true);
    m_volumeTipShown = true;
  }
  SetElementText(u"SoundTipsStatic", tip);
  OVTimer::EraseTimerCallback(&m_timerSink, kTimerVolumeTip);
  OVTimer::SetTimeout(1000, &m_timerSink, kTimerVolumeTip);
}

void CVideoPlayerWnd::OnSpeedToggle(IOVData*) {
  ShowElement(u"PopupSoundFrame", false);
  m_soundPopupHidden = true;
  ShowElement(u"VideoSelectFrame", false);
  m_definitionMenuShown = false;
  const bool member = m_request.vipLevel == 2;
  const char16_t* frame = member ? u"SpeedSelectFrame" : u"SpeedSelectFrameNoVip";
  // The menu closes whichever frame shows: one opened for the membership
  // level of the video before stays otherwise, and the button seemed to do
  // nothing.
  ShowElement(member ? u"SpeedSelectFrameNoVip" : u"SpeedSelectFrame", false);
  ShowElement(frame, !m_speedMenuShown);
  m_speedMenuShown = !m_speedMenuShown;
  // Opened from the keyboard (its button focused), the menu takes the focus
  // on the speed chosen, as a menu button's menu does.
  if (m_speedMenuShown && HasKeyboardFocus(u"SpeedButton"))
    FocusControl(member ? kSpeedItems[m_speedId >= 0 && m_speedId < 5 ? m_speedId : kNormalSpeedId] : u"SpeedOpenVip");
}

void CVideoPlayerWnd::OnSpeedChosen(UINT, IGantryElement* element, IOVData*) {
  for (int i = 0; i < 5; ++i) {
    if (El(kSpeedItems[i]) && Cirrola::detail::Identity(El(kSpeedItems[i])) == Cirrola::detail::Identity(element)) {
      const bool focused = HasKeyboardFocus(element);
      SelectSpeedPanel(i);
      // The menu closed: its button has the focus again.
      if (focused) FocusControl(u"SpeedButton");
      SwitchVideSpeed(i);
      m_speedWatchLooks = kSpeedWatchLooks;
      m_picturesSeen = -1;
      return;
    }
  }
}

void CVideoPlayerWnd::SelectSpeedPanel(int speedId) {
  ShowElement(u"SpeedSelectFrame", false);
  m_speedMenuShown = false;
  MarkSpeedPanel(speedId);
}

void CVideoPlayerWnd::MarkSpeedPanel(int speedId) {
  for (const auto& entry : m_speeds)
    SetElementState(entry.second.panel, entry.first == speedId ? u"SelectVideoSpeedPanel" : u"UnSelectVideoSpeedPanel");
}

void CVideoPlayerWnd::SwitchVideSpeed(int speedId) {
  auto it = m_speeds.find(speedId);
  if (it == m_speeds.end()) return;
  // The choice holds for every player of this video (PreparePlayer).
  m_speedId = speedId;
  if (!m_vlcPlayer) return;
  const int result = libvlc_media_player_set_rate(m_vlcPlayer, it->second.rate);
  PLAYER_LOG(u"CVideoPlayerWnd::SwitchVideSpeed", u"Player kernal SwitchVideSpeed complete.result(%d) the rate(%f)\n",
             result, static_cast<double>(it->second.rate));
}

void CVideoPlayerWnd::OpenMembershipPage(const char* aid) {
  auto* channel = DerAdud::CirrolaIPC::CIpcClientProxy::GetSingletonPtr();
  if (!channel) return;
  const COVStringW host = Url::LoadURLString(u"CIRROLA_WEB_HOST");
  const std::string url = "https://" + host.ToUtf8() + "/vip?aid=" + aid;
  channel->VideoOpenUrl(url, {});
}

void CVideoPlayerWnd::OnSpeedOpenVip(IOVData*) {
  OpenMembershipPage("cz_electron_video_speed");
  const bool focused = HasKeyboardFocus(u"SpeedOpenVip");
  ShowElement(u"SpeedSelectFrameNoVip", false);
  m_speedMenuShown = false;
  if (focused) FocusControl(u"SpeedButton");
}

void CVideoPlayerWnd::OnVipTipsLink(IOVData*) { OpenMembershipPage("cz_electron_video"); }

void CVideoPlayerWnd::OnVipClose(IOVData*) {
  ShowElement(u"VideoPlayTips", false);
  m_tipsAllowed = false;
}

void CVideoPlayerWnd::OnDefinitionToggle(IOVData*) {
  ShowElement(u"PopupSoundFrame", false);
  m_soundPopupHidden = true;
  ShowElement(u"SpeedSelectFrame", false);
  ShowElement(u"SpeedSelectFrameNoVip", false);
  m_speedMenuShown = false;
  ShowElement(u"VideoSelectFrame", !m_definitionMenuShown);
  m_definitionMenuShown = !m_definitionMenuShown;
  // Opened from the keyboard, the menu takes the focus on the definition
  // chosen.
  if (m_definitionMenuShown && HasKeyboardFocus(u"OriginalButton"))
    FocusControl(m_definition == 1 ? u"HigthDefVideo" : u"OriginalVideo");
}

void CVideoPlayerWnd::OnOriginalVideo(IOVData*) {
  const bool focused = HasKeyboardFocus(u"OriginalVideo") || HasKeyboardFocus(u"HigthDefVideo");
  ShowElement(u"VideoSelectFrame", false);
  m_definitionMenuShown = false;
  if (focused) FocusControl(u"OriginalButton");
  SetElementText(u"OriginalButton", u"原画");
  SwitchDefinition(0);
  m_definition = 0;
  Restart();
}

void CVideoPlayerWnd::OnHighDefVideo(IOVData*) {
  const bool focused = HasKeyboardFocus(u"OriginalVideo") || HasKeyboardFocus(u"HigthDefVideo");
  ShowElement(u"VideoSelectFrame", false);
  m_definitionMenuShown = false;
  if (focused) FocusControl(u"OriginalButton");
  SetElementText(u"OriginalButton", u"高清");
  SwitchDefinition(1);
  m_definition = 1;
  Restart();
}

void CVideoPlayerWnd::SwitchDefinition(int definition) {
  m_definition = definition;
  const bool high = definition == 1;
  SetElementImage(high ? u"HigthDefVideoStatic" : u"OriginalVideoStatic", kSelectIcon);
  SetElementImage(high ? u"OriginalVideoStatic" : u"HigthDefVideoStatic", u"");
  SetElementState(high ? u"HigthDefVideo" : u"OriginalVideo", u"SelectedDefStatic");
  SetElementState(high ? u"OriginalVideo" : u"HigthDefVideo", u"SwitchDefStatic");
}

void CVideoPlayerWnd::UpdateVipTips() {
  if (m_request.vipLevel == 1 || m_request.vipLevel == 2) {
    SetElementText(u"VideoPlayTipsStatic1", u"当前网络不佳，建议下载后查看");
    SetElementText(u"VideoPlayTipsStatic2", u"");
  } else {
    SetElementText(u"VideoPlayTipsStatic1", u"Cirrola会员专享流畅播放效果");
    SetElementText(u"VideoPlayTipsStatic2", u"开通会员");
  }
}

void CVideoPlayerWnd::CountStall() {
  if (m_seekCount != 0) {
    m_seekCount = m_seekCount > 0 ? m_seekCount - 1 : 0;
    return;
  }
  m_stallCount = std::min(m_stallCount + 1, 3);
  if (m_tipsAllowed && m_stallCount == 3) ShowElement(u"VideoPlayTips", true);
}

void CVideoPlayerWnd::ResetClicks() {
  m_clickCount = 0;
  m_downArmed = true;
  m_upArmed = true;
}

void CVideoPlayerWnd::OnHoverPopup(UINT eventId, IGantryElement* element, IOVData*) {
  const bool enter = eventId == GantryEvent::kPointerEnter;
  IUnknown* id = Cirrola::detail::Identity(element);
  auto is = [&](const char16_t* name) { return El(name) && Cirrola::detail::Identity(El(name)) == id; };
  if (is(u"CloseBtn")) {
    ShowElement(u"PopupCloseFrame", enter);
  } else if (is(u"PlayBtn") || is(u"PauseBtn")) {
    ShowElement(u"PopupPlayFrame", enter);
  } else if (is(u"SoundBtn") || is(u"MuteBtn")) {
    if (m_soundPopupHidden) ShowElement(u"PopupVolumeFrame", enter);
  } else if (is(u"FullScreenBtn") || is(u"ExitFullBtn")) {
    ShowElement(u"PopupFullFrame", enter);
  }
}

void CVideoPlayerWnd::EnterFullScreen() {
  HidePanelsWhileOpen();
  RECT target{0, 0, m_screenWidth, m_screenHeight};
  {
    RECT monitor;
    if (SUCCEEDED(Util::Gantry::GetDesktopRect(&monitor)) && monitor.right > monitor.left) target = monitor;
  }
  m_savedRect = WindowRect(m_control);
  SetWindowRect(m_root, target);
  SetWindowRect(m_control, target);
  SetWindowRect(m_render, target);
  ShowElement(u"FullScreenBtn", false);
  ShowElement(u"ExitFullBtn", true);
  RedrawSeekBar();
  if (El(u"FullHint")) {
    if (IGantryElement* popup = El(u"PopupFullFrame")) {
      // Its left edge 25 px to the left, its right edge 10 px to the right.
      RECT margin;
      SIZE size;
      popup->GetMargin(&margin);
      popup->GetSize(&size);
      margin.right -= 10;
      popup->SetMargin(&margin);
      popup->SetSize(size.cx + 35, size.cy);
    }
    SetElementText(u"FullHint", u"退出全屏");
  }
  m_fullScreen = true;
}

void CVideoPlayerWnd::ExitFullScreen() {
  HidePanelsWhileOpen();
  SetWindowRect(m_root, m_savedRect);
  SetWindowRect(m_control, m_savedRect);
  SetWindowRect(m_render, m_savedRect);
  ShowElement(u"FullScreenBtn", true);
  ShowElement(u"ExitFullBtn", false);
  RedrawSeekBar();
  if (El(u"FullHint")) {
    SetElementText(u"FullHint", u"全屏");
    if (IGantryElement* popup = El(u"PopupFullFrame")) {
      // Its left edge 35 px to the right; the right edge stays.
      SIZE size;
      popup->GetSize(&size);
      popup->SetSize(size.cx - 35, size.cy);
    }
  }
  m_fullScreen = false;
  SetPointerHidden(false);
}

void CVideoPlayerWnd::SetPointerHidden(bool hidden) {
  if (hidden == m_pointerHidden) return;
  m_pointerHidden = hidden;
  for (HWND w : {m_mainHwnd, m_renderHwnd, m_controlHwnd}) X11Native::SetPointerHidden(w, hidden);
}

// --- window messages ---

POINT CVideoPlayerWnd::ScreenPoint(IGantryElement* element, const GantryMessage& m) {
  CComPtr<IGantryElement> window;
  if (element) element->GetRootElement(&window);
  const RECT origin = WindowRect(window ? window.get() : m_root.get());
  return POINT{origin.left + m.x, origin.top + m.y};
}

GantryMessage CVideoPlayerWnd::OnScreen(IGantryElement* element, const GantryMessage& m) {
  GantryMessage screen = m;
  const POINT p = ScreenPoint(element, m);
  screen.x = p.x;
  screen.y = p.y;
  return screen;
}

HRESULT CVideoPlayerWnd::OnMainMessage(IGantryElement* element, GantryMessage* m, BOOL*) {
  if (!m || !m_root) return S_OK;
  switch (m->message) {
    case GantryMsg::kMouseMove:
      OnMessage_VideoWndMouseMove(OnScreen(element, *m));
      break;
    case GantryMsg::kLButtonDown:
      OnMessage_VideoWndLButtonDown(OnScreen(element, *m));
      break;
    case GantryMsg::kLButtonUp:
      OnMessage_VideoWndLButtonUp(*m);
      break;
    case GantryMsg::kKeyDown:
      OnMessage_KeyDown(*m);
      break;
    case GantryMsg::kDrag:
      OnMessage_VideoWndDrag(OnScreen(element, *m));
      break;
    default:
      break;
  }
  return S_OK;
}

HRESULT CVideoPlayerWnd::OnControlMessage(IGantryElement*, GantryMessage* m, BOOL*) {
  if (!m || !m_root) return S_OK;
  switch (m->message) {
    case GantryMsg::kLButtonDown: {
      IGantryElement* playBack = El(u"PlayBack");
      if (playBack && m->element && Cirrola::detail::Identity(m->element) == Cirrola::detail::Identity(playBack)) {
        m_playBackPressHandled = true;
        OnPlayClicked();
      }
      break;
    }
    case GantryMsg::kLButtonUp:
      OnSeekRelease();
      break;
    case GantryMsg::kKeyDown:
      OnMessage_KeyDown(*m);
      break;
    default:
      break;
  }
  return S_OK;
}

void CVideoPlayerWnd::OnMessage_VideoWndMouseMove(const GantryMessage& m) {
  SetPointerHidden(false);
  if (m_fullScreen) {
    if (m_idleTimerRunning) {
      m_idleTicks = 0;
    } else {
      m_idleTimerRunning = true;
      OVTimer::SetInterval(1000, &m_timerSink, kTimerIdleCursor);
    }
  }
  m_floatRect = WindowRect(m_control);
  const LONG top = m_floatRect.top, bottom = m_floatRect.bottom;
  const LONG h = static_cast<LONG>((bottom - top) * 0.25);
  const bool inZone = (m.y >= top && m.y <= top + 60) || (m.y >= bottom - h && m.y <= bottom);
  if (inZone) {
    ShowElement(u"BottomPanel", true);
    ShowElement(u"TopOperateFrame", true);
    return;
  }
  HidePanelsWhileOpen();
}

void CVideoPlayerWnd::OnMessage_VideoWndLButtonDown(const GantryMessage& m) {
  m_pressPoint = POINT{m.x, m.y};
  m_pressRect = WindowRect(m_root);
  if (m_downArmed) {
    ++m_clickCount;
    m_downArmed = false;
    m_upArmed = true;
  }
  if (m_clickCount == 1) m_firstClickTime = GetTickCount64();
  OVTimer::EraseTimerCallback(&m_timerSink, kTimerClicks);
  OVTimer::SetInterval(kDoubleClickMs, &m_timerSink, kTimerClicks);
}

void CVideoPlayerWnd::OnMessage_VideoWndDrag(const GantryMessage& m) {
  const LONG dx = m.x - m_pressPoint.x, dy = m.y - m_pressPoint.y;
  if (dx >= 5 || dy >= 5) {
    m_downArmed = true;
    m_upArmed = false;
    m_clickCount = 0;
    m_dragged = true;
    OVTimer::EraseTimerCallback(&m_timerSink, kTimerClicks);
  }
  if (!m_fullScreen) {
    const RECT moved{m_pressRect.left + dx, m_pressRect.top + dy, m_pressRect.right + dx, m_pressRect.bottom + dy};
    SetWindowRect(m_root, moved);
    SetWindowRect(m_control, moved);
  }
}

void CVideoPlayerWnd::OnMessage_VideoWndLButtonUp(const GantryMessage&) {
  if (m_dragged) {
    m_dragged = false;
    return;
  }
  if (m_upArmed) {
    ++m_clickCount;
    m_upArmed = false;
    m_downArmed = true;
  }
  if (m_clickCount < 4) return;
  const uint64_t now = GetTickCount64();
  PLAYER_LOG(u"CVideoPlayerWnd::OnMessage_VideoWndLButtonUp", u"__now:%d \t __first click:%d",
             static_cast<int>(now), static_cast<int>(m_firstClickTime));
  if (now - m_firstClickTime <= static_cast<uint64_t>(kDoubleClickMs)) {
    if (m_fullScreen) ExitFullScreen();
    else EnterFullScreen();
  }
  m_downArmed = true;
  m_upArmed = false;
  m_clickCount = 0;
}

void CVideoPlayerWnd::OnMessage_KeyDown(const GantryMessage& m) {
  switch (m.keyCode) {
    case 9:
      // The focus moves to a control of the panels (the framework moves it
      // right after): they show while the keyboard moves it, as they show
      // on a pointer move.
      ShowElement(u"BottomPanel", true);
      ShowElement(u"TopOperateFrame", true);
      break;
    case 27:
      if (CloseMenuByKey()) break;
      if (m_fullScreen) ExitFullScreen();
      break;
    case 32:
      // Space on a focused control is that control's (a click), not the
      // player's.
      if (KeyOnControl(m)) break;
      // Space does what the button shown does: ❚❚ while opening too.
      if (StillOpening() || (m_vlcPlayer && (m_handledState == 2 || m_handledState == 3))) Pause();
      else OnPlayClicked();
      break;
    case 37:
      StepSeek(false);
      break;
    case 39:
      StepSeek(true);
      break;
    case 38:
    case 175:
      StepVolume(true);
      break;
    case 40:
    case 174:
      StepVolume(false);
      break;
    default:
      break;
  }
}

bool CVideoPlayerWnd::KeyOnControl(const GantryMessage& m) {
  if (!m.element) return false;
  const void* target = Cirrola::detail::Identity(m.element);
  for (IGantryElement* window : {m_root.get(), m_render.get(), m_control.get()})
    if (window && Cirrola::detail::Identity(window) == target) return false;
  return true;
}

bool CVideoPlayerWnd::HasKeyboardFocus(IGantryElement* element) {
  CComPtr<IGantryControl> control;
  if (element) element->QueryInterface(IID_IGantryControl, reinterpret_cast<void**>(&control));
  return control && control->HasFocus();
}

bool CVideoPlayerWnd::HasKeyboardFocus(const char16_t* name) { return HasKeyboardFocus(El(name)); }

void CVideoPlayerWnd::FocusControl(const char16_t* name) {
  CComPtr<IGantryControl> control;
  if (IGantryElement* e = El(name)) e->QueryInterface(IID_IGantryControl, reinterpret_cast<void**>(&control));
  if (control) control->SetFocus();
}

bool CVideoPlayerWnd::CloseMenuByKey() {
  if (m_speedMenuShown) {
    ShowElement(u"SpeedSelectFrame", false);
    ShowElement(u"SpeedSelectFrameNoVip", false);
    m_speedMenuShown = false;
    FocusControl(u"SpeedButton");
    return true;
  }
  if (m_definitionMenuShown) {
    ShowElement(u"VideoSelectFrame", false);
    m_definitionMenuShown = false;
    FocusControl(u"OriginalButton");
    return true;
  }
  return false;
}
