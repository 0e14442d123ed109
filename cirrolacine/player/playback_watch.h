// PlaybackWatch: what the player window decides from its looks at libvlc and
// at the picture, beyond the state libvlc reports.
//
// libvlc does not report every road a stream takes:
//   - a source that stops sending in the middle leaves libvlc's input
//     waiting (its time stands still, no buffering is reported) while its
//     video output plays on from its cache: the clock follows the picture,
//     and once the picture stands the window shows the loading (a stall);
//     when bytes come again libvlc plays on (a video without sound is taken
//     back to where its picture stood); a loading without headway is given
//     up after a while;
//   - libvlc's time can go back by seconds without a seek (a speed chosen
//     on a resumed video) while its picture waits for that time: the clock
//     holds, and the loading shows while the picture stands;
//   - libvlc's video decoder can stop for good after a speed chosen, its
//     time and sound running on under a picture that stands: a seek to where
//     the pictures stopped starts it anew;
//   - a loading libvlc never ends (a seek into bytes the source holds back)
//     ends once its time and the picture move on;
//   - libvlc's time can run on while its decoder makes no picture (a broken
//     stretch of the file): the window shows the loading over the picture
//     that stands, the clock at it, until pictures come again;
//   - a network a little slower than the video runs libvlc's buffer dry:
//     its late pictures are dropped with the pictures they refer to (a
//     smear of broken decoding) and it buffers anew where its time has run
//     to; the window covers the picture, and plays on from where the
//     picture stood;
//   - after a seek libvlc draws the pictures it decodes before it plays,
//     broken ones among them where the file is (a seek into a broken
//     stretch, steps on through it): once the picture under a seek's
//     loading is no longer the one where the video stood, it is covered
//     until libvlc plays;
//   - libvlc can report that it plays the place sought while its decoder
//     makes nothing (a seek back out of a broken stretch where the decoder
//     stood): the loading shows over the picture, covered, until pictures
//     come; its counts can lag the seek (an input idle since its opening
//     counts the pictures of before the seek after it), and the picture
//     alone says that nothing of the place sought was drawn: the one where
//     the video stood, or one that stands from the first look to the next;
//   - libvlc's time reports can leap ahead of the picture for a moment
//     (right after a slow opening's buffering they report the seconds the
//     opening took): the clock keeps to libvlc's time as it answers;
//   - a stream that ends early is restarted until the restarts stop getting
//     further.
//
// The window feeds one Look per tick of its state poll and tells of the
// user's actions as they come (a seek, a speed chosen, a retry); each Look
// returns the Answer the window applies. The watch calls nothing of X, libvlc
// or the GUI framework: the window gathers what it sees and does what the
// answer says.
//
// Times are milliseconds: media times libvlc's, `now` a steady clock's.
//
// Thread: the UI thread (the window's).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "vlc_state.h"

class PlaybackWatch {
 public:
  // libvlc's input time this long unchanged: the input waits for bytes.
  static constexpr int64_t kInputStillMs = 1000;
  // The picture this long unchanged: it stands (the loading shows).
  static constexpr int64_t kPictureStillMs = 1200;
  // libvlc's time this far behind the clock, with no seek, is watched as an
  // input that waits (a time gone back; smaller lags are a keyframe's).
  static constexpr int64_t kInputBehindMs = 1000;
  // Looks in a row at which a time behind the clock and the picture moved
  // on: libvlc plays there, and the clock follows its time. Two seconds:
  // after a speed change libvlc can still show a second of the pictures it
  // had queued before it holds the picture for its time gone back (a busy
  // machine draws them late).
  static constexpr int kFollowLooks = 4;
  // Looks in a row at which libvlc's time and the picture moved on that end
  // a loading libvlc plays under.
  static constexpr int kPlaysOnLooks = 4;
  // Looks at which pictures came, after a speed chosen, within which the
  // watch sees that they keep coming while libvlc's time runs.
  static constexpr int kSpeedWatchLooks = 20;
  // A loading without headway, restarts included, this long since the input
  // stood still: the stream is given up (the relay's read time-out is 30 s).
  static constexpr int64_t kStallGiveUpMs = 40000;
  // The least time from a seek in such a loading to the give-up.
  static constexpr int64_t kSeekInStallGraceMs = 10000;
  // Headway is media time libvlc played beyond a mark by more than this.
  static constexpr int64_t kHeadwayMarginMs = 1000;
  // After this many early ends in a row without headway the stream is given
  // up.
  static constexpr int kMaxFruitlessRestarts = 3;
  // The clock this far ahead of libvlc's time, having risen since the last
  // look by this much more than the time between the looks at the rate: a
  // leap of libvlc's time reports, not the picture's time.
  static constexpr int64_t kClockLeapMs = 1500;
  // A buffer run dry: the seek back goes this far before the clock (libvlc
  // dropped the late pictures of the last moments before it buffered).
  static constexpr int64_t kDryUpBackMs = 1000;

  // One look of the state poll.
  struct Look {
    int64_t now = 0;                    // the steady clock
    int64_t input = -1;                 // libvlc's time (-1: none)
    VlcState handled = kVlcNothingSpecial;   // the state the window handled last
    VlcState recorded = kVlcNothingSpecial;  // the state libvlc's events recorded
    VlcState player = kVlcNothingSpecial;    // libvlc's state as it answers now
    float rate = 1.0f;                  // libvlc's rate
    int64_t length = 0;                 // the length the window knows (0: none)
    int64_t clock = 0;                  // the play time the window keeps
    int64_t reached = 0;                // the furthest media time libvlc reported
    bool hasSound = false;              // libvlc reports a sound track
    // How many times the window has set the clock to a place from libvlc's
    // thread (a resume's start, once the length is known): a clock that
    // rose by that is no leap of libvlc's time reports.
    int placed = 0;
    // What costs a look at the screen or at libvlc's counts is taken only
    // when the watch asks for it, at most once a look each: a digest of
    // the render window's picture (0: nothing to see), the same without
    // its middle (where the loading animation turns), and libvlc's count of
    // decoded pictures (-1: not counted).
    std::function<uint64_t()> picture;
    std::function<uint64_t()> pictureWithoutMiddle;
    std::function<int()> decodedPictures;
  };

  // What the window logs of a decision (the numbers are media times).
  struct Note {
    enum Kind {
      kPicturesStopAfterSpeed,  // a: libvlc's time, b: where the pictures stopped
      kClockFollows,            // a: libvlc's time, b: the clock
      kStallInputWaits,         // a: the clock
      kStallTimeBack,           // a: the clock, b: libvlc's time
      kSeekBackToStall,         // a: where the picture stood
      kPlaysOnUnderLoading,     // a: libvlc's time
      kClockLeap,               // a: the clock, b: libvlc's time
      kStallNoPictures,         // a: where the pictures stopped, b: libvlc's time
      kPicturesComeAgain,       // a: libvlc's time
      kDryUp,                   // a: the clock, b: where the picture is taken back to
      kSeekPictureCovered,      // a: the clock
      kSeekNoPictures,          // a: libvlc's time
      kGiveUp,                  // a: the mark, b: how long the loading lasted
    };
    Kind kind;
    int64_t a = 0;
    int64_t b = 0;
  };

  // What the window does after a look, in this order.
  struct Answer {
    // The state to record in place of the look's recorded one (the same:
    // nothing to record). The window records it only while the recorded
    // state is still the look's.
    VlcState record = kVlcNothingSpecial;
    // The state the window has handled from now on.
    VlcState handled = kVlcNothingSpecial;
    // The play time to keep (-1: as it is); clockRaised: only when it is
    // above the one kept now.
    int64_t clock = -1;
    bool clockRaised = false;
    // The furthest media time played (-1: as it is); reachedRaised: only
    // when above the one kept now.
    int64_t reached = -1;
    bool reachedRaised = false;
    // A seek-bar position waiting to be applied is dropped.
    bool dropPendingSeek = false;
    // A seek of the playing stream to this fraction of its length (-1:
    // none). Its buffering, clock and headway are in this answer already;
    // the window asks libvlc for it and counts it as a seek.
    float seekTo = -1.0f;
    // The stall counts for the membership tips.
    bool countStall = false;
    // The loading shows; the pause button shows.
    bool showLoading = false;
    bool showPauseButton = false;
    // The picture area is covered (1: black over it, 0: shown again, -1: as
    // it is).
    int cover = -1;
    // The stream cannot be had: the network error with the play button.
    bool giveUp = false;
    std::vector<Note> notes;
  };

  // The state poll's look: what the window is to do.
  Answer See(const Look& look);

  // A new play request (not a restart of the same): no stall, no restarts
  // counted.
  void NewRequest();
  // ▶ after the network error: the stream is tried from the start, with
  // every restart to come.
  void Retry();
  // A new player starts at startMs: its input and picture are watched from
  // now on.
  void NewPlayer(int64_t now, int64_t startMs);
  // Where the player plays from: the start of a resume shown, a seek (the
  // played time counts from there for the early ends' headway).
  void StartRunAt(int64_t ms) {
    m_runStart = ms;
    m_lookedAt = -1;
    m_runPictureMoves = 0;
  }
  int64_t RunStart() const { return m_runStart; }
  // A seek of the playing stream made by the window, the clock moved to
  // `clock`: in a loading without headway it is no headway. The place it
  // moves to is the new mark, and the give-up comes no sooner than
  // kSeekInStallGraceMs from now.
  void SeekInStall(int64_t now, int64_t clock);
  // The user seeks: where a stall's picture stood no longer says where to
  // play on. `picture` is the picture as the seek comes, its middle left out
  // (0: nothing to see); the first of the seeks made before the window plays
  // on (two looks in a row) keeps it, as the picture where the video stood.
  // `decoded` is libvlc's count of decoded pictures then (-1: not counted).
  void UserSeeks(uint64_t picture = 0, int decoded = -1) {
    m_stallPlace = -1;
    m_lookedAt = -1;
    if (!m_seekLoads) {
      m_seekLoads = true;
      m_seekPicture = picture;
    }
    m_seekPlayedLooks = 0;
    m_lastSeekPicture = picture;
    m_lastSeekDecoded = decoded;
    m_seekLookedOnce = false;
  }
  // A speed chosen from the menu: the pictures are watched for
  // kSpeedWatchLooks looks at which they came.
  void SpeedChosen();
  // The end shown, or the stream given up: no loading goes on.
  void StreamOver();
  // libvlc reports that it plays again after a stall of a video without
  // sound: libvlc's clock ran on through the stall (nothing held it), so its
  // video output would drop every picture until the stream caught up with
  // it. Returns where the picture stood, to seek back to, or -1 (no stall
  // kept, no length, or a sound track: libvlc's clock waits for the sound,
  // which waits for the bytes, and it plays on at its place by itself). The
  // place is used once.
  int64_t TakeStallPlace(int64_t length, bool hasSound);
  bool KeepsStallPlace() const { return m_stallPlace >= 0; }
  // An early end of the stream, libvlc having played up to `reached`:
  // false once the restarts have stopped getting further (headway: beyond
  // what the early ends in a row reached before, the first beyond where its
  // player started, by more than kHeadwayMarginMs).
  bool EarlyEndMadeHeadway(int64_t reached);
  // The mark an early end is measured against, and the early ends in a row
  // without headway (for the log).
  int64_t HeadwayMark() const;
  int FruitlessRestarts() const { return m_fruitlessRestarts; }
  // Whether the picture's count is looked at (the speed watch runs).
  bool WatchesPictures() const { return m_speedWatchLooks > 0; }

  // A seek records buffering unless an end or an error libvlc reported
  // waits to be handled (a seek recorded over it would leave the window
  // buffering on a player that has stopped).
  static bool SeekRecordsBuffering(int recorded) { return recorded != kVlcEnded && recorded != kVlcError; }

 private:
  struct Turn;

  void Decide(Turn& turn);
  bool FollowsTimeBehind(Turn& turn, bool pictureMoved);
  bool ClockLeapt(Turn& turn);
  bool RanDry(Turn& turn);
  void CoverSeeksPicture(Turn& turn);
  bool SeekDecodesNothing(Turn& turn);
  bool PicturesStand(Turn& turn);
  void EndsPictureStall(Turn& turn);
  bool PicturesStopAfterSpeed(Turn& turn);
  bool SeekBackToStall(Turn& turn);
  void Seek(Turn& turn, float position);
  void GiveUp(Turn& turn);

  // The input and the picture.
  uint64_t m_pictureDigest = 0;   // the picture at the last look (0: nothing known)
  int64_t m_inputTimeSeen = -2;   // libvlc's time at the last look
  int64_t m_inputStillSince = 0;  // when it last changed
  int64_t m_pictureMovedAt = 0;   // when the picture last changed
  // The picture's changes since the run started (a new player, a seek), and
  // when the first came.
  int m_runPictureMoves = 0;
  int64_t m_runFirstMoveAt = 0;
  // The loading the window shows for a stall libvlc does not report, and
  // whether it is for libvlc's time gone back behind the clock.
  bool m_windowStall = false;
  bool m_timeBehind = false;
  // Looks in a row at which a time behind the clock and the picture moved
  // on; that time at the last look (-1: none).
  int m_behindLooks = 0;
  int64_t m_behindInputSeen = -1;
  int64_t m_behindLookAt = -1;    // the last look that found the time behind the clock (-1: none)
  bool m_timeWentBack = false;    // libvlc's time went back behind the clock and has not come back
  int64_t m_stallPlace = -1;      // where the picture stood when the input began to wait (-1: none)
  uint64_t m_loadingPicture = 0;  // that loading's picture at the last look, its middle left out
  // The loading without headway: when it began (-1: none) and the media
  // time shown then.
  int64_t m_stallSince = -1;
  int64_t m_stallMark = 0;
  // A loading libvlc does not end: the looks in a row at which its time and
  // the picture moved on, and what the last look saw.
  int m_playsOnLooks = 0;
  int64_t m_loadingInputSeen = -1;
  uint64_t m_loadingDigest = 0;
  // The pictures after a speed chosen: looks left to watch, libvlc's count
  // at the last look (-1: none yet), when it last rose and libvlc's time
  // then, the picture and when it last changed.
  int m_speedWatchLooks = 0;
  int m_picturesSeen = -1;
  int64_t m_picturesCameAt = 0;
  int64_t m_picturesPlace = 0;
  uint64_t m_speedDigest = 0;
  int64_t m_speedDigestAt = 0;
  // The last look that found the window playing (-1: none since a seek, a
  // new player or another state), and the clock and the furthest time then.
  int64_t m_lookedAt = -1;
  int64_t m_lookedClock = 0;
  int64_t m_lookedReached = 0;
  VlcState m_lookedHandled = kVlcNothingSpecial;
  int m_lookedPlaced = 0;
  // The picture covered after a buffer run dry: the place its seek went
  // back to (-1: not covered).
  int64_t m_coveredAt = -1;
  // The user's seeks whose loading has not ended (the window has not played
  // on since), the picture where the video stood at the first of them, and
  // the looks in a row at which the window played since the last seek or
  // loading.
  bool m_seekLoads = false;
  uint64_t m_seekPicture = 0;
  int m_seekPlayedLooks = 0;
  // The picture and libvlc's count of decoded pictures at the last seek
  // (the count used up: -1), the picture then replaced by the one the first
  // look after the seek found, and whether that look has been.
  uint64_t m_lastSeekPicture = 0;
  int m_lastSeekDecoded = -1;
  bool m_seekLookedOnce = false;
  // The picture stands while libvlc's time runs: libvlc's count of decoded
  // pictures at the last look (-1: none), when it last rose and the clock
  // then; the loading shown for it, and the count when it began.
  int m_decodedSeen = -1;
  int64_t m_decodedRoseAt = 0;
  int64_t m_decodedPlace = 0;
  int64_t m_decodedInput = 0;
  uint64_t m_standDigest = 0;
  int64_t m_standDigestAt = 0;
  bool m_noPictures = false;
  int m_noPicturesSeen = -1;
  // The early ends: where the player's run started, the furthest the early
  // ends in a row reached (-1: none yet), and how many in a row got no
  // further.
  int64_t m_runStart = 0;
  int64_t m_headwayMark = -1;
  int m_fruitlessRestarts = 0;
};
