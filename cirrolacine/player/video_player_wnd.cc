#include "video_player_wnd.h"

#include <vlc/vlc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
// The log level of the state poll's trace of its looks (debug output).
constexpr int kTraceLevel = 3;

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
  // was left behind (a failed assertion on standard error).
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
  m_watch.NewRequest();
  // The new player's buffering counts from its first report: a resume of
  // the video before that never filled its buffer (cut, stopped sending,
  // abandoned) leaves no gate closed, so that the next video's buffering
  // shows.
  m_bufferingBegan = true;
  m_bufferingCompleted = true;
  m_pauseTakenWhileBuffering = false;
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
  // without one plays its source (it has no other address to play).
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
  // covering, and the resume opens its stream once, as a fresh play does
  // (no parse of its own over the relay to read the length first).
  m_resumeReached = true;
  ShowElement(u"BlackCover", false);
  m_resumeStart = kResumeUndecided;
  m_seekOnLengthStored = stored;
  m_seekOnLength = position;
  m_resumeShownAt = position;
  // It counts as opening from now on (the spinner, ❚❚ abandons it), as
  // libvlc's first report will say.
  m_handledState = kVlcOpening;
  m_recordedState = kVlcOpening;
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
  ++m_clockPlaced;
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
  m_watch.StartRunAt(start);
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
  m_handledState = kVlcNothingSpecial;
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
  // retry, a definition switch, a replay): libvlc starts every player at
  // the normal rate.
  if (m_speedId != kNormalSpeedId) SwitchVideSpeed(m_speedId);
  m_renderChildrenFound = false;
  OVTimer::EraseTimerCallback(&m_timerSink, kTimerRenderChildren);
  OVTimer::SetInterval(100, &m_timerSink, kTimerRenderChildren);
  // The new player's input and picture are watched from now on, and its
  // play time starts where it starts.
  m_watch.NewPlayer(SteadyMs(), startMs);
  m_currentTime = startMs;
  m_reachedTime = startMs;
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
  m_recordedState = kVlcNothingSpecial;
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
      self->m_recordedState = static_cast<VlcState>(event->u.media_state_changed.new_state);
      break;
    case libvlc_MediaPlayerNothingSpecial:
      line(u"libvlc_MediaPlayerNothingSpecial.\n");
      self->m_recordedState = kVlcNothingSpecial;
      break;
    case libvlc_MediaPlayerOpening:
      line(u"libvlc_MediaPlayerOpening.\n");
      self->m_recordedState = kVlcOpening;
      break;
    case libvlc_MediaPlayerBuffering: {
      const float cache = event->u.media_player_buffering.new_cache;
      if (cache == 0.0f) self->m_bufferingBegan = true;
      // A paused player that seeks buffers at its new place and stays
      // paused: that is no buffering of playback (it would show the
      // loading animation and the pause button on a player that waits).
      if (self->m_handledState == kVlcPaused && self->m_recordedState == kVlcPaused) {
        self->m_bufferPercent = cache >= 0.0f && cache < 100.0f ? static_cast<int>(cache) : 100;
      } else if (self->m_bufferingBegan && self->m_bufferingCompleted) {
        libvlc_media_player_t* player = static_cast<libvlc_media_player_t*>(event->p_obj);
        if (cache >= 0.0f && cache < 100.0f &&
            libvlc_media_player_get_state(player) == libvlc_Paused) {
          // A player paused before the window saw it (a seek right after
          // ❚❚): it buffers at its new place and stays paused; paused, it
          // does not fill its buffer, and "buffering" would stay for good.
          self->m_bufferPercent = static_cast<int>(cache);
          self->m_recordedState = kVlcPaused;
        } else if (cache >= 0.0f && cache < 100.0f) {
          self->m_bufferPercent = static_cast<int>(cache);
          if (cache == 0.0f) line(u"libvlc_MediaPlayerBuffering start.\n");
          self->m_recordedState = kVlcBuffering;
        } else {
          line(u"libvlc_MediaPlayerBuffering end.\n");
          self->m_bufferPercent = 100;
          self->m_pendingSeek = -1;
          self->m_recordedState = static_cast<VlcState>(libvlc_media_player_get_state(player));
        }
      }
      if (cache == 100.0f) self->m_bufferingCompleted = true;
      break;
    }
    case libvlc_MediaPlayerPlaying:
      line(u"libvlc_MediaPlayerPlaying.\n");
      self->m_recordedState = kVlcPlaying;
      break;
    case libvlc_MediaPlayerPaused:
      line(u"libvlc_MediaPlayerPaused.\n");
      self->m_recordedState = kVlcPaused;
      break;
    case libvlc_MediaPlayerStopped: {
      line(u"libvlc_MediaPlayerStopped.\n");
      // libvlc stops a player by itself right after its end and right after
      // an error: an end or an error the window has not handled yet stays
      // what it sees (else the error would never show, and the loading
      // animation would go on for good).
      int seen = self->m_recordedState;
      const bool keep = (seen == kVlcEnded || seen == kVlcError) && self->m_handledState != seen &&
                        self->m_recordedState.compare_exchange_strong(seen, seen);
      if (!keep) self->m_recordedState = kVlcStopped;
      break;
    }
    case libvlc_MediaPlayerEndReached:
      line(u"libvlc_MediaPlayerEndReached.\n");
      self->m_recordedState = kVlcEnded;
      break;
    case libvlc_MediaPlayerEncounteredError: {
      const char* e = libvlc_errmsg();
      line(u"libvlc_MediaPlayerEncounteredError %S.\n", e ? e : "");
      self->m_recordedState = kVlcError;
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
      // its picture stands where it was (PlaybackWatch).
      int64_t seen = self->m_currentTime;
      if (self->m_handledState == kVlcPlaying && self->m_recordedState == kVlcPlaying && t >= seen)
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
    case kVlcNothingSpecial:
      StopLoading();
      m_pendingSeek = -1;
      if (m_resumeReached) SetSeekBar(0);
      ShowPlayButton();
      break;
    case kVlcOpening:
      SetDurationText();
      ShowLoading();
      ShowPauseButton();
      break;
    case kVlcBuffering:
      CountStall();
      ShowLoading();
      ShowPauseButton();
      break;
    case kVlcPlaying:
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
    case kVlcPaused:
      StopLoading();
      ShowPlayButton();
      break;
    case kVlcStopped:
      ShowElement(u"BottomPanel", true);
      ShowElement(u"TopOperateFrame", true);
      ShowPlayButton();
      break;
    case kVlcEnded:
      // Under load the window may not have handled the opening or the
      // playing (where it reads the length) before the end came: the length
      // is read here then, or every end would look like the real one.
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
                   u"The stream ended early %d times without getting further: giving up.\n",
                   m_watch.FruitlessRestarts());
        GiveUpStream();
      }
      break;
    case kVlcError:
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
  m_watch.StreamOver();
  m_recordedState = kVlcError;
  m_handledState = kVlcError;
  ShowError(kNetworkErrorText);
  ShowPlayButton();
}

bool CVideoPlayerWnd::SeekBackToStall() {
  if (!m_watch.KeepsStallPlace()) return false;
  const bool hasSound = m_vlcPlayer && m_duration > 0 && libvlc_audio_get_track_count(m_vlcPlayer) > 0;
  const int64_t place = m_watch.TakeStallPlace(m_vlcPlayer ? static_cast<int64_t>(m_duration) : 0, hasSound);
  if (place < 0) return false;
  LogWatchNote({PlaybackWatch::Note::kSeekBackToStall, place, 0});
  SeekPlayingStream(static_cast<float>(place) / static_cast<float>(static_cast<int64_t>(m_duration)));
  return true;
}

PlaybackWatch::Look CVideoPlayerWnd::GatherLook() {
  PlaybackWatch::Look look;
  look.now = SteadyMs();
  look.input = libvlc_media_player_get_time(m_vlcPlayer);
  look.handled = static_cast<VlcState>(static_cast<int>(m_handledState));
  look.recorded = static_cast<VlcState>(static_cast<int>(m_recordedState));
  look.player = static_cast<VlcState>(libvlc_media_player_get_state(m_vlcPlayer));
  look.rate = libvlc_media_player_get_rate(m_vlcPlayer);
  look.length = m_duration;
  look.clock = m_currentTime;
  look.reached = m_reachedTime;
  look.hasSound = m_watch.KeepsStallPlace() && libvlc_audio_get_track_count(m_vlcPlayer) > 0;
  look.placed = m_clockPlaced;
  // The looks that cost a round trip to the X server, or libvlc's counts,
  // are taken when the watch asks for them.
  look.picture = [this] { return X11Native::PictureDigest(m_renderHwnd); };
  look.pictureWithoutMiddle = [this] { return X11Native::PictureDigest(m_renderHwnd, true); };
  look.decodedPictures = [this] { return DecodedPictures(); };
  return look;
}

void CVideoPlayerWnd::WatchPlayback() {
  PlaybackWatch::Look look = GatherLook();
  // At the debug level each look and its answer are written, with what the
  // look took of the screen and of libvlc's counts ("-": not taken).
  CLog* log = Logger();
  const bool traced = log && log->IsWritable(kTraceLevel);
  std::string picture = "-", outer = "-", decoded = "-";
  if (traced) {
    const auto hex = [](uint64_t v) {
      char text[24];
      std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(v));
      return std::string(text);
    };
    look.picture = [this, &picture, hex] {
      const uint64_t v = X11Native::PictureDigest(m_renderHwnd);
      picture = hex(v);
      return v;
    };
    look.pictureWithoutMiddle = [this, &outer, hex] {
      const uint64_t v = X11Native::PictureDigest(m_renderHwnd, true);
      outer = hex(v);
      return v;
    };
    look.decodedPictures = [count = look.decodedPictures, &decoded] {
      const int v = count();
      decoded = std::to_string(v);
      return v;
    };
  }
  PlaybackWatch::Answer answer;
  for (;;) {
    const PlaybackWatch before = m_watch;
    answer = m_watch.See(look);
    // A seek's buffering reports count from its first 0 %: the gate closes
    // before the seek's buffering is recorded.
    if (answer.seekTo >= 0.0f) {
      m_bufferingBegan = false;
      m_bufferingCompleted = true;
    }
    // The answer's state is recorded only over the state the watch saw (a
    // seek's buffering, whatever it was): libvlc's thread may have recorded
    // another since the look, and the watch then sees the look again with it.
    int seen = look.recorded;
    if ((answer.record == look.recorded && answer.seekTo < 0.0f) ||
        m_recordedState.compare_exchange_strong(seen, answer.record))
      break;
    m_watch = before;
    look.recorded = static_cast<VlcState>(seen);
  }
  if (traced) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "Look at %lld: time %lld, handled %d, recorded %d, libvlc %d, rate %.2f, length %lld, clock %lld, "
                  "reached %lld, sound %d, picture %s, outer %s, decoded %s; answer: record %d, handled %d, clock "
                  "%lld%s, reached %lld%s, seek %.4f, stall %d, loading %d, pause button %d, give up %d, drop seek %d, cover %d\n",
                  static_cast<long long>(look.now), static_cast<long long>(look.input), look.handled, look.recorded,
                  look.player, static_cast<double>(look.rate), static_cast<long long>(look.length),
                  static_cast<long long>(look.clock), static_cast<long long>(look.reached), look.hasSound ? 1 : 0,
                  picture.c_str(), outer.c_str(), decoded.c_str(), answer.record, answer.handled,
                  static_cast<long long>(answer.clock), answer.clockRaised ? " (raised)" : "",
                  static_cast<long long>(answer.reached), answer.reachedRaised ? " (raised)" : "",
                  static_cast<double>(answer.seekTo), answer.countStall ? 1 : 0, answer.showLoading ? 1 : 0,
                  answer.showPauseButton ? 1 : 0, answer.giveUp ? 1 : 0, answer.dropPendingSeek ? 1 : 0, answer.cover);
    log->OutputDebugLog(0, kSourceFile, __LINE__, u"CVideoPlayerWnd::WatchPlayback", kTraceLevel, kLogTag, u"%s",
                        COVStringW(UTF8, text).GetString());
  }
  ApplyWatch(answer);
}

int CVideoPlayerWnd::DecodedPictures() {
  if (!m_vlcPlayer) return -1;
  libvlc_media_t* media = libvlc_media_player_get_media(m_vlcPlayer);
  if (!media) return -1;
  libvlc_media_stats_t stats{};
  const bool counted = libvlc_media_get_stats(media, &stats) != 0;
  libvlc_media_release(media);
  return counted ? std::max(0, stats.i_decoded_video) : -1;
}

void CVideoPlayerWnd::LogWatchNote(const PlaybackWatch::Note& note) {
  const int a = static_cast<int>(note.a), b = static_cast<int>(note.b);
  switch (note.kind) {
    case PlaybackWatch::Note::kPicturesStopAfterSpeed:
      PLAYER_LOG(u"CVideoPlayerWnd::onPlayerStateChanged",
                 u"libvlc's time runs on at %d ms, but it has decoded no picture since %d ms after a speed chosen: "
                 u"loading, and a seek there.\n",
                 a, b);
      break;
    case PlaybackWatch::Note::kClockFollows:
      PLAYER_LOG(u"CVideoPlayerWnd::onPlayerStateChanged",
                 u"libvlc's time and the picture move on at %d ms, behind the clock at %d ms: the clock follows.\n", a,
                 b);
      break;
    case PlaybackWatch::Note::kStallInputWaits:
      PLAYER_LOG(u"CVideoPlayerWnd::onPlayerStateChanged",
                 u"The picture stands still at %d ms and libvlc's input waits: loading.\n", a);
      break;
    case PlaybackWatch::Note::kStallTimeBack:
      PLAYER_LOG(u"CVideoPlayerWnd::onPlayerStateChanged",
                 u"The picture stands still at %d ms and libvlc's time has gone back to %d ms: loading.\n", a, b);
      break;
    case PlaybackWatch::Note::kSeekBackToStall:
      PLAYER_LOG(u"CVideoPlayerWnd::onPlayerStateChanged",
                 u"Bytes come again after a stall of a video without sound: back to %d ms, where its picture "
                 u"stood.\n",
                 a);
      break;
    case PlaybackWatch::Note::kPlaysOnUnderLoading:
      PLAYER_LOG(u"CVideoPlayerWnd::onPlayerStateChanged",
                 u"libvlc's input and the picture move on at %d ms under the loading: playing.\n", a);
      break;
    case PlaybackWatch::Note::kClockLeap:
      PLAYER_LOG(u"CVideoPlayerWnd::onPlayerStateChanged",
                 u"The clock leapt to %d ms, libvlc's time is %d ms: the clock keeps to it.\n", a, b);
      break;
    case PlaybackWatch::Note::kStallNoPictures:
      PLAYER_LOG(u"CVideoPlayerWnd::onPlayerStateChanged",
                 u"libvlc's time runs on at %d ms, but no picture has been decoded since %d ms: loading.\n", b, a);
      break;
    case PlaybackWatch::Note::kPicturesComeAgain:
      PLAYER_LOG(u"CVideoPlayerWnd::onPlayerStateChanged", u"Pictures come again at %d ms: playing.\n", a);
      break;
    case PlaybackWatch::Note::kDryUp:
      PLAYER_LOG(u"CVideoPlayerWnd::onPlayerStateChanged",
                 u"libvlc's buffer ran dry at %d ms: the picture covered, and back to %d ms.\n", a, b);
      break;
    case PlaybackWatch::Note::kSeekPictureCovered:
      PLAYER_LOG(u"CVideoPlayerWnd::onPlayerStateChanged",
                 u"libvlc draws the place sought at %d ms before it plays there: the picture covered until it "
                 u"plays.\n",
                 a);
      break;
    case PlaybackWatch::Note::kSeekNoPictures:
      PLAYER_LOG(u"CVideoPlayerWnd::onPlayerStateChanged",
                 u"libvlc plays the place sought at %d ms but has decoded no picture since the seek: loading.\n", a);
      break;
    case PlaybackWatch::Note::kGiveUp:
      PLAYER_LOG(u"CVideoPlayerWnd::onPlayerStateChanged",
                 u"No headway beyond %d ms for %d ms of loading: giving up.\n", a, b);
      break;
  }
}

void CVideoPlayerWnd::ApplyWatch(const PlaybackWatch::Answer& answer) {
  for (const PlaybackWatch::Note& note : answer.notes) LogWatchNote(note);
  m_handledState = answer.handled;
  if (answer.clock >= 0) {
    if (!answer.clockRaised) m_currentTime = answer.clock;
    else if (answer.clock > m_currentTime) m_currentTime = answer.clock;
  }
  if (answer.reached >= 0) {
    if (!answer.reachedRaised) {
      m_reachedTime = answer.reached;
    } else {
      int64_t reached = m_reachedTime;
      while (answer.reached > reached && !m_reachedTime.compare_exchange_weak(reached, answer.reached)) {
      }
    }
  }
  if (answer.dropPendingSeek) m_pendingSeek = -1;
  if (answer.cover >= 0 && m_renderHwnd) {
    if (!m_dryUpCover && answer.cover == 1) m_dryUpCover = X11Native::MakeCover(m_renderHwnd);
    if (m_dryUpCover) X11Native::ShowCover(m_dryUpCover, answer.cover == 1);
  }
  if (answer.countStall) CountStall();
  if (answer.showLoading) ShowLoading();
  if (answer.showPauseButton) ShowPauseButton();
  if (answer.seekTo >= 0.0f) AskSeek(answer.seekTo);
  if (answer.giveUp) GiveUpStream();
}

void CVideoPlayerWnd::ShowEnd() {
  m_handledState = kVlcEnded;
  m_watch.StreamOver();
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
  m_recordedState = kVlcEnded;
  ShowEnd();
  // The state poll goes on: the controls act on the handled state.
  OVTimer::EraseTimerCallback(&m_timerSink, kTimerStatePoll);
  OVTimer::SetInterval(500, &m_timerSink, kTimerStatePoll);
}

bool CVideoPlayerWnd::RecordSeekBuffering() {
  int seen = m_recordedState;
  while (PlaybackWatch::SeekRecordsBuffering(seen)) {
    if (m_recordedState.compare_exchange_weak(seen, kVlcBuffering)) return true;
  }
  return false;
}

bool CVideoPlayerWnd::EarlyEndMadeHeadway() {
  const int64_t reached = std::max<int64_t>(m_reachedTime, m_currentTime);
  PLAYER_LOG(u"CVideoPlayerWnd::onPlayerStateChanged", u"Early end at %d ms, the furthest before %d ms.\n",
             static_cast<int>(reached), static_cast<int>(m_watch.HeadwayMark()));
  return m_watch.EarlyEndMadeHeadway(reached);
}

void CVideoPlayerWnd::SeekStartsRun() {
  // What was played before a seek says nothing of where the stream breaks
  // after it (nor of the end: a seek back from near the end is no end).
  m_reachedTime = static_cast<int64_t>(m_currentTime);
  m_watch.StartRunAt(m_currentTime);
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
      WatchPlayback();
      if (!m_vlcPlayer) break;
      if (m_recordedState != m_handledState) onPlayerStateChanged();
      // A length libvlc reported after its playing (a resume that found none
      // by then) is read once it is there, so that the clock and the bar
      // follow the video.
      if (m_handledState == kVlcPlaying && m_duration <= 0) SetDurationText();
      if (m_handledState == kVlcPlaying && m_duration != 0 && m_pendingSeek == -1) UpdateProgress(m_currentTime);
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
  children.erase(std::remove(children.begin(), children.end(), m_dryUpCover), children.end());
  for (HWND child : children) {
    X11Native::PassPointerThrough(child);
    for (HWND inner : X11Native::ChildWindows(child)) X11Native::PassPointerThrough(inner);
  }
  if (!children.empty()) m_renderChildrenFound = true;

}

// --- pause, play, close ---

bool CVideoPlayerWnd::StillOpening() {
  if (m_handledState == kVlcOpening) return true;
  // A player started a moment ago (a new play, a restart, a retry) whose
  // first report the window has not handled yet: with ❚❚ shown, that is
  // its opening too (❚❚ and space abandon it).
  if (m_handledState == kVlcNothingSpecial && m_vlcPlayer && !IsElementHidden(u"PauseBtn")) return true;
  // libvlc reports buffering (0 %) right after the opening, before the
  // source has answered; it reports the length as soon as it has opened the
  // stream. A player buffering without a length is still opening: asked to
  // pause, libvlc would only queue the pause behind the opening, and the
  // window would show the spinner and ❚❚ meanwhile.
  return m_handledState == kVlcBuffering && m_vlcPlayer && m_reportedLength <= 0 &&
         libvlc_media_player_get_length(m_vlcPlayer) <= 0;
}

void CVideoPlayerWnd::Pause() {
  switch (StillOpening() ? kVlcOpening : static_cast<int>(m_handledState)) {
    case kVlcOpening:
      // The opening is abandoned: the window is idle, and the play button
      // (or space) plays the request again from the start.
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
    case kVlcBuffering:
      // Buffering: libvlc pauses once its input has the data it waits for
      // (a source that stopped sending: never). The window takes the pause
      // now, at the place shown; libvlc's report of it changes nothing.
      if (!m_vlcPlayer) break;
      libvlc_media_player_set_pause(m_vlcPlayer, 1);
      m_pauseTakenWhileBuffering = true;
      m_recordedState = kVlcPaused;
      m_handledState = kVlcPaused;
      StopLoading();
      ShowPlayButton();
      break;
    case kVlcPlaying:
      if (m_vlcPlayer) libvlc_media_player_set_pause(m_vlcPlayer, 1);
      break;
    default:
      break;
  }
}

void CVideoPlayerWnd::OnPlayClicked() {
  switch (m_handledState) {
    case kVlcNothingSpecial:
      // Until a play request comes there is nothing to play.
      if (m_requested) Play(m_request);
      break;
    case kVlcPaused: {
      if (!m_vlcPlayer) break;
      PlayOn();
      // A pause the window took while libvlc buffered may still wait in
      // libvlc with its data: the window buffers (the spinner, ❚❚) until
      // libvlc reports it plays, unless that report came already.
      int paused = kVlcPaused;
      const bool taken = m_pauseTakenWhileBuffering;
      m_pauseTakenWhileBuffering = false;
      if (taken && m_recordedState.compare_exchange_strong(paused, kVlcBuffering)) {
        m_handledState = kVlcBuffering;
        ShowLoading();
        ShowPauseButton();
      }
      // Paused in its opening, before its first picture (libvlc had
      // reported it plays, and its length; its video output, if made, had
      // drawn nothing but black): the loading shows until the picture
      // comes, however soon libvlc reports it plays.
      if (AwaitsFirstPicture()) {
        m_awaitingFirstPicture = true;
        paused = kVlcPaused;
        m_recordedState.compare_exchange_strong(paused, kVlcBuffering);
        m_handledState = kVlcBuffering;
        ShowLoading();
        ShowPauseButton();
      }
      break;
    }
    case kVlcStopped:
    case kVlcEnded:
      if (m_vlcPlayer) Restart();
      break;
    case kVlcError:
      ReleasePlayer();
      InitPlayerKernal();
      // From the start, with every restart of a broken stream to come, and
      // no resume point left to wait for.
      m_playStartPosition = 0;
      m_watch.Retry();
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
  m_recordedState = kVlcNothingSpecial;
  m_handledState = kVlcNothingSpecial;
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
  const int state = m_vlcPlayer ? static_cast<int>(libvlc_media_player_get_state(m_vlcPlayer)) : kVlcNothingSpecial;
  if (state < kVlcOpening || state > kVlcPaused) return;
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
  // The picture where the video stands as the user seeks, its middle left
  // out, and libvlc's count of decoded pictures (written at the debug
  // level, as the looks are).
  const uint64_t picture = X11Native::PictureDigest(m_renderHwnd, true);
  const int decoded = DecodedPictures();
  if (CLog* log = Logger(); log && log->IsWritable(kTraceLevel)) {
    char text[96];
    std::snprintf(text, sizeof text, "The user seeks to %d of 1000, outer %llx, decoded %d\n", position,
                  static_cast<unsigned long long>(picture), decoded);
    log->OutputDebugLog(0, kSourceFile, __LINE__, u"CVideoPlayerWnd::SeekWithoutStream", kTraceLevel, kLogTag, u"%s",
                        COVStringW(UTF8, text).GetString());
  }
  m_watch.UserSeeks(picture, decoded);
  // An end or an error libvlc has reported counts from now on, not at the
  // next tick.
  // So does a pause (❚❚ a moment before): the seek is then one while paused.
  const int recorded = m_recordedState;
  if ((recorded == kVlcPaused || recorded == kVlcEnded || recorded == kVlcError) && recorded != m_handledState &&
      m_vlcPlayer)
    onPlayerStateChanged();
  switch (m_handledState) {
    case kVlcOpening:
      return false;  // opening: libvlc seeks in the stream it opens
    case kVlcBuffering:
    case kVlcPlaying:
    case kVlcPaused:
      // A step forward past the end is the end (libvlc, asked to seek
      // there, may stop without saying so).
      if (forward && position >= 1000 && m_duration > 0) {
        EndByStep();
        return true;
      }
      if (m_handledState == kVlcPaused) {
        // Paused: the place moves, and the video stays paused there.
        SeekWhilePaused(position);
        return true;
      }
      return false;  // a stream plays: libvlc seeks in it
    case kVlcStopped:
    case kVlcEnded:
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
  // player seeks there when it plays on (PlayOn). Two seeks of a paused
  // player put libvlc's clock off by the time the pause lasts, and the next
  // seek after the play would have every picture dropped as too late.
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
  // (the watch's look at a window that changed from nothing to black).
  if (libvlc_media_player_get_time(m_vlcPlayer) > m_watch.RunStart() + PlaybackWatch::kHeadwayMarginMs) return false;
  // A video output is made for the first picture decoded; it may have drawn
  // nothing yet (black) when the pause came.
  return !m_playerHasVout || X11Native::PictureBlack(m_renderHwnd);
}

bool CVideoPlayerWnd::FirstPictureShown() {
  if (!m_vlcPlayer) return false;
  // A video played this far has shown pictures, whatever they look like
  // (a black start).
  if (libvlc_media_player_get_time(m_vlcPlayer) > m_watch.RunStart() + kFirstPictureHeadwayMs) return true;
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
  int playing = kVlcPlaying;
  m_recordedState.compare_exchange_strong(playing, kVlcBuffering);
  m_handledState = kVlcBuffering;
  ShowLoading();
  ShowPauseButton();
  return true;
}

void CVideoPlayerWnd::PlayAtFirstPicture() {
  if (!m_awaitingFirstPicture || m_handledState != kVlcBuffering || m_recordedState != kVlcBuffering || !m_vlcPlayer)
    return;
  if (libvlc_media_player_get_state(m_vlcPlayer) != libvlc_Playing || !FirstPictureShown()) return;
  m_awaitingFirstPicture = false;
  int loading = kVlcBuffering;
  m_recordedState.compare_exchange_strong(loading, kVlcPlaying);
}

void CVideoPlayerWnd::SeekPlayingStream(float position) {
  // Buffering reports count again from the first 0 % after this seek: the
  // gate closes before libvlc is asked to seek, so that its first report
  // cannot slip in before it. The seek's buffering counts, whatever the
  // opening of a resume had come to: its end is the seek's end (the bar
  // and the clock follow the video again).
  m_bufferingBegan = false;
  m_bufferingCompleted = true;
  RecordSeekBuffering();
  AskSeek(position);
  m_currentTime = static_cast<int64_t>(static_cast<float>(m_duration) * position);
  SeekStartsRun();
  // A seek in a loading without headway is no headway: what plays on from
  // the new place is (the bytes of the seek may be on their way).
  m_watch.SeekInStall(SteadyMs(), m_currentTime);
}

void CVideoPlayerWnd::AskSeek(float position) {
  if (m_vlcPlayer) libvlc_media_player_set_position(m_vlcPlayer, position);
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
  if (!m_vlcPlayer || m_handledState != kVlcPlaying || m_pendingSeek >= 0 || m_awaitingFirstPicture) return false;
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
  // place it will play: a step from it would play from near the start, or
  // reach the end at once).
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
      m_watch.SpeedChosen();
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
      if (StillOpening() || (m_vlcPlayer && (m_handledState == kVlcBuffering || m_handledState == kVlcPlaying))) Pause();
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

// The window's names of libvlc's states are libvlc's numbers.
static_assert(kVlcNothingSpecial == static_cast<int>(libvlc_NothingSpecial) &&
                  kVlcOpening == static_cast<int>(libvlc_Opening) &&
                  kVlcBuffering == static_cast<int>(libvlc_Buffering) &&
                  kVlcPlaying == static_cast<int>(libvlc_Playing) && kVlcPaused == static_cast<int>(libvlc_Paused) &&
                  kVlcStopped == static_cast<int>(libvlc_Stopped) && kVlcEnded == static_cast<int>(libvlc_Ended) &&
                  kVlcError == static_cast<int>(libvlc_Error),
              "VlcState follows libvlc_state_t");
