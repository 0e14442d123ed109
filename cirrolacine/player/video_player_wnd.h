// CVideoPlayerWnd: the player's only view, the window in which one cloud
// video plays.
//
// Three windows from the layout file "VideoPlayerWnd.xml": the main window,
// the render window (a child surface libvlc draws into, by its X11 window)
// and the control window (a child surface over it, shaped to its shown
// panels, so the video shows around them). Every element is looked up in the
// control window.
//
// Playback goes through libvlc, fed with a local URL of the player's relay
// (flowpipe::proxy_server) so that the relay can add the cookie the cloud
// host wants. libvlc's callbacks run on its own threads and only store single
// values (atomics); a 500 ms timer on the UI thread compares the state
// recorded there with the state it handled last and updates the window. The
// UI thread never waits on libvlc: a player that is let go is stopped and
// freed on a thread of its own (PlayerReaper).
//
// Positions are thousandths of the duration, times milliseconds, and states
// libvlc's state numbers 0 to 7.
//
// Thread: the UI thread, except OnVlcEventCallBack and OnVlcLogCallback.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "czlogin/base/gantry_event_helper.h"
#include "czlogin/base/gantry_view.h"
#include "duct/VideoPlayClient.h"
#include "gantry/gantry_window.h"
#include "key_volume.h"
#include "log_text.h"
#include "mainstay/OVTimer.h"
#include "proxy_server.h"

struct libvlc_instance_t;
struct libvlc_media_t;
struct libvlc_media_player_t;
struct libvlc_event_manager_t;
struct libvlc_event_t;
struct vlc_log_t;

class PlayerReaper;

class CVideoPlayerWnd : public Cirrola::CGantryView {
 public:
  // The view name the player's view factory answers to.
  static const char16_t kViewName[];

  // Timers of the window.
  enum TimerId : UINT {
    kTimerStatePoll = 1000,    // 500 ms: state and progress
    kTimerLoadingFrame = 1001, // 50 ms: the next loading frame
    kTimerRenderChildren = 1002,  // 100 ms: libvlc's windows inside the render window
    kTimerIdleCursor = 1003,   // 1000 ms, full screen: hides the pointer when idle
    kTimerClicks = 1004,       // the double-click time: ends a click sequence
    kTimerLoadingSeconds = 1005,  // 1000 ms: seconds of loading, membership tips
    kTimerVolumeTip = 1006,    // once, 1000 ms: hides the volume tip
    kTimerSeekPanel = 1007,    // once, 1000 ms: the bottom panel after a key seek
    kTimerResumeWatch = 1008,  // 20 ms, until the window knows where a resume starts
  };

  // An end reported this close to the length is the end; a stored position
  // this close to it counts as the end too (the video plays from the start).
  static constexpr int64_t kEndMarginMs = 5000;
  // A broken stream (an end well before the length) is restarted where it
  // stood; after this many restarts in a row that get no further than where
  // they started, the window shows the network error instead.
  static constexpr int kMaxFruitlessRestarts = 3;
  // Headway is media time libvlc played beyond the furthest the restarts in
  // a row reached before (or beyond where the player started), by more than
  // this.
  static constexpr int64_t kHeadwayMarginMs = 1000;
  // libvlc's input time this close to the clock: it plays where the window
  // shows.
  static constexpr int64_t kStreamAtClockMs = 1500;
  // The loading that waits for a first picture (▶ on a player paused in its
  // opening) ends once the player has played this far, whatever its
  // picture shows.
  static constexpr int64_t kFirstPictureHeadwayMs = 3000;
  // A source that stops sending in the middle: libvlc's input waits for
  // bytes (its time stands still, and it reports no buffering) while the
  // picture plays on from its cache. The clock follows the picture; once the
  // picture has stood still this long the window shows the loading; and
  // once the loading has lasted this long since the input stood still,
  // without headway, restarts included, the window gives up (the relay's
  // read time-out is 30 s).
  static constexpr int64_t kInputStillMs = 1000;
  static constexpr int64_t kPictureStillMs = 1200;
  // libvlc's time this far behind the clock, with no seek, is watched as an
  // input that waits (a time gone back; smaller lags are a keyframe's).
  static constexpr int64_t kInputBehindMs = 1000;
  // Looks of the state poll in a row at which such a time and the picture
  // moved on: libvlc plays there, and the clock follows its time. Two
  // seconds: after a speed change libvlc can still show a second of the
  // pictures it had queued before it holds the picture for its time gone
  // back (a busy machine draws them late).
  static constexpr int kFollowLooks = 4;
  static constexpr int kPlaysOnLooks = 4;  // looks of the state poll (500 ms apart) that end a loading libvlc plays under
  // Looks of the state poll at which pictures came, after a speed chosen,
  // within which the window watches that they keep coming while libvlc's
  // time runs (PicturesStopAfterSpeed).
  static constexpr int kSpeedWatchLooks = 20;
  static constexpr int64_t kStallGiveUpMs = 40000;
  // The least time from a seek in such a loading to the give-up.
  static constexpr int64_t kSeekInStallGraceMs = 10000;
  // How often the window looks whether libvlc's thread has placed a resume.
  static constexpr int kResumeWatchMs = 20;
  // What came of a resume placed on libvlc's thread (m_resumeStart), when
  // it is no start time: nothing yet, or a kept place at the end.
  static constexpr int64_t kResumeUndecided = -1;
  static constexpr int64_t kResumeAtEnd = -2;

  // A double click is two clicks within this time.
  static constexpr int kDoubleClickMs = 500;

  explicit CVideoPlayerWnd(const COVStringW& viewName);
  ~CVideoPlayerWnd() override;

  // CGantryView.
  int Show(int showCommand) override;
  HRESULT GetRootElement(IGantryElement** root) override;
  HRESULT Create(IOVData* data) override;
  void Release() override { CloseInternal(); }

  // Playback.
  void Play(const VideoPlayRequest& request);
  void PlayFromPosition(const VideoPlayRequest& request, int position);
  void Restart();
  void Pause();
  void OnPlayClicked();

  // What the play task reads: the request played last (a default one before
  // the first play) and the seek bar's position (0 to 1000; 0 without one).
  const VideoPlayRequest& CurrentRequest() const { return m_request; }
  int SeekBarPosition();
  // Whether the window still has its elements (false once closed).
  bool HasElements() const { return static_cast<bool>(m_root); }

  // Controls.
  void SwitchDefinition(int definition);
  void SelectSpeedPanel(int speedId);
  void SwitchVideSpeed(int speedId);
  // The speed id's panel shown as the chosen one (the menu stays as it is).
  void MarkSpeedPanel(int speedId);
  // A play request of another video goes back to the normal speed.
  void SpeedForRequest(const VideoPlayRequest& request);
  void StepVolume(bool up);
  void StepSeek(bool forward);
  void EnterFullScreen();
  void ExitFullScreen();
  void UpdateVipTips();
  void CountStall();
  void ResetClicks();

  // The user closes the player.
  void OnClose();

  // For tests of the window without a display: the libvlc options of every
  // instance made from now on (the test-only setting's, by default).
  void SetInstanceOptions(std::vector<std::string> options) { m_instanceOptions = std::move(options); }

 private:
  struct SpeedEntry {
    float rate;
    const char16_t* panel;
  };

  // Playback steps. SetUpPlay: the request's part of a play, up to the new
  // libvlc instance (the player is made by PreparePlayer).
  void SetUpPlay(const VideoPlayRequest& request);
  // What every new play request starts with (not a restart of the same).
  void StartNewRequest();
  // A play from a position: stored, a position kept for the file (one in
  // the last seconds plays from the start); else a restart of the current
  // video. With the length unknown the player starts at once and seeks as
  // soon as the playing media knows its length (PlaceResume).
  void ResumeAt(const VideoPlayRequest& request, int position, bool stored);
  // Starts the player at position, the length known (> 0).
  void StartAt(int position, int64_t length);
  // libvlc's thread (or the UI thread, when no length came before the
  // playing): the resume waiting for the length seeks there, or plays from
  // the start (a kept place at the end); the result goes to m_resumeStart.
  void PlaceResume(libvlc_media_player_t* player, int position, bool stored, int64_t length);
  // UI thread: shows where the resume started, once libvlc's thread has
  // placed it.
  void ShowResumeStart();
  // UI thread, the video playing and no length came: the resume seeks now.
  void ResumeWithoutLength();
  void ShowProgressAt(int64_t time, int64_t length);
  // Counts an early end; false once the restarts have stopped getting
  // further.
  bool EarlyEndMadeHeadway();
  // The stream cannot be had: the network error, the play button (which
  // tries it again).
  void GiveUpStream();
  // The state poll's look at the picture and libvlc's input: the clock while
  // libvlc plays from its cache, the stall, the stall's end, the give-up.
  void WatchStall();
  // One look at libvlc's time (input): true once it has been behind the
  // clock (by more than kInputBehindMs) and moved on with the picture
  // (pictureMoved: since the look before) at kFollowLooks looks in a row.
  bool FollowsTimeBehind(int64_t input, bool pictureMoved);
  // One look after a speed chosen while libvlc's time runs on (input):
  // true when libvlc has decoded no picture for kPictureStillMs while its
  // time ran, and the render window's picture stood as long. libvlc's video
  // decoder can stop for good there (it finds no free picture), its time
  // and sound running on under a picture that stands.
  bool PicturesStopAfterSpeed(int64_t now, int64_t input);
  // Bytes came again after a stall of a video without sound: libvlc's clock
  // ran on through the stall (nothing held it), so its video output would
  // drop every picture until the stream caught up with it, seconds of video
  // skipped under the loading. The player seeks back to where the picture
  // stood; true when it did.
  bool SeekBackToStall();
  // A seek in a playing stream: the played time counts from its place.
  void SeekStartsRun();
  // A seek libvlc is not asked to make in a playing stream (after the end,
  // a stop, an error; while paused; a step forward past the end): true when
  // it is handled here. moved: the place differs from the bar's; forward: a
  // seek towards the end.
  bool SeekWithoutStream(int position, bool moved, bool forward);
  // Paused: the place moves (the bar, the clock); the player seeks there
  // when it plays on.
  void SeekWhilePaused(int position);
  // ▶ (or space) on a paused player: it plays on, from the place taken
  // while paused, when there is one.
  void PlayOn();
  // Whether libvlc plays where the window shows (a step may be taken from
  // its position): no resume or seek waits to be applied.
  bool StreamAtShownPlace();
  // Whether the player has shown no picture yet while its video has one to
  // show (a player paused in its opening, before its first picture).
  bool AwaitsFirstPicture();
  // libvlc reports the playing while the loading waits for the first
  // picture: true while it still does (the window keeps buffering).
  bool WaitForFirstPicture();
  // The state poll: the first picture waited for has come, and libvlc
  // plays: the window records the playing.
  void PlayAtFirstPicture();
  bool FirstPictureShown();
  // A seek of the playing stream to a fraction of its length (the bar, a
  // step, a place taken while paused), counted as the user's.
  void SeekPlayingStream(float position);
  // The end: the replay frame, the play button, the time at the length; the
  // player is stopped. EndByStep: the same for a step past the end, with the
  // player's later reports ignored.
  void ShowEnd();
  void EndByStep();
  // Records buffering for a seek, unless an end or an error waits to be
  // handled; false then.
  bool RecordSeekBuffering();
  // Opening: libvlc's opening, or its buffering before the source answered,
  // or (❚❚ shown) a player whose first report is not handled yet.
  bool StillOpening();
  void InitPlayerKernal();
  // startMs: where libvlc starts the stream; registered: m_localUrl is the
  // relay's address of the URL played already.
  void PreparePlayer(int64_t startMs, bool registered);
  void DetachPlayerEvents();
  void ReleasePlayer();
  void onPlayerStateChanged();
  void UpdateProgress(int64_t t);
  void SetDurationText();
  void ApplyResumeTarget();
  void CloseInternal();

  // Displays.
  void StartLoading();
  void StopLoading();
  // The animation's timers and counters only (StopLoading also hides it).
  void StopLoadingAnimation();
  void ShowLoading();
  void ShowError(const char16_t* message);
  void ShowPlayButton();
  void ShowPauseButton();

  void OnTimer(UINT id);
  void OnRenderChildrenTick();

  // Element helpers (a missing element is skipped).
  IGantryElement* El(const char16_t* name);
  void ShowElement(const char16_t* name, bool show);
  bool IsElementHidden(const char16_t* name);
  void SetElementText(const char16_t* name, const COVStringW& text);
  void SetElementImage(const char16_t* name, const COVStringW& path);
  void SetElementState(const char16_t* name, const char16_t* state);
  CComPtr<IGantrySlider> Slider(const char16_t* name);
  void SetSeekBar(int position);
  void HidePopups();
  // Hides the panels and popups while a video is open (libvlc states 1 to 4).
  void HidePanelsWhileOpen();
  // Sets the seek bar to 0 and back, so that it is drawn anew.
  void RedrawSeekBar();
  void ShowVolumeOf(int volume);
  void LookUpElements();
  void Subscribe();
  void InstallMessageListeners();
  void RemoveMessageListeners();
  RECT WindowRect(IGantryElement* window);
  void SetWindowRect(IGantryElement* window, const RECT& rect);
  void OpenMembershipPage(const char* aid);
  void SetPointerHidden(bool hidden);

  // Element events.
  void OnCloseRequest(IOVData* data);
  void OnCloseClicked(IOVData*) { OnClose(); }
  void OnPlayBtnClicked(IOVData*) { OnPlayClicked(); }
  void OnPauseBtnClicked(IOVData*) { Pause(); }
  void OnPlayBackClicked(IOVData*);
  void OnSeekPreview(IOVData* data);
  void OnSoundSlider(IOVData* data);
  void OnSoundToggle(IOVData*);
  void OnFullScreenClicked(IOVData*) { EnterFullScreen(); }
  void OnExitFullClicked(IOVData*) { ExitFullScreen(); }
  void OnDefinitionToggle(IOVData*);
  void OnOriginalVideo(IOVData*);
  void OnHighDefVideo(IOVData*);
  void OnSpeedToggle(IOVData*);
  void OnSpeedChosen(UINT eventId, IGantryElement* element, IOVData* data);
  void OnSpeedOpenVip(IOVData*);
  void OnVipTipsLink(IOVData*);
  void OnVipClose(IOVData*);
  void OnHoverPopup(UINT eventId, IGantryElement* element, IOVData* data);

  // Window messages.
  HRESULT OnMainMessage(IGantryElement* element, GantryMessage* message, BOOL* handled);
  HRESULT OnControlMessage(IGantryElement* element, GantryMessage* message, BOOL* handled);
  void OnMessage_VideoWndMouseMove(const GantryMessage& m);
  void OnMessage_VideoWndLButtonDown(const GantryMessage& m);
  void OnMessage_VideoWndLButtonUp(const GantryMessage& m);
  void OnMessage_VideoWndDrag(const GantryMessage& m);
  void OnMessage_KeyDown(const GantryMessage& m);
  // Whether a key goes to a control the keyboard focus is on (a control of
  // the control window that Tab reached), not to the player's windows.
  bool KeyOnControl(const GantryMessage& m);
  // The keyboard focus to the named control (when it is shown).
  void FocusControl(const char16_t* name);
  bool HasKeyboardFocus(const char16_t* name);
  bool HasKeyboardFocus(IGantryElement* element);
  // Esc in an open menu: the menu closes and its button has the focus.
  bool CloseMenuByKey();
  void OnSeekRelease();
  POINT ScreenPoint(IGantryElement* element, const GantryMessage& m);
  // The message with its point on the screen.
  GantryMessage OnScreen(IGantryElement* element, const GantryMessage& m);

  // libvlc's threads.
  static void OnVlcEventCallBack(const libvlc_event_t* event, void* data);
  static void OnVlcLogCallback(void* data, int level, const vlc_log_t* context, const char* format, va_list args);
  static void WriteVlcLines(const std::vector<LogText::RepeatFilter::Line>& lines);

  // Windows and elements.
  CComPtr<IGantryElement> m_root;     // main window
  CComPtr<IGantryElement> m_render;   // render window
  CComPtr<IGantryElement> m_control;  // control window
  HWND m_mainHwnd = nullptr;
  HWND m_renderHwnd = nullptr;
  HWND m_controlHwnd = nullptr;
  std::map<std::u16string, CComPtr<IGantryElement>> m_elements;
  std::unique_ptr<Cirrola::CGantryEventListenerHelper<CVideoPlayerWnd>> m_events;
  Cirrola::CGantryMessageListener<CVideoPlayerWnd>* m_mainListener = nullptr;
  Cirrola::CGantryMessageListener<CVideoPlayerWnd>* m_renderListener = nullptr;
  Cirrola::CGantryMessageListener<CVideoPlayerWnd>* m_controlListener = nullptr;
  COVTimerCallback<CVideoPlayerWnd> m_timerSink;

  // The relay and what was played through it.
  flowpipe::proxy_server m_relay;
  std::string m_localUrl;
  COVStringW m_playUrl;
  COVStringW m_playCookie;
  VideoPlayRequest m_request;

  // libvlc.
  libvlc_instance_t* m_vlcInstance = nullptr;
  libvlc_media_player_t* m_vlcPlayer = nullptr;
  libvlc_event_manager_t* m_vlcEvents = nullptr;
  bool m_logCallbackSet = false;
  std::vector<std::string> m_instanceOptions;
  std::unique_ptr<PlayerReaper> m_reaper;
  // libvlc's repeated messages (its threads and the UI thread).
  LogText::RepeatFilter m_vlcRepeats;
  // A resume whose length is not known when its player starts: the
  // position libvlc's thread seeks to as soon as the playing media knows its
  // length (-1: none waits), whether it is a kept place, and what came of it
  // (the start in ms, or kResumeUndecided, kResumeAtEnd).
  std::atomic<int> m_seekOnLength{-1};
  std::atomic<bool> m_seekOnLengthStored{false};
  std::atomic<int64_t> m_resumeStart{kResumeUndecided};

  // Shared with libvlc's threads.
  std::atomic<int> m_recordedState{0};
  std::atomic<int64_t> m_currentTime{0};
  // The furthest media time the player reported, whatever the window has
  // handled (the early-end rule's headway).
  std::atomic<int64_t> m_reachedTime{0};
  // The length the player reported (0: none yet).
  std::atomic<int64_t> m_reportedLength{0};
  std::atomic<int> m_pendingSeek{-1};
  // The player has a video output (it may have drawn into the render window).
  std::atomic<bool> m_playerHasVout{false};
  std::atomic<int> m_bufferPercent{0};
  std::atomic<bool> m_bufferingBegan{true};
  std::atomic<bool> m_bufferingCompleted{true};
  // The UI thread's copy of the state handled last; libvlc's thread reads it.
  std::atomic<int> m_handledState{0};

  // UI thread.
  int64_t m_duration = 0;
  bool m_resumeReached = true;
  int64_t m_resumeTarget = 0;
  int m_resumePosition = -1;  // the position a resume waits for the length to apply
  int m_resumeShownAt = -1;   // the position of a resume whose start is not shown yet
  int m_seekOnPlay = -1;      // the place taken while paused (thousandths; -1: none)
  int64_t m_knownLength = 0;  // the length known before the player reported it (0: none)
  int m_playStartPosition = 0;  // where the player started (thousandths)
  int m_fruitlessRestarts = 0;  // early ends in a row that got no further
  int64_t m_playerStartMs = 0;  // where the current player started (ms)
  int64_t m_headwayMark = -1;   // the furthest the early ends in a row reached (ms; -1: none yet)
  bool m_loading = false;
  int m_loadingFrame = 0;
  int m_loadingTicks = 0;
  int m_definition = 0;
  bool m_renderChildrenFound = false;
  bool m_playBackPressHandled = false;
  bool m_requested = false;     // a play request came
  bool m_pauseTakenWhileBuffering = false;  // ❚❚ while libvlc buffered: shown before libvlc pauses
  // ▶ on a player paused before its first picture: the window shows the
  // loading until the picture comes (libvlc reports playing at once, and
  // no buffering, while its input still waits for the source).
  bool m_awaitingFirstPicture = false;
  bool m_renderWindowGiven = false;  // a player was given the render window to draw into
  bool m_clearPicture = false;  // the render window shows no picture of the video before
  bool m_paintBlackWhenStopped = false;  // ... each time a player let go has stopped
  uint64_t m_blackPaintedAtFreed = 0;  // the reaper's count of freed players at the last black paint
  // A black window over the picture while m_paintBlackWhenStopped: a player
  // let go draws on during its stop (the last picture again and again), and
  // one stop can take seconds. Made on first use.
  HWND m_pictureCover = nullptr;

  // The stall of a source that stops sending (WatchStall). Times in ms of
  // the steady clock.
  uint64_t m_pictureDigest = 0;      // what the render window showed at the last look (0: nothing known)
  int64_t m_inputTimeSeen = -2;      // libvlc's input time at the last look
  int64_t m_inputStillSince = 0;     // when it last changed
  int64_t m_pictureMovedAt = 0;      // when the picture last changed
  bool m_windowStall = false;        // the window shows the loading for a stall libvlc does not report
  bool m_timeBehind = false;         // that loading is for libvlc's time gone back behind the clock
  int m_behindLooks = 0;             // looks in a row at which such a time and the picture moved on
  int64_t m_behindInputSeen = -1;    // libvlc's time behind the clock at the last look (-1: none)
  int64_t m_behindLookAt = -1;       // the last look that found that time behind the clock (-1: none)
  bool m_timeWentBack = false;       // libvlc's time went back behind the clock and has not come back to it
  int64_t m_stallPlace = -1;         // where the picture stood when libvlc's input began to wait (-1: none)
  uint64_t m_loadingPicture = 0;     // that loading's picture at the last look, its middle left out
  int64_t m_stallSince = -1;         // the loading without headway began (-1: none)
  int64_t m_stallMark = 0;           // the media time shown then
  // A loading libvlc does not end (WatchStall): the looks in a row at which
  // its input time and the picture moved on, and what the last look saw.
  int m_playsOnLooks = 0;
  int64_t m_loadingInputSeen = -1;
  uint64_t m_loadingDigest = 0;
  // The pictures after a speed chosen (PicturesStopAfterSpeed): looks left
  // to watch, libvlc's count of decoded pictures at the last look (-1: none
  // yet), when it last rose and libvlc's time then, the render window's picture
  // and when it last changed.
  int m_speedWatchLooks = 0;
  int m_picturesSeen = -1;
  int64_t m_picturesCameAt = 0;
  int64_t m_picturesPlace = 0;
  uint64_t m_speedDigest = 0;
  int64_t m_speedDigestAt = 0;

  // Controls.
  bool m_fullScreen = false;
  RECT m_savedRect{0, 0, 0, 0};
  RECT m_floatRect{0, 0, 0, 0};
  RECT m_pressRect{0, 0, 0, 0};
  POINT m_pressPoint{0, 0};
  LONG m_screenWidth = 0;
  LONG m_screenHeight = 0;
  int m_clickCount = 0;
  bool m_downArmed = true;
  bool m_upArmed = true;
  bool m_dragged = false;
  uint64_t m_firstClickTime = 0;
  bool m_idleTimerRunning = false;
  uint64_t m_idleTicks = 0;
  bool m_pointerHidden = false;
  bool m_soundPopupHidden = true;
  bool m_definitionMenuShown = false;
  bool m_speedMenuShown = false;
  bool m_volumeTipShown = false;
  KeyVolume m_keyVolume;
  bool m_tipsAllowed = true;
  int m_stallCount = 0;
  int m_seekCount = 0;
  std::map<int, SpeedEntry> m_speeds;
  static constexpr int kNormalSpeedId = 1;
  int m_speedId = kNormalSpeedId;  // the speed chosen (an id of m_speeds)
};
