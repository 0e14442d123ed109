#include "playback_watch.h"

#include <algorithm>

// What one look works on: the answer being made, and the states and times as
// the look's decisions leave them.
struct PlaybackWatch::Turn {
  explicit Turn(const Look& l)
      : look(l), handled(l.handled), recorded(l.recorded), clock(l.clock), reached(l.reached) {}

  const Look& look;
  Answer answer;
  VlcState handled;
  VlcState recorded;
  int64_t clock;
  bool clockSet = false;
  bool clockRaised = false;
  int64_t reached;
  bool reachedSet = false;
  bool reachedRaised = false;

  // What a look takes of the screen or of libvlc's counts, taken at most
  // once a look whoever asks (`none` when the look has no way to take it).
  template <typename T>
  struct Once {
    T Get(const std::function<T()>& take, T none) {
      if (!taken) {
        taken = true;
        value = take ? take() : none;
      }
      return value;
    }
    bool taken = false;
    T value{};
  };
  Once<uint64_t> picture;
  Once<int> decoded;
  Once<uint64_t> outer;
  // The look's picture; libvlc's count of decoded pictures; the picture
  // without its middle (where the loading animation turns).
  uint64_t Picture() { return picture.Get(look.picture, 0); }
  int Decoded() { return decoded.Get(look.decodedPictures, -1); }
  uint64_t PictureWithoutMiddle() { return outer.Get(look.pictureWithoutMiddle, 0); }

  void SetClock(int64_t t) {
    clock = t;
    clockSet = true;
  }
  // The clock shows up to `shown` (never beyond the length), and so far has
  // been played.
  void ShowUpTo(int64_t shown) {
    if (look.length > 0) shown = std::min(shown, look.length);
    if (shown > clock) {
      clock = shown;
      clockRaised = true;
    }
    if (shown > reached) {
      reached = shown;
      reachedRaised = true;
    }
  }
  Answer Done() {
    answer.record = recorded;
    answer.handled = handled;
    if (clockSet || clockRaised) {
      answer.clock = clock;
      answer.clockRaised = !clockSet;
    }
    if (reachedSet || reachedRaised) {
      answer.reached = reached;
      answer.reachedRaised = !reachedSet;
    }
    return answer;
  }
};

PlaybackWatch::Answer PlaybackWatch::See(const Look& look) {
  Turn turn(look);
  Decide(turn);
  CoverSeeksPicture(turn);
  // The picture covered after a buffer run dry shows again once libvlc
  // plays after the seek back (its pictures are whole again), or when the window neither
  // loads, plays nor pauses any more (a new player, the end, an error).
  if (m_coveredAt >= 0 && turn.answer.cover != 1) {
    const bool playsOn = turn.handled == kVlcPlaying && look.input >= 0;
    const bool loads = turn.handled == kVlcBuffering || turn.handled == kVlcPaused || turn.handled == kVlcPlaying;
    if (playsOn || !loads) {
      turn.answer.cover = 0;
      m_coveredAt = -1;
    }
  }
  // What the next look measures the clock against.
  m_lookedPlaced = look.placed;
  if (turn.handled == kVlcPlaying || turn.handled == kVlcBuffering || turn.handled == kVlcOpening) {
    if (turn.answer.seekTo < 0.0f) {
      m_lookedAt = look.now;
      m_lookedClock = turn.clock;
      m_lookedReached = turn.reached;
      m_lookedHandled = m_windowStall ? kVlcBuffering : turn.handled;
    }
  } else {
    m_lookedAt = -1;
  }
  return turn.Done();
}

void PlaybackWatch::Decide(Turn& turn) {
  const Look& look = turn.look;
  const int64_t now = look.now;
  const int64_t input = look.input;
  if (input != m_inputTimeSeen) {
    m_inputTimeSeen = input;
    m_inputStillSince = now;
  }
  // libvlc's time reports can leap ahead of the picture (the seconds a slow
  // opening's buffering took): the clock keeps to libvlc's time.
  ClockLeapt(turn);
  // libvlc's buffer ran dry: it buffers anew where its time has run to,
  // having dropped its late pictures and those they refer to.
  if (RanDry(turn)) return;
  // The input and the picture are watched while the window shows the video
  // playing or loading: a pause (or an opening) starts the watch anew, so
  // that ▶ after a pause does not take the pause's length for picture
  // played from libvlc's cache while its time stood.
  if (turn.handled != kVlcBuffering && turn.handled != kVlcPlaying) m_inputStillSince = m_pictureMovedAt = now;
  // The place of a stall is kept through its loading and a pause in it.
  if (turn.handled != kVlcBuffering && turn.handled != kVlcPaused) m_stallPlace = -1;
  const bool inputStill = now - m_inputStillSince >= kInputStillMs;
  // libvlc's time can also go back by seconds without a seek (a speed
  // chosen on a video resumed at its place: libvlc keeps the reference of
  // its clock from where the player started, before the resume's seek), and
  // its video output then holds its picture until that time comes again.
  // The clock holds meanwhile (the time reports do not take it back), and
  // the picture is watched as for an input that waits.
  const bool inputBehind = input >= 0 && input + kInputBehindMs < turn.clock;
  // Once gone back by more than that, the time is watched until it has come
  // back to the clock: a step back of 1.6 s is within the second a look
  // later, and its picture still stands until the time comes to it.
  if (turn.handled != kVlcPlaying || m_windowStall || input < 0 || input >= turn.clock) m_timeWentBack = false;
  else if (inputBehind) m_timeWentBack = true;
  const bool timeBack = m_timeWentBack;
  if (!timeBack || turn.handled != kVlcPlaying || m_windowStall) m_behindLookAt = -1;
  // After a speed chosen, libvlc's decoder can stop for good, its time and
  // sound running on under a picture that stands (a step forward, 0.75 and
  // 1.0 a second apart). The counts of decoded pictures say it whatever the
  // scene, and they are current while the time runs. The loading shows, and
  // a seek to where the pictures stopped starts the decoder anew.
  if (turn.handled != kVlcPlaying || m_windowStall || inputStill || timeBack) {
    m_picturesSeen = -1;
  } else if (m_speedWatchLooks > 0 && input >= 0 && look.length > 0 && PicturesStopAfterSpeed(turn)) {
    turn.answer.notes.push_back({Note::kPicturesStopAfterSpeed, input, m_picturesPlace});
    m_speedWatchLooks = 0;
    m_picturesSeen = -1;
    turn.answer.showLoading = true;
    Seek(turn, static_cast<float>(std::min(m_picturesPlace, look.length)) / static_cast<float>(look.length));
    return;
  }
  if (turn.handled == kVlcPlaying && !m_windowStall && (inputStill || timeBack) && input >= 0) {
    // Whether the picture moves is looked at only here: libvlc redraws its
    // last picture over and over, so only the pixels tell.
    const uint64_t digest = turn.Picture();
    const bool watched = digest != 0;
    const bool pictureMoved = watched && m_pictureDigest != 0 && digest != m_pictureDigest;
    if (digest != m_pictureDigest) {
      m_pictureDigest = digest;
      m_pictureMovedAt = now;
    }
    if (pictureMoved && ++m_runPictureMoves == 1) m_runFirstMoveAt = now;
    // libvlc's time behind the clock, and it and the picture move on look
    // after look: libvlc plays there, and the clock follows its time again,
    // a step back included. While the picture stands the clock holds (a
    // time gone back whose picture waits for it).
    const float rate = look.rate > 0.0f ? look.rate : 1.0f;
    const bool followed = !inputStill && FollowsTimeBehind(turn, pictureMoved);
    if (followed) {
      turn.answer.notes.push_back({Note::kClockFollows, input, turn.clock});
      turn.SetClock(input);
      m_pictureMovedAt = now;
    }
    // libvlc's time behind the clock while its video output still shows the
    // pictures it had queued (a second or so after a speed chosen on a
    // resumed video): the clock runs on at the rate as long as the picture
    // moves, and holds when it stands.
    if (!inputStill && timeBack && !followed) {
      if (pictureMoved && m_behindLookAt >= 0)
        turn.ShowUpTo(turn.clock + static_cast<int64_t>(static_cast<float>(now - m_behindLookAt) * rate));
      m_behindLookAt = now;
    } else {
      m_behindLookAt = -1;
    }
    // libvlc's input waits for bytes (its time stands still) while its
    // video output shows what it holds: the clock goes with the picture, as
    // long as the picture moves (without a look at the drawing, it stands
    // with the input).
    // An input that stands where its run started (a slow opening, a seek)
    // may have nothing in its cache to play: the picture's first change is
    // the first picture coming. The clock goes with the picture there once
    // it has changed again, from that first change on.
    const bool atRunStart = input <= m_runStart + kHeadwayMarginMs;
    if (inputStill && (!atRunStart || m_runPictureMoves >= 2)) {
      const int64_t from = atRunStart ? std::max(m_inputStillSince, m_runFirstMoveAt) : m_inputStillSince;
      const int64_t movedUntil = watched ? std::min(now, m_pictureMovedAt) : from;
      turn.ShowUpTo(input + static_cast<int64_t>(static_cast<float>(std::max<int64_t>(0, movedUntil - from)) * rate));
    }
    const bool pictureStill = !watched || now - m_pictureMovedAt >= kPictureStillMs;
    if (pictureStill && turn.recorded == kVlcPlaying) {
      // The picture stands still under ❚❚: the loading shows. An input that
      // waits counts as a stall of the network (the membership tips); a
      // time gone back does not (the speed chosen did it).
      turn.recorded = kVlcBuffering;
      if (inputStill) turn.answer.notes.push_back({Note::kStallInputWaits, turn.clock, 0});
      else turn.answer.notes.push_back({Note::kStallTimeBack, turn.clock, input});
      m_windowStall = true;
      m_timeBehind = !inputStill;
      m_loadingPicture = 0;
      m_behindLooks = 0;
      m_behindInputSeen = -1;
      turn.handled = kVlcBuffering;
      if (m_stallSince < 0) {
        m_stallSince = inputStill ? m_inputStillSince : now;
        m_stallMark = turn.clock;
      }
      if (inputStill) {
        turn.answer.countStall = true;
        m_stallPlace = turn.clock;
      }
      turn.answer.showLoading = true;
      turn.answer.showPauseButton = true;
    }
  }
  // libvlc plays the place sought, having drawn nothing of it since the
  // seek: its decoder stands (it stood in a broken stretch before the seek,
  // or runs through one). The place sought loads until pictures come.
  if (turn.handled == kVlcPlaying && turn.recorded == kVlcPlaying && !m_windowStall && input >= 0 &&
      SeekDecodesNothing(turn)) {
    turn.answer.notes.push_back({Note::kSeekNoPictures, input, 0});
    turn.recorded = kVlcBuffering;
    turn.handled = kVlcBuffering;
    m_windowStall = true;
    m_noPictures = true;
    m_noPicturesSeen = turn.Decoded();
    turn.SetClock(input);
    turn.answer.showLoading = true;
    turn.answer.showPauseButton = true;
    turn.answer.cover = 1;
    m_coveredAt = input;
  }
  // libvlc's time runs while its decoder makes no picture (a broken
  // stretch of the file): a stall like any other, the clock at the picture
  // that stands.
  if (turn.handled == kVlcPlaying && !m_windowStall && !inputStill && !timeBack && input >= 0 && look.length > 0 &&
      turn.recorded == kVlcPlaying && PicturesStand(turn)) {
    turn.answer.notes.push_back({Note::kStallNoPictures, m_decodedPlace, input});
    turn.recorded = kVlcBuffering;
    turn.handled = kVlcBuffering;
    m_windowStall = true;
    m_noPictures = true;
    m_noPicturesSeen = m_decodedSeen;
    turn.SetClock(m_decodedPlace);
    turn.answer.countStall = true;
    turn.answer.showLoading = true;
    turn.answer.showPauseButton = true;
    // What libvlc shows until its decoder makes pictures again may be
    // broken (pictures whose references it lost): covered.
    turn.answer.cover = 1;
    m_coveredAt = m_decodedPlace;
  } else if (turn.handled != kVlcPlaying || m_windowStall || inputStill || timeBack) {
    m_decodedSeen = -1;
  }
  if (m_windowStall) {
    if (turn.handled != kVlcBuffering) {
      m_windowStall = false;
      m_timeBehind = false;
      m_noPictures = false;
    } else if (m_noPictures) {
      EndsPictureStall(turn);
    } else if (m_timeBehind) {
      // libvlc's time has come back to the clock, and the picture moves
      // again: it plays on. So it does when libvlc's time and the picture
      // move on look after look still behind the clock: the clock follows
      // libvlc's time. The loading animation is left out of the picture.
      const uint64_t digest = turn.PictureWithoutMiddle();
      const bool moved = digest != 0 && m_loadingPicture != 0 && digest != m_loadingPicture;
      m_loadingPicture = digest;
      const bool follows = !inputStill && FollowsTimeBehind(turn, moved);
      if (!inputStill && (input >= turn.clock || follows) && moved && look.player == kVlcPlaying &&
          turn.recorded == kVlcBuffering) {
        turn.recorded = kVlcPlaying;
        m_windowStall = false;
        m_timeBehind = false;
        turn.SetClock(input);
        m_pictureDigest = 0;
      }
    } else if (!inputStill) {
      // Bytes came again: libvlc plays on at its place.
      m_windowStall = false;
      if (!SeekBackToStall(turn) && look.player == kVlcPlaying && turn.recorded == kVlcBuffering)
        turn.recorded = kVlcPlaying;
    }
  }
  // A loading whose end libvlc never reports: a seek or a resume into bytes
  // the source holds back buffers unreported once they come (and libvlc,
  // Playing all along, sends no Playing), and a stall's end may find libvlc
  // not Playing at that instant. When the input time and the picture move
  // on look after look, libvlc plays: so does the window.
  if (turn.handled == kVlcBuffering && !m_windowStall && input >= 0 && m_stallPlace >= 0 && m_loadingInputSeen >= 0 &&
      input > m_loadingInputSeen && SeekBackToStall(turn)) {
    // Bytes came again under the loading ▶ brought back after a pause in
    // a stall: the seek's loading follows.
    m_loadingInputSeen = -1;
  }
  if (turn.handled == kVlcBuffering && !m_windowStall && input >= 0) {
    const uint64_t digest = turn.Picture();
    const bool movesOn =
        m_loadingInputSeen >= 0 && input > m_loadingInputSeen && digest != 0 && digest != m_loadingDigest;
    m_playsOnLooks = movesOn ? m_playsOnLooks + 1 : 0;
    m_loadingInputSeen = input;
    m_loadingDigest = digest;
    if (m_playsOnLooks >= kPlaysOnLooks && turn.recorded == kVlcBuffering) {
      turn.recorded = kVlcPlaying;
      turn.answer.notes.push_back({Note::kPlaysOnUnderLoading, input, 0});
      m_playsOnLooks = 0;
      turn.answer.dropPendingSeek = true;
      turn.SetClock(input);
    }
  } else {
    m_playsOnLooks = 0;
    m_loadingInputSeen = -1;
  }
  // The loading without headway, restarts included: given up after a while.
  if (turn.handled == kVlcBuffering && inputStill && m_stallSince < 0) {
    m_stallSince = now;
    m_stallMark = std::max<int64_t>(turn.clock, input);
  }
  if (m_stallSince >= 0) {
    if (turn.reached > m_stallMark + kHeadwayMarginMs || turn.handled == kVlcPaused) {
      m_stallSince = -1;
    } else if (now - m_stallSince >= kStallGiveUpMs) {
      GiveUp(turn);
    }
  }
}

bool PlaybackWatch::ClockLeapt(Turn& turn) {
  const Look& look = turn.look;
  if (turn.handled != kVlcPlaying || m_windowStall || m_lookedAt < 0 || look.input < 0) return false;
  if (look.placed != m_lookedPlaced) return false;
  const float rate = look.rate > 0.0f ? look.rate : 1.0f;
  const int64_t due =
      m_lookedClock + static_cast<int64_t>(static_cast<float>(look.now - m_lookedAt) * rate) + kClockLeapMs;
  if (turn.clock <= due || turn.clock <= look.input + kClockLeapMs) return false;
  turn.answer.notes.push_back({Note::kClockLeap, turn.clock, look.input});
  turn.SetClock(std::max(look.input, m_lookedClock));
  turn.reached = std::max(m_lookedReached, look.input);
  turn.reachedSet = true;
  return true;
}

bool PlaybackWatch::RanDry(Turn& turn) {
  const Look& look = turn.look;
  // libvlc buffers of itself after it played, with no seek since the last
  // look (a seek starts a run anew) and beyond its opening.
  if (turn.handled != kVlcBuffering || turn.recorded != kVlcBuffering || m_lookedAt < 0 ||
      m_lookedHandled != kVlcPlaying || m_windowStall)
    return false;
  if (look.length <= 0 || look.input < 0 || look.input <= m_runStart + kHeadwayMarginMs) return false;
  const int64_t place = std::max<int64_t>(m_runStart, std::min(turn.clock, m_lookedClock) - kDryUpBackMs);
  turn.answer.notes.push_back({Note::kDryUp, turn.clock, place});
  turn.answer.cover = 1;
  m_coveredAt = place;
  turn.answer.showLoading = true;
  turn.answer.showPauseButton = true;
  Seek(turn, static_cast<float>(place) / static_cast<float>(look.length));
  return true;
}

void PlaybackWatch::CoverSeeksPicture(Turn& turn) {
  // The seeks' loading is over once the window has played at two looks in a
  // row, or handles another state (a pause, an end), libvlc's events
  // recording no buffering (a seek just made records it before the window
  // handles it). Under steps in a row (an arrow key held) libvlc plays a
  // moment between them, showing the picture of the place stepped to,
  // which may be broken: that is no picture where the video stood.
  if (turn.handled == kVlcPlaying && turn.recorded != kVlcBuffering) {
    if (++m_seekPlayedLooks >= 2) m_seekLoads = false;
    return;
  }
  if (turn.handled != kVlcBuffering && turn.recorded != kVlcBuffering) {
    m_seekLoads = false;
    return;
  }
  m_seekPlayedLooks = 0;
  if (!m_seekLoads || m_seekPicture == 0 || m_coveredAt >= 0 || turn.answer.cover == 1 ||
      turn.handled != kVlcBuffering)
    return;
  // libvlc has drawn a picture of the place sought before playing there:
  // it may be broken (decoded from a broken stretch, or without the
  // pictures it refers to), and the loading shows nothing but the picture
  // where the video stood, or black.
  const uint64_t digest = turn.PictureWithoutMiddle();
  if (digest == 0 || digest == m_seekPicture) return;
  turn.answer.notes.push_back({Note::kSeekPictureCovered, turn.clock, 0});
  turn.answer.cover = 1;
  m_coveredAt = turn.clock;
}

bool PlaybackWatch::SeekDecodesNothing(Turn& turn) {
  const Look& look = turn.look;
  // Only the first two looks at which the window plays after a seek, at the
  // place sought, of a video of which libvlc has decoded pictures (not sound
  // alone).
  if (m_lastSeekDecoded <= 0) return false;
  const bool second = m_seekLookedOnce;
  m_seekLookedOnce = true;
  if (second) m_lastSeekDecoded = -1;
  if (m_lastSeekPicture == 0 || look.input > m_runStart + (second ? kPictureStillMs : kPictureStillMs / 2)) {
    m_lastSeekDecoded = -1;
    return false;
  }
  // libvlc's input thread updates its counts only as it runs: one idle since
  // its opening (its cache full) counts the pictures decoded before the
  // seek only after it, and a decoder running through a broken stretch
  // counts what it draws nothing of. The count is taken for the loading's
  // end; the picture says whether anything was drawn since the seek.
  turn.Decoded();
  const uint64_t picture = turn.PictureWithoutMiddle();
  if (picture == m_lastSeekPicture) {
    m_lastSeekDecoded = -1;
    return true;
  }
  // A picture drawn since the seek may be one of the place before it, drawn
  // late: one that has not moved on by the next look is no picture of the
  // place sought either.
  m_lastSeekPicture = picture;
  return false;
}

bool PlaybackWatch::PicturesStand(Turn& turn) {
  const Look& look = turn.look;
  const int decoded = turn.Decoded();
  // A video of which libvlc has decoded no picture (sound alone) is not
  // watched.
  if (decoded <= 0) {
    m_decodedSeen = -1;
    return false;
  }
  if (m_decodedSeen < 0 || decoded != m_decodedSeen) {
    m_decodedSeen = decoded;
    m_decodedRoseAt = look.now;
    m_decodedPlace = turn.clock;
    m_decodedInput = look.input;
    m_standDigest = 0;
    return false;
  }
  // No picture decoded since the last look: the picture is looked at until
  // it has stood as long as the count (a still scene still counts pictures).
  const uint64_t digest = turn.Picture();
  if (digest == 0) return false;
  if (digest != m_standDigest) {
    m_standDigest = digest;
    m_standDigestAt = look.now;
    return false;
  }
  return look.now - m_decodedRoseAt >= kPictureStillMs && look.now - m_standDigestAt >= kPictureStillMs / 2 &&
         look.input - m_decodedInput >= kPictureStillMs / 2;
}

void PlaybackWatch::EndsPictureStall(Turn& turn) {
  const Look& look = turn.look;
  // Pictures decoded again while libvlc plays: it plays on at its time
  // (the picture itself is covered meanwhile).
  const int decoded = turn.Decoded();
  const bool came = m_noPicturesSeen >= 0 && decoded > m_noPicturesSeen;
  if (!came || look.player != kVlcPlaying || turn.recorded != kVlcBuffering || look.input < 0) return;
  turn.answer.notes.push_back({Note::kPicturesComeAgain, look.input, 0});
  turn.recorded = kVlcPlaying;
  m_windowStall = false;
  m_noPictures = false;
  m_decodedSeen = -1;
  m_pictureDigest = 0;
  turn.SetClock(look.input);
}

bool PlaybackWatch::FollowsTimeBehind(Turn& turn, bool pictureMoved) {
  const int64_t input = turn.look.input;
  if (input < 0 || input + kInputBehindMs >= turn.clock) {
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

bool PlaybackWatch::PicturesStopAfterSpeed(Turn& turn) {
  const Look& look = turn.look;
  const int decoded = turn.Decoded();
  if (decoded < 0) return false;
  const uint64_t digest = turn.Picture();
  // A video of which libvlc has decoded no picture (sound alone) is not
  // watched.
  if (digest == 0 || decoded <= 0) return false;
  if (m_picturesSeen < 0 || digest != m_speedDigest) {
    m_speedDigest = digest;
    m_speedDigestAt = look.now;
  }
  if (m_picturesSeen < 0 || decoded != m_picturesSeen) {
    if (m_picturesSeen >= 0) --m_speedWatchLooks;
    m_picturesSeen = decoded;
    m_picturesCameAt = look.now;
    m_picturesPlace = look.input;
    return false;
  }
  return look.input > m_picturesPlace && look.now - m_picturesCameAt >= kPictureStillMs &&
         look.now - m_speedDigestAt >= kPictureStillMs;
}

bool PlaybackWatch::SeekBackToStall(Turn& turn) {
  const int64_t place = TakeStallPlace(turn.look.length, turn.look.hasSound);
  if (place < 0) return false;
  turn.answer.notes.push_back({Note::kSeekBackToStall, place, 0});
  Seek(turn, static_cast<float>(place) / static_cast<float>(turn.look.length));
  return true;
}

void PlaybackWatch::Seek(Turn& turn, float position) {
  if (SeekRecordsBuffering(turn.recorded)) turn.recorded = kVlcBuffering;
  turn.SetClock(static_cast<int64_t>(static_cast<float>(turn.look.length) * position));
  turn.reached = turn.clock;
  turn.reachedSet = true;
  StartRunAt(turn.clock);
  SeekInStall(turn.look.now, turn.clock);
  turn.answer.seekTo = position;
}

void PlaybackWatch::GiveUp(Turn& turn) {
  turn.answer.notes.push_back({Note::kGiveUp, m_stallMark, turn.look.now - m_stallSince});
  turn.answer.giveUp = true;
  StreamOver();
}

void PlaybackWatch::NewRequest() {
  m_seekLoads = false;
  m_fruitlessRestarts = 0;
  m_headwayMark = -1;
  m_windowStall = false;
  m_timeBehind = false;
  m_noPictures = false;
  m_stallSince = -1;
}

void PlaybackWatch::Retry() {
  m_fruitlessRestarts = 0;
  m_headwayMark = -1;
  m_stallSince = -1;
}

void PlaybackWatch::NewPlayer(int64_t now, int64_t startMs) {
  m_seekLoads = false;
  m_runPictureMoves = 0;
  m_windowStall = false;
  m_timeBehind = false;
  m_noPictures = false;
  m_decodedSeen = -1;
  m_lookedAt = -1;
  m_inputTimeSeen = -2;
  m_inputStillSince = m_pictureMovedAt = now;
  m_pictureDigest = 0;
  m_behindLooks = 0;
  m_behindInputSeen = -1;
  m_behindLookAt = -1;
  m_timeWentBack = false;
  m_stallPlace = -1;
  m_runStart = startMs;
}

void PlaybackWatch::SeekInStall(int64_t now, int64_t clock) {
  if (m_stallSince < 0) return;
  m_stallMark = clock;
  m_stallSince = std::max<int64_t>(m_stallSince, now - kStallGiveUpMs + kSeekInStallGraceMs);
}

void PlaybackWatch::SpeedChosen() {
  m_speedWatchLooks = kSpeedWatchLooks;
  m_picturesSeen = -1;
}

void PlaybackWatch::StreamOver() {
  m_seekLoads = false;
  m_windowStall = false;
  m_timeBehind = false;
  m_noPictures = false;
  m_stallSince = -1;
}

int64_t PlaybackWatch::TakeStallPlace(int64_t length, bool hasSound) {
  const int64_t place = m_stallPlace;
  m_stallPlace = -1;
  if (place < 0 || length <= 0 || hasSound) return -1;
  return place;
}

int64_t PlaybackWatch::HeadwayMark() const { return std::max<int64_t>(m_headwayMark, m_runStart); }

bool PlaybackWatch::EarlyEndMadeHeadway(int64_t reached) {
  // What libvlc played counts, not the bar: the bar follows it on the UI
  // loop's timer, and under load lags it, so a restart from the bar would
  // begin before the break and seem to gain a little every time.
  if (reached > HeadwayMark() + kHeadwayMarginMs) {
    m_fruitlessRestarts = 0;
    m_headwayMark = reached;
  } else {
    ++m_fruitlessRestarts;
  }
  return m_fruitlessRestarts < kMaxFruitlessRestarts;
}
