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
// What the window decides from its looks at libvlc and the picture beyond
// the states libvlc reports (a stall libvlc does not report, a time gone
// back, pictures that stop, the give-up) is PlaybackWatch's: the state poll
// gathers a look, asks, and applies the answer.
//
// Positions are thousandths of the duration, times milliseconds, and states
// libvlc's (VlcState).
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
#include "playback_watch.h"
#include "proxy_server.h"
#include "vlc_state.h"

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
  // libvlc's input time this close to the clock: it plays where the window
  // shows.
  static constexpr int64_t kStreamAtClockMs = 1500;
  // The loading that waits for a first picture (▶ on a player paused in its
  // opening) ends once the player has played this far, whatever its
  // picture shows.
  static constexpr int64_t kFirstPictureHeadwayMs = 3000;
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
  // further (PlaybackWatch::EarlyEndMadeHeadway).
  bool EarlyEndMadeHeadway();
  // The stream cannot be had: the network error, the play button (which
  // tries it again).
  void GiveUpStream();
  // The state poll's look at the picture and libvlc's input, asked of
  // m_watch, and its answer applied: the clock while libvlc plays from its
  // cache, the stall, the stall's end, the give-up.
  void WatchPlayback();
  PlaybackWatch::Look GatherLook();
  void ApplyWatch(const PlaybackWatch::Answer& answer);
  void LogWatchNote(const PlaybackWatch::Note& note);
  // libvlc's count of decoded pictures of the media played (-1: none).
  int DecodedPictures();
  // libvlc's report that it plays again after a stall of a video without
  // sound: the player seeks back to where the picture stood
  // (PlaybackWatch::TakeStallPlace); true when it did.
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
  // What libvlc is asked for a seek of the playing stream, and its count as
  // the user's (the clock, the buffering and the headway are set already).
  void AskSeek(float position);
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
  // How many times libvlc's thread has set the play time to a place (a
  // resume's start): the watch takes no such rise for a leap of libvlc's
  // time reports.
  std::atomic<int> m_clockPlaced{0};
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
  // A black window over the picture while the watch covers it (a buffer run
  // dry: libvlc shows broken pictures until its seek back has buffered).
  // Made on first use.
  HWND m_dryUpCover = nullptr;

  // The watch of libvlc's input and the picture (WatchPlayback).
  PlaybackWatch m_watch;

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
