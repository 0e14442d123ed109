// The player's watch of libvlc's input and the picture, road by road. Each
// road is a table taken from the player's debug log of a run of a GUI test
// or of a road of the explorer (at LogLevel=3 the state poll writes every
// look and its answer): the looks as the window gathered them, what the
// watch asked to see of the picture and of libvlc's counts, and what it
// answered; between them what the window told it (a new request, a new
// player, a speed chosen, a seek, libvlc's playing after a stall). The watch
// is fed the looks in turn and must answer each as it did then, asking for
// no more and no less.
#include "playback_watch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Answer = PlaybackWatch::Answer;
using Look = PlaybackWatch::Look;

// A look that did not take the picture, or libvlc's count.
constexpr int64_t kNo = -1;

// What the window tells the watch between two looks.
enum class Do {
  kLook,
  kNewRequest,  // a play request
  kNewPlayer,   // a new player starts at `arg` ms
  kLength,      // the window knows the length `arg` ms from now on
  kStartRun,    // a resume's start shown at `arg` ms
  kSpeed,       // a speed chosen from the menu
  kSeek,        // the user's seek of the playing stream, the clock then at `arg` ms
  kPlaying,     // libvlc's playing handled: the window seeks back to the stall's place `arg` ms (-1: none)
};

// States, a letter each: N nothing special, O opening, B buffering, P
// playing, Z paused, S stopped, E ended, X error.
constexpr char kStates[] = "NOBPZSEX";

VlcState StateOf(char c) { return static_cast<VlcState>(std::string(kStates).find(c)); }

struct Step {
  // A look at `at` ms: libvlc's time; the handled, recorded and libvlc's
  // states; libvlc's rate; the clock and the furthest time reached; the
  // picture's digest, the same without its middle, and libvlc's count of
  // decoded pictures as the look took them (kNo: not taken); and the answer
  // (Describe).
  Step(int64_t at, int64_t time, const char* states, double rate, int64_t clock, int64_t reached, int64_t picture,
       int64_t outer, int64_t decoded, const char* answer)
      : what(Do::kLook), at(at), time(time), states(states), rate(static_cast<float>(rate)), clock(clock),
        reached(reached), picture(picture), outer(outer), decoded(decoded), answer(answer) {}
  // What the window tells; a seek's `outer` is the picture as it comes, its
  // middle left out (kNo: nothing to see), and libvlc's count of decoded
  // pictures then (kNo: not counted).
  Step(int64_t at, Do what, int64_t arg = 0, int64_t outer = kNo, int64_t decoded = kNo)
      : what(what), at(at), arg(arg), outer(outer), decoded(decoded) {}

  Do what;
  int64_t at;
  int64_t arg = 0;
  int64_t time = -1;
  const char* states = "NNN";
  float rate = 1.0f;
  int64_t clock = 0;
  int64_t reached = 0;
  int64_t picture = kNo;
  int64_t outer = kNo;
  int64_t decoded = kNo;
  const char* answer = "";
};

// The answer as the tables write it: what it changes, in the window's order.
std::string Describe(const Look& look, const Answer& a) {
  std::vector<std::string> parts;
  auto add = [&](const std::string& part) { parts.push_back(part); };
  if (a.record != look.recorded) add(std::string("record ") + kStates[a.record]);
  if (a.handled != look.handled) add(std::string("handled ") + kStates[a.handled]);
  if (a.clock >= 0) add((a.clockRaised ? "clock up to " : "clock ") + std::to_string(a.clock));
  if (a.reached >= 0) add((a.reachedRaised ? "reached up to " : "reached ") + std::to_string(a.reached));
  if (a.seekTo >= 0.0f) {
    char text[32];
    std::snprintf(text, sizeof text, "seek %.4f", static_cast<double>(a.seekTo));
    add(text);
  }
  if (a.countStall) add("stall");
  if (a.showLoading) add("loading");
  if (a.showPauseButton) add("pause button");
  if (a.giveUp) add("give up");
  if (a.dropPendingSeek) add("drop seek");
  if (a.cover == 1) add("cover");
  if (a.cover == 0) add("uncover");
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : ", ") + p;
  return text;
}

struct Road {
  const char* name;
  int64_t length;  // the video's length the window knows at the first look, ms (0: none)
  bool sound;      // it has a sound track
  std::vector<Step> steps;
};

void Drive(const Road& road) {
  SCOPED_TRACE(road.name);
  PlaybackWatch watch;
  int64_t length = road.length;
  for (const Step& s : road.steps) {
    SCOPED_TRACE("at " + std::to_string(s.at) + " ms");
    switch (s.what) {
      case Do::kNewRequest:
        watch.NewRequest();
        break;
      case Do::kNewPlayer:
        watch.NewPlayer(s.at, s.arg);
        break;
      case Do::kLength:
        length = s.arg;
        break;
      case Do::kStartRun:
        watch.StartRunAt(s.arg);
        break;
      case Do::kSpeed:
        watch.SpeedChosen();
        break;
      case Do::kSeek:
        watch.UserSeeks(s.outer == kNo ? 0 : static_cast<uint64_t>(s.outer),
                        s.decoded == kNo ? -1 : static_cast<int>(s.decoded));
        watch.StartRunAt(s.arg);
        watch.SeekInStall(s.at, s.arg);
        break;
      case Do::kPlaying: {
        const int64_t place = watch.KeepsStallPlace() ? watch.TakeStallPlace(length, road.sound) : -1;
        EXPECT_EQ(place, s.arg) << "the seek back to the stall's place";
        if (place >= 0) {
          const int64_t clock =
              static_cast<int64_t>(static_cast<float>(length) * (static_cast<float>(place) / static_cast<float>(length)));
          watch.StartRunAt(clock);
          watch.SeekInStall(s.at, clock);
        }
        break;
      }
      case Do::kLook: {
        Look look;
        look.now = s.at;
        look.input = s.time;
        look.handled = StateOf(s.states[0]);
        look.recorded = StateOf(s.states[1]);
        look.player = StateOf(s.states[2]);
        look.rate = s.rate;
        look.length = length;
        look.clock = s.clock;
        look.reached = s.reached;
        look.hasSound = road.sound;
        int pictures = 0, outers = 0, counts = 0;
        look.picture = [&] { return ++pictures, static_cast<uint64_t>(s.picture); };
        look.pictureWithoutMiddle = [&] { return ++outers, static_cast<uint64_t>(s.outer); };
        look.decodedPictures = [&] { return ++counts, static_cast<int>(s.decoded); };
        const Answer answer = watch.See(look);
        EXPECT_EQ(Describe(look, answer), s.answer);
        EXPECT_EQ(pictures, s.picture == kNo ? 0 : 1) << "the picture looked at";
        EXPECT_EQ(outers, s.outer == kNo ? 0 : 1) << "the picture without its middle looked at";
        // The count is looked at on every look at which the window plays
        // (whether pictures are decoded while libvlc's time runs), so only
        // a count the table gives is asserted.
        if (s.decoded == kNo) EXPECT_LE(counts, 1) << "libvlc's count looked at";
        else EXPECT_EQ(counts, 1) << "libvlc's count looked at";
        break;
      }
    }
  }
}

}  // namespace

namespace {

// A stream that ends early is restarted while the restarts get further:
// what libvlc played, more than a second beyond the furthest the early
// ends in a row reached (the first: beyond where its player started).
TEST(PlaybackWatchTest, EarlyEndsAreRestartedWhileTheyMakeHeadway) {
  struct End {
    int64_t runStart;  // where the restarted player started
    int64_t reached;   // what libvlc played before the stream ended
    bool restarted;    // restarted (else given up)
  };
  const struct {
    const char* road;
    std::vector<End> ends;
  } roads[] = {
      {"a cut at 12 s: the restarts from the bar get no further",
       {{0, 12040, true}, {11500, 12040, true}, {11800, 12100, true}, {11900, 12040, false}}},
      {"the restarts start a little before the cut (the bar lags under load) and gain a little each",
       {{0, 12000, true}, {11600, 12600, true}, {12300, 13100, true}, {12900, 13400, false}}},
      {"each restart gets further: never given up",
       {{0, 6000, true}, {5800, 9000, true}, {8800, 12500, true}, {12400, 16000, true}, {15900, 19800, true}}},
      {"a restart that gets further gives every later one its three again",
       {{0, 5000, true}, {4800, 5200, true}, {5000, 5300, true}, {5100, 7000, true}, {6900, 7100, true},
        {7000, 7200, true}, {7100, 7300, false}}},
      {"a resume at 30 s that breaks at once", {{30000, 30400, true}, {30000, 30400, true}, {30000, 30400, false}}},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.road);
    PlaybackWatch watch;
    watch.NewRequest();
    for (size_t i = 0; i < road.ends.size(); ++i) {
      const End& e = road.ends[i];
      watch.NewPlayer(0, e.runStart);
      EXPECT_EQ(watch.EarlyEndMadeHeadway(e.reached), e.restarted) << "early end " << i;
    }
  }
}

TEST(PlaybackWatchTest, ANewRequestOrARetryCountsItsEarlyEndsAfresh) {
  for (const bool retry : {false, true}) {
    PlaybackWatch watch;
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(watch.EarlyEndMadeHeadway(400));
    EXPECT_EQ(watch.FruitlessRestarts(), 2);
    if (retry) watch.Retry();
    else watch.NewRequest();
    EXPECT_EQ(watch.FruitlessRestarts(), 0);
    EXPECT_EQ(watch.HeadwayMark(), 0);
    EXPECT_TRUE(watch.EarlyEndMadeHeadway(400));
    EXPECT_TRUE(watch.EarlyEndMadeHeadway(400));
    EXPECT_FALSE(watch.EarlyEndMadeHeadway(400)) << (retry ? "retry" : "new request");
  }
}

// A seek records buffering unless an end or an error waits to be handled.
TEST(PlaybackWatchTest, ASeekRecordsBufferingUnlessAnEndOrAnErrorWaits) {
  const struct {
    VlcState recorded;
    bool buffering;
  } cases[] = {
      {kVlcNothingSpecial, true}, {kVlcOpening, true}, {kVlcBuffering, true}, {kVlcPlaying, true},
      {kVlcPaused, true},         {kVlcStopped, true}, {kVlcEnded, false},    {kVlcError, false},
  };
  for (const auto& c : cases) EXPECT_EQ(PlaybackWatch::SeekRecordsBuffering(c.recorded), c.buffering) << c.recorded;
}

}  // namespace

namespace {

// The start of the road of stall.test.js with a sound track whose bytes
// never come again: played from the start, libvlc's input waits from 9.65 s
// on, the picture plays on from libvlc's cache, and the loading shows once
// it stands.
std::vector<Step> StallWithSoundUntilTheLoading() {
  return {
          {  -486, Do::kNewRequest},
          {  -485, Do::kNewPlayer, 0},
          {     0, Do::kPlaying, -1},
          {     0,    150, "PPP", 1.00,      0,    150,    kNo,    kNo,  kNo, ""},
          {   500,    650, "PPP", 1.00,    650,    650,    kNo,    kNo,  kNo, ""},
          {  1023,   1150, "PPP", 1.00,   1150,   1150,    kNo,    kNo,  kNo, ""},
          {  1542,   1650, "PPP", 1.00,   1650,   1650,    kNo,    kNo,  kNo, ""},
          {  2068,   2150, "PPP", 1.00,   2150,   2150,    kNo,    kNo,  kNo, ""},
          {  2588,   2650, "PPP", 1.00,   2650,   2650,    kNo,    kNo,  kNo, ""},
          {  3088,   3150, "PPP", 1.00,   3150,   3150,    kNo,    kNo,  kNo, ""},
          {  3588,   3400, "PPP", 1.00,   3400,   3400,    kNo,    kNo,  kNo, ""},
          {  4089,   4151, "PPP", 1.00,   4151,   4151,    kNo,    kNo,  kNo, ""},
          {  4589,   4650, "PPP", 1.00,   4650,   4650,    kNo,    kNo,  kNo, ""},
          {  5090,   5150, "PPP", 1.00,   5150,   5150,    kNo,    kNo,  kNo, ""},
          {  5592,   5400, "PPP", 1.00,   5400,   5400,    kNo,    kNo,  kNo, ""},
          {  6092,   6150, "PPP", 1.00,   6150,   6150,    kNo,    kNo,  kNo, ""},
          {  6593,   6650, "PPP", 1.00,   6650,   6650,    kNo,    kNo,  kNo, ""},
          {  7094,   7150, "PPP", 1.00,   7150,   7150,    kNo,    kNo,  kNo, ""},
          {  7595,   7650, "PPP", 1.00,   7650,   7650,    kNo,    kNo,  kNo, ""},
          {  8096,   8151, "PPP", 1.00,   8151,   8151,    kNo,    kNo,  kNo, ""},
          {  8597,   8650, "PPP", 1.00,   8650,   8650,    kNo,    kNo,  kNo, ""},
          {  9097,   9150, "PPP", 1.00,   9150,   9150,    kNo,    kNo,  kNo, ""},
          {  9598,   9650, "PPP", 1.00,   9650,   9650,    kNo,    kNo,  kNo, ""},
          { 10099,   9650, "PPP", 1.00,   9650,   9650,    kNo,    kNo,  kNo, ""},
          { 10600,   9650, "PPP", 1.00,   9650,   9650, 0xd630,    kNo,  kNo, "clock up to 10652, reached up to 10652"},
          { 11101,   9650, "PPP", 1.00,  10652,  10652, 0xaf34,    kNo,  kNo, "clock up to 11153, reached up to 11153"},
          { 11601,   9650, "PPP", 1.00,  11153,  11153, 0x45b5,    kNo,  kNo, "clock up to 11653, reached up to 11653"},
          { 12101,   9650, "PPP", 1.00,  11653,  11653, 0xa7ff,    kNo,  kNo, "clock up to 12153, reached up to 12153"},
          { 12602,   9650, "PPP", 1.00,  12153,  12153, 0x142c,    kNo,  kNo, "clock up to 12654, reached up to 12654"},
          { 13103,   9650, "PPP", 1.00,  12654,  12654, 0x024f,    kNo,  kNo, "clock up to 13155, reached up to 13155"},
          { 13603,   9650, "PPP", 1.00,  13155,  13155, 0xb7f5,    kNo,  kNo, "clock up to 13655, reached up to 13655"},
          { 14103,   9650, "PPP", 1.00,  13655,  13655, 0x6067,    kNo,  kNo, "clock up to 14155, reached up to 14155"},
          { 14604,   9650, "PPP", 1.00,  14155,  14155, 0x06cc,    kNo,  kNo, "clock up to 14656, reached up to 14656"},
          { 15105,   9650, "PPP", 1.00,  14656,  14656, 0xa23f,    kNo,  kNo, "clock up to 15157, reached up to 15157"},
          { 15606,   9650, "PPP", 1.00,  15157,  15157, 0x63a0,    kNo,  kNo, "clock up to 15658, reached up to 15658"},
          { 16106,   9650, "PPP", 1.00,  15658,  15658, 0x11e8,    kNo,  kNo, "clock up to 16158, reached up to 16158"},
          { 16606,   9650, "PPP", 1.00,  16158,  16158, 0x66c5,    kNo,  kNo, "clock up to 16658, reached up to 16658"},
          { 17107,   9650, "PPP", 1.00,  16658,  16658, 0xbdad,    kNo,  kNo, "clock up to 17159, reached up to 17159"},
          { 17607,   9650, "PPP", 1.00,  17159,  17159, 0xa6ed,    kNo,  kNo, "clock up to 17659, reached up to 17659"},
          { 18108,   9650, "PPP", 1.00,  17659,  17659, 0xbe4a,    kNo,  kNo, "clock up to 18160, reached up to 18160"},
          { 18608,   9650, "PPP", 1.00,  18160,  18160, 0xb5ff,    kNo,  kNo, "clock up to 18660, reached up to 18660"},
          { 19108,   9650, "PPP", 1.00,  18660,  18660, 0xdb19,    kNo,  kNo, "clock up to 19160, reached up to 19160"},
          { 19609,   9650, "PPP", 1.00,  19160,  19160, 0x9e97,    kNo,  kNo, "clock up to 19661, reached up to 19661"},
          { 20110,   9650, "PPP", 1.00,  19661,  19661, 0x6471,    kNo,  kNo, "clock up to 20162, reached up to 20162"},
          { 20610,   9650, "PPP", 1.00,  20162,  20162, 0x6471,    kNo,  kNo, ""},
          { 21110,   9650, "PPP", 1.00,  20162,  20162, 0x6471,    kNo,  kNo, ""},
          { 21611,   9650, "PPP", 1.00,  20162,  20162, 0x6471,    kNo,  kNo, "record B, handled B, stall, loading, pause button"},
  };
}

// The start of the road of speed_on_resume.test.js: a video resumed at
// 549 ‰ of its 20 s, 0.75 chosen from the menu.
std::vector<Step> ResumedAtItsMiddleAt075() {
  return {
          {   678, Do::kNewRequest},
          {   685, Do::kNewPlayer, 0},
          {  1180, Do::kStartRun, 10980},  // the resume's start shown
          {  1180, Do::kPlaying, -1},
          {  1180,  11170, "PPP", 1.00,  10980,  11170,    kNo,    kNo,  kNo, ""},
          {  1345, Do::kSpeed},  // 0.75
          {  1681,  11471, "PPP", 0.75,  11471,  11471, 0xe4e0,    kNo,   85, ""},
          {  2182,  11471, "PPP", 0.75,  11471,  11471, 0x974c,    kNo,   85, ""},
  };
}

std::vector<Step> Then(std::vector<Step> start, std::initializer_list<Step> more) {
  start.insert(start.end(), more);
  return start;
}

// A stall with a sound track whose bytes never come again: the clock with the
// picture played from libvlc's cache, the loading once it stands (❚❚ and ▶ in
// it, between two looks), and the give-up 40 s after libvlc's input stood still
// (stall.test.js, with sound, no byte comes again).
TEST(PlaybackWatchRoadTest, StallWithSoundGivenUp) {
  Drive({"StallWithSoundGivenUp",
        40000,
        true,
        Then(StallWithSoundUntilTheLoading(), {
          { 22112,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 22613,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 23114,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 23614,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 24115,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 24615,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 25115,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 25616,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 26117,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 26617,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 27118,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 27619,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 28120,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 28621,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 29122,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 29623,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 30123,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 30624,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 31124,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 31624,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 32125,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 32626,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 33127,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 33627,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 34128,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 34628,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 35129,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 35630,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 36131,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 36632,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 37133,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 37634,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 38134,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 38635,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 39135,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 39636,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 40137,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 40637,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 41138,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 41638,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 42139,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 42639,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 43140,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 43640,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 44140,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 44641,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 45141,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 45641,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 46142,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 46642,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 47143,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 47644,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 48145,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 48645,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 49146,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, ""},
          { 49647,   9650, "BBP", 1.00,  20162,  20162,    kNo,    kNo,  kNo, "give up"},
          //  49647 No headway beyond 20162 ms for 40049 ms of loading: giving up.
        })});
}

// A stall without a sound track whose bytes come again after ❚❚ and ▶: libvlc's
// playing seeks back to where its picture stood (stall.test.js, without sound,
// the source comes back).
TEST(PlaybackWatchRoadTest, StallWithoutSoundBackToItsPlace) {
  Drive({"StallWithoutSoundBackToItsPlace",
        40000,
        false,
        {
          {  -487, Do::kNewRequest},
          {  -486, Do::kNewPlayer, 0},
          {     0, Do::kPlaying, -1},
          {     0,      0, "PPP", 1.00,      0,      0,    kNo,    kNo,  kNo, ""},
          {   501,    650, "PPP", 1.00,    650,    650,    kNo,    kNo,  kNo, ""},
          {  1003,    900, "PPP", 1.00,    900,    900,    kNo,    kNo,  kNo, ""},
          {  1504,   1400, "PPP", 1.00,   1400,   1400,    kNo,    kNo,  kNo, ""},
          {  2004,   1900, "PPP", 1.00,   1900,   1900,    kNo,    kNo,  kNo, ""},
          {  2505,   2650, "PPP", 1.00,   2650,   2650,    kNo,    kNo,  kNo, ""},
          {  3005,   2900, "PPP", 1.00,   2900,   2900,    kNo,    kNo,  kNo, ""},
          {  3506,   3400, "PPP", 1.00,   3400,   3400,    kNo,    kNo,  kNo, ""},
          {  4007,   4150, "PPP", 1.00,   4150,   4150,    kNo,    kNo,  kNo, ""},
          {  4508,   4400, "PPP", 1.00,   4400,   4400,    kNo,    kNo,  kNo, ""},
          {  5008,   4400, "PPP", 1.00,   4400,   4400,    kNo,    kNo,  kNo, ""},
          {  5509,   4400, "PPP", 1.00,   4400,   4400, 0xc28d,    kNo,  kNo, "clock up to 5401, reached up to 5401"},
          {  6009,   4400, "PPP", 1.00,   5401,   5401, 0x1938,    kNo,  kNo, "clock up to 5901, reached up to 5901"},
          {  6510,   4400, "PPP", 1.00,   5901,   5901, 0x023f,    kNo,  kNo, "clock up to 6402, reached up to 6402"},
          {  7010,   4400, "PPP", 1.00,   6402,   6402, 0xb789,    kNo,  kNo, "clock up to 6902, reached up to 6902"},
          {  7511,   4400, "PPP", 1.00,   6902,   6902, 0xadf6,    kNo,  kNo, "clock up to 7403, reached up to 7403"},
          {  8012,   4400, "PPP", 1.00,   7403,   7403, 0x2a5d,    kNo,  kNo, "clock up to 7904, reached up to 7904"},
          {  8512,   4400, "PPP", 1.00,   7904,   7904, 0xeafc,    kNo,  kNo, "clock up to 8404, reached up to 8404"},
          {  9013,   4400, "PPP", 1.00,   8404,   8404, 0x64d5,    kNo,  kNo, "clock up to 8905, reached up to 8905"},
          {  9513,   4400, "PPP", 1.00,   8905,   8905, 0x716d,    kNo,  kNo, "clock up to 9405, reached up to 9405"},
          { 10014,   4400, "PPP", 1.00,   9405,   9405, 0xf877,    kNo,  kNo, "clock up to 9906, reached up to 9906"},
          { 10515,   4400, "PPP", 1.00,   9906,   9906, 0xd630,    kNo,  kNo, "clock up to 10407, reached up to 10407"},
          { 11016,   4400, "PPP", 1.00,  10407,  10407, 0xaf34,    kNo,  kNo, "clock up to 10908, reached up to 10908"},
          { 11517,   4400, "PPP", 1.00,  10908,  10908, 0x45b5,    kNo,  kNo, "clock up to 11409, reached up to 11409"},
          { 12017,   4400, "PPP", 1.00,  11409,  11409, 0xa7ff,    kNo,  kNo, "clock up to 11909, reached up to 11909"},
          { 12518,   4400, "PPP", 1.00,  11909,  11909, 0x142c,    kNo,  kNo, "clock up to 12410, reached up to 12410"},
          { 13019,   4400, "PPP", 1.00,  12410,  12410, 0x024f,    kNo,  kNo, "clock up to 12911, reached up to 12911"},
          { 13519,   4400, "PPP", 1.00,  12911,  12911, 0xb7f5,    kNo,  kNo, "clock up to 13411, reached up to 13411"},
          { 14020,   4400, "PPP", 1.00,  13411,  13411, 0x6067,    kNo,  kNo, "clock up to 13912, reached up to 13912"},
          { 14521,   4400, "PPP", 1.00,  13912,  13912, 0x06cc,    kNo,  kNo, "clock up to 14413, reached up to 14413"},
          { 15021,   4400, "PPP", 1.00,  14413,  14413, 0xa19d,    kNo,  kNo, "clock up to 14913, reached up to 14913"},
          { 15522,   4400, "PPP", 1.00,  14913,  14913, 0x0d64,    kNo,  kNo, "clock up to 15414, reached up to 15414"},
          { 16023,   4400, "PPP", 1.00,  15414,  15414, 0x0d64,    kNo,  kNo, ""},
          { 16524,   4400, "PPP", 1.00,  15414,  15414, 0x0d64,    kNo,  kNo, ""},
          { 17025,   4400, "PPP", 1.00,  15414,  15414, 0x0d64,    kNo,  kNo, "record B, handled B, stall, loading, pause button"},
          { 17525, Do::kPlaying, 15414},
          { 17525,  15414, "PBP", 1.00,  15414,  15414,    kNo,    kNo,  kNo, ""},
          //  17525 Player state change to 2
          { 18026, Do::kPlaying, -1},
          { 18026,  15680, "PPP", 1.00,  15414,  15680,    kNo,    kNo,  kNo, ""},
          { 18527,  15930, "PPP", 1.00,  15930,  15930,    kNo,    kNo,  kNo, ""},
          { 19027,  16430, "PPP", 1.00,  16430,  16430,    kNo,    kNo,  kNo, ""},
          { 19528,  17180, "PPP", 1.00,  17180,  17180,    kNo,    kNo,  kNo, ""},
          { 20029,  17680, "PPP", 1.00,  17680,  17680,    kNo,    kNo,  kNo, ""},
        }});
}

// A stall with a sound track whose bytes come again: libvlc plays on at its
// place by itself (stall.test.js, with sound, the source comes back).
TEST(PlaybackWatchRoadTest, StallWithSoundPlaysOn) {
  Drive({"StallWithSoundPlaysOn",
        40000,
        true,
        {
          {  -487, Do::kNewRequest},
          {  -486, Do::kNewPlayer, 0},
          {     0, Do::kPlaying, -1},
          {     0,    150, "PPP", 1.00,      0,    150,    kNo,    kNo,  kNo, ""},
          {   500,    650, "PPP", 1.00,    650,    650,    kNo,    kNo,  kNo, ""},
          {  1000,   1150, "PPP", 1.00,   1150,   1150,    kNo,    kNo,  kNo, ""},
          {  1501,   1400, "PPP", 1.00,   1400,   1400,    kNo,    kNo,  kNo, ""},
          {  2002,   1900, "PPP", 1.00,   1900,   1900,    kNo,    kNo,  kNo, ""},
          {  2502,   2400, "PPP", 1.00,   2400,   2400,    kNo,    kNo,  kNo, ""},
          {  3003,   3150, "PPP", 1.00,   3150,   3150,    kNo,    kNo,  kNo, ""},
          {  3503,   3400, "PPP", 1.00,   3400,   3400,    kNo,    kNo,  kNo, ""},
          {  4004,   3900, "PPP", 1.00,   3900,   3900,    kNo,    kNo,  kNo, ""},
          {  4504,   4400, "PPP", 1.00,   4400,   4400,    kNo,    kNo,  kNo, ""},
          {  5005,   5150, "PPP", 1.00,   5150,   5150,    kNo,    kNo,  kNo, ""},
          {  5506,   5650, "PPP", 1.00,   5650,   5650,    kNo,    kNo,  kNo, ""},
          {  6007,   6150, "PPP", 1.00,   6150,   6150,    kNo,    kNo,  kNo, ""},
          {  6508,   6650, "PPP", 1.00,   6650,   6650,    kNo,    kNo,  kNo, ""},
          {  7031,   7150, "PPP", 1.00,   7150,   7150,    kNo,    kNo,  kNo, ""},
          {  7535,   7650, "PPP", 1.00,   7650,   7650,    kNo,    kNo,  kNo, ""},
          {  8039,   8150, "PPP", 1.00,   8150,   8150,    kNo,    kNo,  kNo, ""},
          {  8540,   8650, "PPP", 1.00,   8650,   8650,    kNo,    kNo,  kNo, ""},
          {  9041,   8900, "PPP", 1.00,   8900,   8900,    kNo,    kNo,  kNo, ""},
          {  9542,   9400, "PPP", 1.00,   9400,   9400,    kNo,    kNo,  kNo, ""},
          { 10042,   9900, "PPP", 1.00,   9900,   9900,    kNo,    kNo,  kNo, ""},
          { 10543,   9900, "PPP", 1.00,   9900,   9900,    kNo,    kNo,  kNo, ""},
          { 11044,   9900, "PPP", 1.00,   9900,   9900, 0xaf34,    kNo,  kNo, "clock up to 10902, reached up to 10902"},
          { 11545,   9900, "PPP", 1.00,  10902,  10902, 0x45b5,    kNo,  kNo, "clock up to 11403, reached up to 11403"},
          { 12046,   9900, "PPP", 1.00,  11403,  11403, 0xa7ff,    kNo,  kNo, "clock up to 11904, reached up to 11904"},
          { 12546,   9900, "PPP", 1.00,  11904,  11904, 0x142c,    kNo,  kNo, "clock up to 12404, reached up to 12404"},
          { 13047,   9900, "PPP", 1.00,  12404,  12404, 0x024f,    kNo,  kNo, "clock up to 12905, reached up to 12905"},
          { 13548,   9900, "PPP", 1.00,  12905,  12905, 0xb7f5,    kNo,  kNo, "clock up to 13406, reached up to 13406"},
          { 14049,   9900, "PPP", 1.00,  13406,  13406, 0x6067,    kNo,  kNo, "clock up to 13907, reached up to 13907"},
          { 14550,   9900, "PPP", 1.00,  13907,  13907, 0x06cc,    kNo,  kNo, "clock up to 14408, reached up to 14408"},
          { 15050,   9900, "PPP", 1.00,  14408,  14408, 0xa19d,    kNo,  kNo, "clock up to 14908, reached up to 14908"},
          { 15551,   9900, "PPP", 1.00,  14908,  14908, 0xc161,    kNo,  kNo, "clock up to 15409, reached up to 15409"},
          { 16051,   9900, "PPP", 1.00,  15409,  15409, 0x11e8,    kNo,  kNo, "clock up to 15909, reached up to 15909"},
          { 16552,   9900, "PPP", 1.00,  15909,  15909, 0x66c5,    kNo,  kNo, "clock up to 16410, reached up to 16410"},
          { 17053,   9900, "PPP", 1.00,  16410,  16410, 0xbdad,    kNo,  kNo, "clock up to 16911, reached up to 16911"},
          { 17554,   9900, "PPP", 1.00,  16911,  16911, 0xa6ed,    kNo,  kNo, "clock up to 17412, reached up to 17412"},
          { 18054,   9900, "PPP", 1.00,  17412,  17412, 0xbe4a,    kNo,  kNo, "clock up to 17912, reached up to 17912"},
          { 18555,   9900, "PPP", 1.00,  17912,  17912, 0xb5ff,    kNo,  kNo, "clock up to 18413, reached up to 18413"},
          { 19056,   9900, "PPP", 1.00,  18413,  18413, 0xdb19,    kNo,  kNo, "clock up to 18914, reached up to 18914"},
          { 19557,   9900, "PPP", 1.00,  18914,  18914, 0x9e97,    kNo,  kNo, "clock up to 19415, reached up to 19415"},
          { 20057,   9900, "PPP", 1.00,  19415,  19415, 0x6471,    kNo,  kNo, "clock up to 19915, reached up to 19915"},
          { 20558,   9900, "PPP", 1.00,  19915,  19915, 0x6471,    kNo,  kNo, ""},
          { 21059,   9900, "PPP", 1.00,  19915,  19915, 0x6471,    kNo,  kNo, ""},
          { 21560,   9900, "PPP", 1.00,  19915,  19915, 0x6471,    kNo,  kNo, "record B, handled B, stall, loading, pause button"},
          { 22060, Do::kPlaying, -1},
          { 22060,   9900, "PPP", 1.00,  19915,  19915,    kNo,    kNo,  kNo, ""},
          { 22561,  21150, "PPP", 1.00,  21150,  21150,    kNo,    kNo,  kNo, ""},
          { 23062,  21650, "PPP", 1.00,  21650,  21650,    kNo,    kNo,  kNo, ""},
          { 23563,  22150, "PPP", 1.00,  22150,  22150,    kNo,    kNo,  kNo, ""},
        }});
}

// 0.75 chosen on a video resumed at its middle: libvlc's time goes back by 1.6
// s, the loading while its picture waits, the playing once the time has come
// back to the clock and the picture moves (speed_on_resume.test.js).
TEST(PlaybackWatchRoadTest, TimeGoneBackAfterASpeedOnAResume) {
  Drive({"TimeGoneBackAfterASpeedOnAResume",
        20000,
        false,
        Then(ResumedAtItsMiddleAt075(), {
          {  2682,   9860, "PPP", 0.75,  11471,  11471, 0x66b6,    kNo,  kNo, ""},
          {  3183,  10086, "PPP", 0.75,  11471,  11471, 0x66b6,    kNo,  kNo, ""},
          {  3683,  10537, "PPP", 0.75,  11471,  11471, 0x66b6,    kNo,  kNo, ""},
          {  4184,  10988, "PPP", 0.75,  11471,  11471, 0x66b6, 0xc303,  kNo, "record B, handled B, loading, pause button"},
          {  4685,  11213, "BBP", 0.75,  11471,  11471,    kNo, 0xc303,  kNo, ""},
          {  5185,  11664, "BBP", 0.75,  11471,  11664,    kNo, 0xc303,  kNo, ""},
          {  5708,  12115, "BBP", 0.75,  11471,  12115,    kNo, 0xc303,  kNo, ""},
          {  6208,  12340, "BBP", 0.75,  11471,  12340,    kNo, 0xc303,  kNo, ""},
          {  6709,  12791, "BBP", 0.75,  11471,  12791, 0xd10b, 0xba1e,  kNo, "record P, clock 12791"},
          {  6710, Do::kPlaying, -1},
          {  7209,  13242, "PPP", 0.75,  13242,  13242, 0xba6c,    kNo,  173, ""},
          {  7710,  13467, "PPP", 0.75,  13467,  13467, 0x4c4a,    kNo,  183, ""},
          {  8210,  13918, "PPP", 0.75,  13918,  13918, 0xdf36,    kNo,  207, ""},
          {  8711,  14369, "PPP", 0.75,  14369,  14369, 0x0600,    kNo,  229, ""},
        })});
}

// A step forward, then 0.75 and 1.0 a second apart: libvlc decodes no picture
// any more while its time runs, and the player seeks to where the pictures
// stopped (the explorer's road cirrolacine-speed-back-leaps-the-time (the step
// by Right at 1.1 s moves nothing the watch keeps: no stall, no early end)).
TEST(PlaybackWatchRoadTest, PicturesStopAfterASpeed) {
  Drive({"PicturesStopAfterASpeed",
        10000,
        false,
        {
          {  -488, Do::kNewRequest},
          {  -487, Do::kNewPlayer, 0},
          {     0, Do::kPlaying, -1},
          {     0,    190, "PPP", 1.00,      0,    190,    kNo,    kNo,  kNo, ""},
          {   500,    491, "PPP", 1.00,    491,    491,    kNo,    kNo,  kNo, ""},
          {  1001,   1195, "PPP", 1.00,   1195,   1195,    kNo,    kNo,  kNo, ""},
          {  1485, Do::kSpeed},  // 0.75
          {  1502,   1485, "PPP", 0.75,   1485,   1485, 0xbd28,    kNo,  204, ""},
          {  2003,   1485, "PPP", 0.75,   1485,   1485, 0x3cac,    kNo,  204, ""},
          {  2503,   1485, "PPP", 0.75,   1485,   1485, 0x1be4,    kNo,  kNo, "clock up to 2235, reached up to 2235"},
          {  2761, Do::kSpeed},  // 1.0
          {  3004,   3038, "PPP", 1.00,   3038,   3038, 0xb5ab,    kNo,  270, ""},
          {  3505,   3639, "PPP", 1.00,   3639,   3639, 0xb5ab,    kNo,  270, ""},
          {  4005,   4241, "PPP", 1.00,   4241,   4241, 0xb5ab,    kNo,  270, ""},
          {  4506,   4542, "PPP", 1.00,   4542,   4542, 0xb5ab,    kNo,  270, "record B, clock 3037, reached 3037, seek 0.3038, loading"},
          //   4508 Player state change to 2
          {  5006, Do::kPlaying, -1},
          {  5006,   3038, "PPP", 1.00,   3037,   3037,    kNo,    kNo,  kNo, ""},
          {  5507,   3038, "PPP", 1.00,   3037,   3037,    kNo,    kNo,  kNo, ""},
          // libvlc's input stands at the place of that seek while the
          // picture of the place stands: nothing is played from its cache,
          // and the clock stays at the place, then goes with libvlc's time.
          {  6009,   3038, "PPP", 1.00,   3037,   3037, 0xb5ab,    kNo,  kNo, ""},
          {  6509,   3038, "PPP", 1.00,   3037,   3037, 0xb5ab,    kNo,  kNo, ""},
          {  7009,   3337, "PPP", 1.00,   3337,   3337,    kNo,    kNo,  kNo, ""},
          {  7511,   3937, "PPP", 1.00,   3937,   3937,    kNo,    kNo,  kNo, ""},
          {  8012,   4238, "PPP", 1.00,   4238,   4238,    kNo,    kNo,  kNo, ""},
          {  8512,   4841, "PPP", 1.00,   4841,   4841,    kNo,    kNo,  kNo, ""},
          {  9013,   5442, "PPP", 1.00,   5442,   5442,    kNo,    kNo,  kNo, ""},
          {  9513,   5743, "PPP", 1.00,   5743,   5743,    kNo,    kNo,  kNo, ""},
          { 10013,   6344, "PPP", 1.00,   6344,   6344,    kNo,    kNo,  kNo, ""},
          { 10514,   6949, "PPP", 1.00,   6949,   6949,    kNo,    kNo,  kNo, ""},
          { 11015,   7249, "PPP", 1.00,   7249,   7249,    kNo,    kNo,  kNo, ""},
        }});
}

// A slow opening (the index at the end, every answer 3 s late) paused before
// its first picture, then ▶: libvlc plays at its time 0 over a black picture
// that stands, which the watch takes for a stall (opening_pause.test.js, by the
// buttons).
TEST(PlaybackWatchRoadTest, OpeningBeforeItsFirstPicture) {
  Drive({"OpeningBeforeItsFirstPicture",
        0,
        true,
        {
          {  -493, Do::kNewRequest},
          {  -492, Do::kNewPlayer, 0},
          //     -1 Player state change to 2
          {     0,      0, "BBO", 1.00,      0,      0, 0x6c53,    kNo,  kNo, ""},
          {   501,      0, "BBO", 1.00,      0,      0, 0x6c53,    kNo,  kNo, ""},
          {  1001,      0, "BBO", 1.00,      0,      0, 0x6c53,    kNo,  kNo, ""},
          {  1502,      0, "BBO", 1.00,      0,      0, 0x6c53,    kNo,  kNo, ""},
          {  2002,      0, "BBO", 1.00,      0,      0, 0x6c53,    kNo,  kNo, ""},
          {  2503,      0, "BBO", 1.00,      0,      0, 0x6c53,    kNo,  kNo, ""},
          {  3003, Do::kPlaying, -1},
          {  3004, Do::kLength, 20000},
          // libvlc's input stands at its start: the clock stays there over
          // the picture that stands.
          {  3004,      0, "PPP", 1.00,      0,      0, 0x6c53,    kNo,  kNo, ""},
          {  3504,      0, "PPP", 1.00,      0,      0, 0x6c53,    kNo,  kNo, ""},
          {  4004,      0, "PPP", 1.00,      0,      0, 0x6c53,    kNo,  kNo, ""},
          {  4505,      0, "PPP", 1.00,      0,      0, 0x6c53,    kNo,  kNo, "record B, handled B, stall, loading, pause button"},
          {  5005,      0, "BBP", 1.00,      0,      0,    kNo,    kNo,  kNo, ""},
          {  5506,      0, "BBP", 1.00,      0,      0,    kNo,    kNo,  kNo, ""},
          //   6007 Player state change to 4
          {  6007,      0, "ZZZ", 1.00,      0,      0,    kNo,    kNo,  kNo, ""},
          {  6508,      0, "ZZZ", 1.00,      0,      0,    kNo,    kNo,  kNo, ""},
          {  7008,      0, "ZZZ", 1.00,      0,      0,    kNo,    kNo,  kNo, ""},
          {  7509, Do::kPlaying, -1},
          {  7510,    150, "PPP", 1.00,    150,    150,    kNo,    kNo,  kNo, ""},
        }});
}

// A video resumed at 83 %, past where its source holds its bytes for 8 s:
// libvlc's time stands at 0 under the resume's clock, the loading while the
// picture stands black, and libvlc plays on at its place once the bytes come
// (the explorer's road cirrolacine-resume-into-held-bytes).
TEST(PlaybackWatchRoadTest, ResumeIntoHeldBytes) {
  Drive({"ResumeIntoHeldBytes",
        60000,
        true,
        {
          {  -505, Do::kNewRequest},
          {  -500, Do::kNewPlayer, 0},
          {     0, Do::kStartRun, 49680},  // the resume's start shown
          {     0, Do::kPlaying, -1},
          {     0,      0, "PPP", 1.00,  49680,  49680, 0x6c53,    kNo,  kNo, ""},
          {   501,      0, "PPP", 1.00,  49680,  49680, 0x6c53,    kNo,  kNo, ""},
          {  1002,      0, "PPP", 1.00,  49680,  49680, 0x6c53,    kNo,  kNo, ""},
          {  1507,      0, "PPP", 1.00,  49680,  49680, 0x6c53,    kNo,  kNo, "record B, handled B, stall, loading, pause button"},
          {  2007,      0, "BBP", 1.00,  49680,  49680,    kNo,    kNo,  kNo, ""},
          {  2508,      0, "BBP", 1.00,  49680,  49680,    kNo,    kNo,  kNo, ""},
          {  3009,      0, "BBP", 1.00,  49680,  49680,    kNo,    kNo,  kNo, ""},
          {  3509,      0, "BBP", 1.00,  49680,  49680,    kNo,    kNo,  kNo, ""},
          {  4010,      0, "BBP", 1.00,  49680,  49680,    kNo,    kNo,  kNo, ""},
          {  4511,      0, "BBP", 1.00,  49680,  49680,    kNo,    kNo,  kNo, ""},
          {  5012,      0, "BBP", 1.00,  49680,  49680,    kNo,    kNo,  kNo, ""},
          {  5513,      0, "BBP", 1.00,  49680,  49680,    kNo,    kNo,  kNo, ""},
          {  6014,      0, "BBP", 1.00,  49680,  49680,    kNo,    kNo,  kNo, ""},
          {  6514,      0, "BBP", 1.00,  49680,  49680,    kNo,    kNo,  kNo, ""},
          {  7015,      0, "BBP", 1.00,  49680,  49680,    kNo,    kNo,  kNo, ""},
          {  7515,      0, "BBP", 1.00,  49680,  49680,    kNo,    kNo,  kNo, ""},
          {  8016,  50010, "BBP", 1.00,  49680,  50010, 0x01cd,    kNo,  kNo, "record P"},
          {  8016, Do::kPlaying, -1},
          {  8517,  50611, "PPP", 1.00,  50611,  50611,    kNo,    kNo,  kNo, ""},
        }});
}

// A step by Right, ❚❚ at once, ▶ 8 s later: libvlc's time stands a moment after
// the pause, and the watch, started anew by the pause, takes it for no stall
// (the explorer's road cirrolacine-play-after-pause; the step by Right at 1.5 s
// moves nothing the watch keeps).
TEST(PlaybackWatchRoadTest, PlayAfterPause) {
  Drive({"PlayAfterPause",
        60000,
        false,
        {
          {  -492, Do::kNewRequest},
          {  -491, Do::kNewPlayer, 0},
          {     0, Do::kPlaying, -1},
          {     0,      0, "PPP", 1.00,      0,      0,    kNo,    kNo,  kNo, ""},
          {   501,    400, "PPP", 1.00,    400,    400,    kNo,    kNo,  kNo, ""},
          {  1002,    900, "PPP", 1.00,    900,    900,    kNo,    kNo,  kNo, ""},
          {  1503,   2250, "PPP", 1.00,   2250,   2250,    kNo,    kNo,  kNo, ""},
          //   2003 Player state change to 4
          {  2003,   2490, "ZZZ", 1.00,   2490,   2490,    kNo,    kNo,  kNo, ""},
          {  2504,   2490, "ZZZ", 1.00,   2490,   2490,    kNo,    kNo,  kNo, ""},
          {  3005,   2490, "ZZZ", 1.00,   2490,   2490,    kNo,    kNo,  kNo, ""},
          {  3505,   2490, "ZZZ", 1.00,   2490,   2490,    kNo,    kNo,  kNo, ""},
          {  4006,   2490, "ZZZ", 1.00,   2490,   2490,    kNo,    kNo,  kNo, ""},
          {  4507,   2490, "ZZZ", 1.00,   2490,   2490,    kNo,    kNo,  kNo, ""},
          {  5007,   2490, "ZZZ", 1.00,   2490,   2490,    kNo,    kNo,  kNo, ""},
          {  5508,   2490, "ZZZ", 1.00,   2490,   2490,    kNo,    kNo,  kNo, ""},
          {  6009,   2490, "ZZZ", 1.00,   2490,   2490,    kNo,    kNo,  kNo, ""},
          {  6510,   2490, "ZZZ", 1.00,   2490,   2490,    kNo,    kNo,  kNo, ""},
          {  7010,   2490, "ZZZ", 1.00,   2490,   2490,    kNo,    kNo,  kNo, ""},
          {  7511,   2490, "ZZZ", 1.00,   2490,   2490,    kNo,    kNo,  kNo, ""},
          {  8011,   2490, "ZZZ", 1.00,   2490,   2490,    kNo,    kNo,  kNo, ""},
          {  8512,   2490, "ZZZ", 1.00,   2490,   2490,    kNo,    kNo,  kNo, ""},
          {  9013,   2490, "ZZZ", 1.00,   2490,   2490,    kNo,    kNo,  kNo, ""},
          {  9513,   2490, "ZZZ", 1.00,   2490,   2490,    kNo,    kNo,  kNo, ""},
          { 10014,   2490, "ZZZ", 1.00,   2490,   2490,    kNo,    kNo,  kNo, ""},
          { 10514, Do::kPlaying, -1},
          { 10514,   2490, "PPP", 1.00,   2490,   2490,    kNo,    kNo,  kNo, ""},
          { 11015,   2990, "PPP", 1.00,   2990,   2990,    kNo,    kNo,  kNo, ""},
          { 11515,   3490, "PPP", 1.00,   3490,   3490,    kNo,    kNo,  kNo, ""},
          { 12016,   3990, "PPP", 1.00,   3990,   3990,    kNo,    kNo,  kNo, ""},
          { 12517,   4490, "PPP", 1.00,   4490,   4490,    kNo,    kNo,  kNo, ""},
        }});
}

// Roads that the logged runs did not take (each depends on timing that a
// run takes or not), written by hand after the roads the explorer and the
// GUI tests found: the looks laid out as the state poll takes them, the
// pictures as distinct digests.

// libvlc's time gone back after a speed chosen on a resumed video, while the
// picture moves on look after look (the pictures libvlc had queued, then its
// own): the clock runs on at the rate while the picture moves, and once
// libvlc's time and the picture have moved on at four looks in a row it
// follows libvlc's time, a step back included (the explorer's walk that
// found it: a clock at a resume's place over a picture playing from seconds
// before). The start is the run of TimeGoneBackAfterASpeedOnAResume.
TEST(PlaybackWatchRoadTest, ClockFollowsATimeBehindIt) {
  Drive({"ClockFollowsATimeBehindIt",
         20000,
         false,
         Then(ResumedAtItsMiddleAt075(), {
             {2682, 9860, "PPP", 0.75, 11471, 11471, 0x0001, kNo, kNo, ""},
             {3183, 10086, "PPP", 0.75, 11471, 11471, 0x0002, kNo, kNo, "clock up to 11846, reached up to 11846"},
             {3683, 10537, "PPP", 0.75, 11846, 11846, 0x0003, kNo, kNo, "clock up to 12221, reached up to 12221"},
             {4184, 10988, "PPP", 0.75, 12221, 12221, 0x0004, kNo, kNo, "clock up to 12596, reached up to 12596"},
             {4685, 11213, "PPP", 0.75, 12596, 12596, 0x0005, kNo, kNo, "clock 11213"},
             // Back with the clock: the pictures after the speed are watched again.
             {5185, 11664, "PPP", 0.75, 11664, 12596, 0x0006, kNo, 173, ""},
             {5686, 12115, "PPP", 0.75, 12115, 12596, 0x0007, kNo, 183, ""},
         })});
}

// A seek into bytes the source holds back: libvlc, Playing all along,
// buffers unreported once they come and sends no Playing. The loading ends
// once libvlc's time and the picture have moved on at four looks in a row
// (the clock at libvlc's time, the seek waiting on the bar dropped).
TEST(PlaybackWatchRoadTest, ALoadingLibvlcNeverEnds) {
  Drive({"ALoadingLibvlcNeverEnds",
         60000,
         true,
         {
             {0, Do::kNewRequest},
             {1, Do::kNewPlayer, 0},
             {500, 500, "PPP", 1.00, 500, 500, kNo, kNo, kNo, ""},
             {1000, 1000, "PPP", 1.00, 1000, 1000, kNo, kNo, kNo, ""},
             {1200, Do::kSeek, 45000},
             {1500, 1000, "BBP", 1.00, 45000, 45000, 0x0101, kNo, kNo, ""},
             {2000, 1000, "BBP", 1.00, 45000, 45000, 0x0102, kNo, kNo, ""},
             {2500, 1000, "BBP", 1.00, 45000, 45000, 0x0103, kNo, kNo, ""},
             {3000, 1000, "BBP", 1.00, 45000, 45000, 0x0104, kNo, kNo, ""},
             // The bytes come.
             {3500, 45020, "BBP", 1.00, 45000, 45020, 0x0105, kNo, kNo, ""},
             {4000, 45520, "BBP", 1.00, 45000, 45520, 0x0106, kNo, kNo, ""},
             {4500, 46020, "BBP", 1.00, 45000, 46020, 0x0107, kNo, kNo, ""},
             {5000, 46520, "BBP", 1.00, 45000, 46520, 0x0108, kNo, kNo, "record P, clock 46520, drop seek"},
             {5500, 47020, "PPP", 1.00, 47020, 47020, kNo, kNo, kNo, ""},
         }});
}

// A seek or a step in a loading over a source that sends nothing is no
// headway: the place it moves to is the mark, and the give-up comes as
// before, but no sooner than 10 s after the seek (the explorer's road
// cirrolacine-steps-over-a-dead-source, whose steps and drags the log does
// not hold).
TEST(PlaybackWatchRoadTest, SeeksInALoadingWithoutHeadway) {
  Drive({"SeeksInALoadingWithoutHeadway",
         60000,
         true,
         {
             {0, Do::kNewRequest},
             {1, Do::kNewPlayer, 0},
             {500, 500, "PPP", 1.00, 500, 500, kNo, kNo, kNo, ""},
             {1000, 1000, "PPP", 1.00, 1000, 1000, kNo, kNo, kNo, ""},
             // libvlc reports buffering; its input waits from 1 s on.
             {1500, 1000, "BBB", 1.00, 1000, 1000, 0x0201, kNo, kNo, ""},
             {2000, 1000, "BBB", 1.00, 1000, 1000, 0x0202, kNo, kNo, ""},
             {29500, 1000, "BBB", 1.00, 1000, 1000, 0x0203, kNo, kNo, ""},
             // A step forward 28 s into the loading: the give-up still comes
             // 40 s after the input stood still.
             {30000, Do::kSeek, 1600},
             {30500, 1000, "BBB", 1.00, 1600, 1600, 0x0204, kNo, kNo, ""},
             // Another a second before then: 10 s after it.
             {39000, Do::kSeek, 2200},
             {39500, 1000, "BBB", 1.00, 2200, 2200, 0x0205, kNo, kNo, ""},
             {42000, 1000, "BBB", 1.00, 2200, 2200, 0x0206, kNo, kNo, ""},
             {48500, 1000, "BBB", 1.00, 2200, 2200, 0x0207, kNo, kNo, ""},
             {49000, 1000, "BBB", 1.00, 2200, 2200, 0x0208, kNo, kNo, "give up"},
         }});
}

// ❚❚ in the loading of a stall (the window takes the pause at once) ends
// it and its count towards the give-up; ▶ brings the loading back, and the
// give-up comes 40 s after the input is seen waiting again, not 40 s after
// it first stood still. The start is the run of StallWithSoundGivenUp.
TEST(PlaybackWatchRoadTest, PauseAndPlayInAStall) {
  Drive({"PauseAndPlayInAStall",
         40000,
         true,
         Then(StallWithSoundUntilTheLoading(), {
             {22112, 9650, "ZZZ", 1.00, 20162, 20162, kNo, kNo, kNo, ""},
             {22612, 9650, "ZZZ", 1.00, 20162, 20162, kNo, kNo, kNo, ""},
             {26614, 9650, "ZZZ", 1.00, 20162, 20162, kNo, kNo, kNo, ""},
             // ▶: the loading again, the picture still standing.
             {27115, 9650, "BBP", 1.00, 20162, 20162, 0x1001, kNo, kNo, ""},
             {27616, 9650, "BBP", 1.00, 20162, 20162, 0x1002, kNo, kNo, ""},
             {49650, 9650, "BBP", 1.00, 20162, 20162, 0x1003, kNo, kNo, ""},
             {67115, 9650, "BBP", 1.00, 20162, 20162, 0x1004, kNo, kNo, ""},
             {67616, 9650, "BBP", 1.00, 20162, 20162, 0x1005, kNo, kNo, "give up"},
         })});
}

// A file with 200,000 bytes overwritten in its middle, played into from a
// seek a little before: libvlc's time runs on while its decoder makes no
// picture (its count of decoded pictures stands at 319) under a picture that
// stands. The loading shows with the clock where the pictures stopped, the
// picture covered, until pictures are decoded again and the picture moves;
// the cover goes once the window plays (slow_source.test.js, by the
// player's debug log).
TEST(PlaybackWatchRoadTest, BrokenStretch) {
  Drive({"BrokenStretch",
        60000,
        true,
        {
          {   -10, Do::kNewRequest},
          {    -9, Do::kNewPlayer, 0},
          {    -1, Do::kPlaying, -1},
          {     0,    150, "PPP", 1.00,      0,    150,    kNo,    kNo,   69, ""},
          {   450, Do::kSeek, 28800},  // the bar at 48 %
          {   500,  28800, "PPP", 1.00,  28800,  28800,    kNo,    kNo,   79, ""},
          {  1002,  29420, "PPP", 1.00,  29420,  29420,    kNo,    kNo,  319, ""},
          {  1515,  30170, "PPP", 1.00,  30170,  30170, 0x2e4e,    kNo,  319, ""},
          {  2015,  30670, "PPP", 1.00,  30670,  30670, 0x2e4e,    kNo,  319, ""},
          {  2516,  31170, "PPP", 1.00,  31170,  31170, 0x2e4e,    kNo,  319, "record B, handled B, clock 29420, stall, loading, pause button, cover"},
          //        libvlc's time runs on at 31170 ms, but no picture has been decoded since 29420 ms: loading.
          {  3103,  31670, "BBP", 1.00,  29420,  31670,    kNo,    kNo,  319, ""},
          {  3604,  32170, "BBP", 1.00,  29420,  32170,    kNo,    kNo,  319, ""},
          {  4107,  32670, "BBP", 1.00,  29420,  32670,    kNo,    kNo,  319, ""},
          {  4740,  33171, "BBP", 1.00,  29420,  33171,    kNo,    kNo,  319, ""},
          {  5241,  33670, "BBP", 1.00,  29420,  33670,    kNo,    kNo,  319, ""},
          {  5741,  34171, "BBP", 1.00,  29420,  34171,    kNo,    kNo,  319, ""},
          {  6241,  34670, "BBP", 1.00,  29420,  34670,    kNo,    kNo,  319, ""},
          {  6742,  35170, "BBP", 1.00,  29420,  35170,    kNo,    kNo,  319, ""},
          {  7243,  35670, "BBP", 1.00,  29420,  35670, 0x1a6e,    kNo,  343, "record P, clock 35670"},
          //        Pictures come again at 35670 ms: playing.
          {  7744,  36170, "PPP", 1.00,  36170,  36170,    kNo,    kNo,  369, "uncover"},
          {  8245,  36670, "PPP", 1.00,  36670,  36670,    kNo,    kNo,  393, ""},
        }});
}

// Right held over the minute's video with a broken stretch (30-34 s), in
// full screen: libvlc draws the stretch's grey pictures while the steps
// load, and the last of them stays under the loading of the steps beyond
// it. Once the picture under the loading is no longer the one where the
// video stood at the first step, it is covered until libvlc plays.
TEST(PlaybackWatchRoadTest, StepsThroughABrokenStretch) {
  Drive({"StepsThroughABrokenStretch",
        60000,
        false,
        {
          {   -10, Do::kNewRequest},
          {    -9, Do::kNewPlayer, 0},
          {    -1, Do::kPlaying, -1},
          {     0,  26400, "PPP", 1.00,  26400,  26400,    kNo,    kNo, 2276, ""},
          {   110, Do::kSeek, 27000, 0xbf0a},  // where the video stood
          {   190, Do::kSeek, 27600, 0x113a},
          {   260, Do::kSeek, 28200, 0x11de},
          {   330, Do::kSeek, 28800, 0x7728},
          {   400, Do::kSeek, 29400, 0xa7b4},
          {   440, Do::kSeek, 30000, 0x2f8a},  // grey, from the broken stretch
          {   470, Do::kSeek, 34200, 0x2f8a},
          {   500,  34200, "BBP", 1.00,  34200,  34200, 0x318d, 0x2f8a,  kNo, "cover"},
          //        libvlc draws the place sought at 34200 ms before it plays there: the picture covered until it plays.
          {   540, Do::kSeek, 34800, 0x26d1},  // the cover
          {   600, Do::kSeek, 36600, 0x26d1},
          {  1001,  36600, "BBP", 1.00,  36600,  36600, 0xafb9,    kNo,  kNo, ""},
          {  1502,  36600, "BBP", 1.00,  36600,  36600, 0x744f,    kNo,  kNo, ""},
          {  2002,  36600, "BBP", 1.00,  36600,  36600, 0x744f,    kNo,  kNo, ""},
          {  2503,  36600, "BBP", 1.00,  36600,  36600, 0x744f,    kNo,  kNo, ""},
          {  3003,  36600, "BBP", 1.00,  36600,  36600, 0x744f,    kNo,  kNo, ""},
          {  3504,  36600, "PPP", 1.00,  36600,  36600, 0x744f,    kNo,  kNo, "uncover"},
          {  4005,  37050, "PPP", 1.00,  37050,  37050,    kNo,    kNo, 2985, ""},
        }});
  // libvlc plays a moment between the steps (a look finds it playing): the
  // picture it shows then is that of a place stepped to, broken in the
  // stretch, and no picture where the video stood.
  Drive({"StepsPlayAMomentBetweenThem",
        60000,
        false,
        {
          {   -10, Do::kNewRequest},
          {    -9, Do::kNewPlayer, 0},
          {    -1, Do::kPlaying, -1},
          {     0,   1200, "PPP", 1.00,   1200,   1200,    kNo,    kNo,   60, ""},
          {   500,   1700, "PPP", 1.00,   1700,   1700,    kNo,    kNo,   85, ""},
          {   600, Do::kSeek, 19740, 0x9504},  // where the video stood
          {   800, Do::kSeek, 23340, 0x9504},
          {  1001,  23340, "PPP", 1.00,  23340,  23340,    kNo,    kNo, 1391, ""},
          {  1100, Do::kSeek, 23940, 0x9504},
          {  1400, Do::kSeek, 30540, 0xa7b4},
          {  1501,  30540, "PPP", 1.00,  30540,  30540,    kNo,    kNo, 1800, ""},
          {  1600, Do::kSeek, 31140, 0xe423},  // grey, from the broken stretch
          {  2000, Do::kSeek, 37740, 0xe423},
          {  2043,  37740, "BBP", 1.00,  37740,  37740, 0xc257, 0xe423,  kNo, "cover"},
          {  2544,  37740, "BBP", 1.00,  37740,  37740, 0xd40d,    kNo,  kNo, ""},
        }});
  // The same steps where libvlc has drawn nothing new under their loading:
  // the picture where the video stood shows under it, uncovered; a step
  // while paused ends with the pause.
  Drive({"StepsWhosePictureStands",
        60000,
        false,
        {
          {   -10, Do::kNewRequest},
          {    -9, Do::kNewPlayer, 0},
          {    -1, Do::kPlaying, -1},
          {     0,  26400, "PPP", 1.00,  26400,  26400,    kNo,    kNo, 2276, ""},
          {   110, Do::kSeek, 27000, 0xbf0a},
          {   190, Do::kSeek, 27600, 0xbf0a},
          {   500,  27600, "BBP", 1.00,  27600,  27600, 0x318d, 0xbf0a,  kNo, ""},
          {  1001,  27600, "BBP", 1.00,  27600,  27600, 0x318e, 0xbf0a,  kNo, ""},
          {  1502,  27600, "PPP", 1.00,  27600,  27600, 0x318e,    kNo,  kNo, ""},
          {  1600, Do::kSeek, 40000, 0x1111},
          {  2002,  40000, "ZZZ", 1.00,  40000,  40000,    kNo,    kNo,  kNo, ""},
          {  2100, Do::kSeek, 45000, 0x2222},
          {  2200, Do::kSeek, 46000, 0x3333},
          {  2503,  46000, "BBP", 1.00,  46000,  46000, 0x318f, 0x2222,  kNo, ""},
        }});
}

// A seek back out of the broken stretch, its decoder standing there:
// libvlc reports that it plays the place sought at once, its time standing
// there and nothing decoded nor drawn since the seek. The place sought
// loads, the picture covered, until pictures come (2.5 s on); a seek whose
// pictures come plays at once.
TEST(PlaybackWatchRoadTest, SeekBackOutOfAStandingDecoder) {
  Drive({"SeekBackOutOfAStandingDecoder",
        60000,
        false,
        {
          {   -10, Do::kNewRequest},
          {    -9, Do::kNewPlayer, 0},
          {    -1, Do::kPlaying, -1},
          {     0,  28800, "PPP", 1.00,  28800,  28800,    kNo,    kNo, 3025, ""},
          {   500,  29120, "PPP", 1.00,  29120,  29120,    kNo,    kNo, 3188, ""},
          {  1015,  29620, "PPP", 1.00,  29620,  29620,    kNo,    kNo, 3210, ""},
          {  1300, Do::kSeek, 24000, 0x2f8a, 3210},  // the bar at 40 %
          {  1516,  24000, "PPP", 1.00,  24000,  24000,    kNo, 0x2f8a, 3210, "record B, handled B, clock 24000, loading, pause button, cover"},
          //        libvlc plays the place sought at 24000 ms but has decoded no picture since the seek: loading.
          {  2017,  24000, "BBP", 1.00,  24000,  24000,    kNo,    kNo, 3210, ""},
          {  2517,  24000, "BBP", 1.00,  24000,  24000,    kNo,    kNo, 3210, ""},
          {  3018,  24000, "BBP", 1.00,  24000,  24000,    kNo,    kNo, 3210, ""},
          {  3519,  24000, "BBP", 1.00,  24000,  24000,    kNo,    kNo, 3210, ""},
          {  4019,  23990, "BBP", 1.00,  24000,  24000, 0xafb9,    kNo, 3219, "record P, clock 23990"},
          //        Pictures come again at 23990 ms: playing.
          {  4519,  24570, "PPP", 1.00,  24570,  24570,    kNo,    kNo, 3301, "uncover"},
          {  5020,  24820, "PPP", 1.00,  24820,  24820,    kNo,    kNo, 3313, ""},
          {  5400, Do::kSeek, 27420, 0x11de, 3313},
          {  5521,  27420, "PPP", 1.00,  27420,  27420,    kNo, 0x5b07, 3330, ""},
          {  6021,  27920, "PPP", 1.00,  27920,  27920,    kNo, 0x6c31, 3342, ""},
        }});
}

// A network at 0.8x the video's bit rate: libvlc's buffer runs dry at 53 s
// of a minute; it drops its late pictures (and those they refer to) and
// buffers anew of itself where its time has run to. The picture is covered
// and the stream taken back a second before the clock; once libvlc plays
// after that seek the picture shows again (slow_source.test.js, by the
// player's debug log).
TEST(PlaybackWatchRoadTest, BufferRunDry) {
  Drive({"BufferRunDry",
        60000,
        true,
        {
          { 65000, Do::kNewRequest},
          { 65001, Do::kNewPlayer, 0},
          { 65002, Do::kPlaying, -1},
          { 65033,  51682, "PPP", 1.00,  51682,  51682,    kNo,    kNo, 2597, ""},
          { 65687,  52582, "PPP", 1.00,  52582,  52582,    kNo,    kNo, 2633, ""},
          { 66188,  52882, "PPP", 1.00,  52882,  52882,    kNo,    kNo, 2645, ""},
          //        Player state change to 2
          { 66689,  53232, "BBP", 1.00,  53232,  53232,    kNo,    kNo,  kNo, "clock 51882, reached 51882, seek 0.8647, loading, pause button, cover"},
          //        libvlc's buffer ran dry at 53232 ms: the picture covered, and back to 51882 ms.
          { 67217,  51882, "BBP", 1.00,  51882,  51882, 0x6c53,    kNo,  kNo, ""},
          { 67718,  51882, "BBP", 1.00,  51882,  51882, 0x6c53,    kNo,  kNo, ""},
          { 68219,  51882, "BBP", 1.00,  51882,  51882, 0x6c53,    kNo,  kNo, ""},
          { 68720,  51882, "BBP", 1.00,  51882,  51882, 0x6c53,    kNo,  kNo, ""},
          { 69221,  51882, "BBP", 1.00,  51882,  51882, 0x6c53,    kNo,  kNo, ""},
          { 69722,  51882, "BBP", 1.00,  51882,  51882, 0x6c53,    kNo,  kNo, ""},
          { 70222,  51882, "BBP", 1.00,  51882,  51882, 0x6c53,    kNo,  kNo, ""},
          { 70723,  51882, "BBP", 1.00,  51882,  51882, 0x6c53,    kNo,  kNo, ""},
          { 71223,  51882, "BBP", 1.00,  51882,  51882, 0x6c53,    kNo,  kNo, ""},
          { 71724,  51882, "BBP", 1.00,  51882,  51882, 0x6c53,    kNo,  kNo, ""},
          { 72225,  51882, "BBP", 1.00,  51882,  51882, 0x6c53,    kNo,  kNo, ""},
          { 72725,  51882, "BBP", 1.00,  51882,  51882, 0x6c53,    kNo,  kNo, ""},
          { 73226,  51882, "BBP", 1.00,  51882,  51882, 0x6c53,    kNo,  kNo, ""},
          { 73726,  51882, "BBP", 1.00,  51882,  51882, 0x6c53,    kNo,  kNo, ""},
          { 74227,  51882, "BBP", 1.00,  51882,  51882, 0x6c53,    kNo,  kNo, ""},
          //        libvlc_MediaPlayerBuffering end.
          //        Player state change to 3
          { 74727,  52072, "PPP", 1.00,  51882,  52072,    kNo,    kNo, 2731, "uncover"},
          { 75228,  52373, "PPP", 1.00,  52373,  52373,    kNo,    kNo, 2747, ""},
          { 75729,  52974, "PPP", 1.00,  52974,  52974,    kNo,    kNo, 2777, ""},
          { 76393,  53576, "PPP", 1.00,  53576,  53576,    kNo,    kNo, 2807, ""},
          { 76894,  54177, "PPP", 1.00,  54177,  54177,    kNo,    kNo, 2837, ""},
          //        libvlc_MediaPlayerEndReached.
          //        libvlc_MediaPlayerStopped.
          //        Player state change to 6
          //        libvlc_MediaPlayerStopped.
          //        Player state change to 5
        }});
}

// A slow start (the first ten seconds of the video at a third of its bit
// rate): libvlc's time report right after the opening's buffering says the
// seconds the opening took (13248 ms) while libvlc's time is 590 ms and the
// picture plays from 0. The clock keeps to libvlc's time (by the player's
// debug log of a run before the mend: the clock went to 13248 ms).
TEST(PlaybackWatchRoadTest, ClockLeapAfterASlowOpening) {
  Drive({"ClockLeapAfterASlowOpening",
        60000,
        true,
        {
          {   -10, Do::kNewRequest},
          {    -9, Do::kNewPlayer, 0},
          {     0,      0, "BBP", 1.00,      0,      0, 0x3430,    kNo,  kNo, ""},
          {   500,      0, "BBP", 1.00,      0,      0, 0x3430,    kNo,  kNo, ""},
          {  1001,      0, "BBP", 1.00,      0,      0, 0x3430,    kNo,  kNo, ""},
          //   5088 Player state change to 3
          {  5089,      0, "PPP", 1.00,      0,      0, 0x7556,    kNo,  kNo, ""},
          {  5747,    590, "PPP", 1.00,  13248,  13248,    kNo,    kNo,  kNo, "clock 590, reached 590"},
          {  6248,    941, "PPP", 1.00,    941,    941,    kNo,    kNo,  kNo, ""},
          // A time report that leaps again is taken back again.
          {  6749,   1190, "PPP", 1.00,  14002,  14002,    kNo,    kNo,  kNo, "clock 1190, reached 1190"},
          {  7250,   1690, "PPP", 1.00,   1690,   1690,    kNo,    kNo,  kNo, ""},
          // At twice the speed the clock runs twice as far between looks.
          {  7751,   2690, "PPP", 2.00,   2690,   2690,    kNo,    kNo,  kNo, ""},
          {  8252,   4890, "PPP", 2.00,   4890,   4890,    kNo,    kNo,  kNo, ""},
        }});
}

// The restart of a minute's video at 47.4 s, 79 % (an early end after a
// seek): libvlc's input reads the rest of the file at once and its time
// stands at 47210 ms, where the run started, while its video output plays
// the rest from its cache. Once the picture has changed twice (its first
// change may be the first picture coming) the clock goes with it, from the
// first change on (stall.test.js, the resume into held bytes, by the
// player's debug log).
TEST(PlaybackWatchRoadTest, RestartPlaysFromItsCacheAtItsStart) {
  Drive({"RestartPlaysFromItsCacheAtItsStart",
        60000,
        false,
        {
          { 13022, Do::kNewPlayer, 47400},
          { 13023,      0, "NNN", 1.00,  47400,  47400,    kNo,    kNo,  kNo, ""},
          //  13516 Player state change to 3
          { 13517,  47210, "PPP", 1.00,  47400,  47400,    kNo,    kNo,   86, ""},
          { 14018,  47210, "PPP", 1.00,  47400,  47400,    kNo,    kNo,  116, ""},
          { 14518,  47210, "PPP", 1.00,  47400,  47400, 0x1922,    kNo,  kNo, ""},
          { 15019,  47210, "PPP", 1.00,  47400,  47400, 0xff4c,    kNo,  kNo, ""},
          { 15519,  47210, "PPP", 1.00,  47400,  47400, 0x97f2,    kNo,  kNo, "clock up to 47710, reached up to 47710"},
          { 16020,  47210, "PPP", 1.00,  47710,  47710, 0x14cb,    kNo,  kNo, "clock up to 48211, reached up to 48211"},
          { 16520,  47210, "PPP", 1.00,  48211,  48211, 0x5722,    kNo,  kNo, "clock up to 48711, reached up to 48711"},
          { 17021,  47210, "PPP", 1.00,  48711,  48711, 0x626b,    kNo,  kNo, "clock up to 49212, reached up to 49212"},
        }});
}

// A resume's place set from libvlc's thread (once the length is known)
// raises the clock between two looks while libvlc's time is still at the
// start: that is no leap of libvlc's time reports, and the clock stays at
// the place; the same rise without it is taken back to libvlc's time.
TEST(PlaybackWatchTest, AResumesPlaceIsNoLeapOfTheTimeReports) {
  for (const bool placed : {true, false}) {
    SCOPED_TRACE(placed ? "the place set" : "a time report");
    PlaybackWatch watch;
    watch.NewRequest();
    watch.NewPlayer(0, 0);
    Look look;
    look.handled = look.recorded = look.player = kVlcPlaying;
    look.length = 30000;
    look.input = 0;
    watch.See(look);
    look.now = 500;
    look.clock = look.reached = 21510;
    look.placed = placed ? 1 : 0;
    const Answer answer = watch.See(look);
    EXPECT_EQ(answer.clock, placed ? -1 : 0);
  }
}

// The minute's video with a broken stretch (30-34 s), resumed at 26 s: Right
// a moment after it plays, then a click on the bar just before the stretch.
// libvlc's input thread had not updated its count of decoded pictures since
// the opening (1 at the click), and the first look after the click counts
// the pictures of before it, while nothing has been drawn since: the place
// sought loads until pictures come, and the broken stretch's stall follows.
TEST(PlaybackWatchRoadTest, SeekBeforeTheCountIsUpdated) {
  Drive({"SeekBeforeTheCountIsUpdated",
        60000,
        true,
        {
          {   -40, Do::kNewRequest},
          {   -39, Do::kNewPlayer, 0},
          {   -35, Do::kStartRun, 26280},
          {     0, Do::kSeek, 26880, 0x49db, 0},  // Right
          {   445, Do::kSeek, 29940, 0x5dd0, 1},  // the bar at 49.9 %
          {   499, Do::kPlaying, -1},
          {   500,  29940, "PPP", 1.00,  29940,  29940,    kNo, 0x5dd0,   78, "record B, handled B, clock 29940, loading, pause button, cover"},
          //        libvlc plays the place sought at 29940 ms but has decoded no picture since the seek: loading.
          {  1019,  30330, "BBP", 1.00,  29940,  30330, 0x744f,    kNo,  224, "record P, clock 30330"},
          //        Pictures come again at 30330 ms: playing.
          {  1519,  30830, "PPP", 1.00,  30830,  30830,    kNo,    kNo,  224, "uncover"},
          {  2021,  31330, "PPP", 1.00,  31330,  31330, 0x744f,    kNo,  224, ""},
          {  2522,  31580, "PPP", 1.00,  31580,  31580, 0x744f,    kNo,  224, ""},
          {  3023,  32080, "PPP", 1.00,  32080,  32080, 0x744f,    kNo,  224, "record B, handled B, clock 30830, stall, loading, pause button, cover"},
          //        libvlc's time runs on at 32080 ms, but no picture has been decoded since 30830 ms: loading.
          {  3523,  32830, "BBP", 1.00,  30830,  32830,    kNo,    kNo,  224, ""},
          {  4024,  33330, "BBP", 1.00,  30830,  33330, 0x744f,    kNo,  236, "record P, clock 33330"},
          //        Pictures come again at 33330 ms: playing.
          {  4524,  33830, "PPP", 1.00,  33830,  33830,    kNo,    kNo,  262, "uncover"},
          {  5025,  34330, "PPP", 1.00,  34330,  34330,    kNo,    kNo,  286, ""},
        }});
}

// The same road, the click's loading covered at the look before libvlc
// plays (the picture of the place sought drawn under it): the first look at
// which the window plays finds the cover's black, no picture of the place
// sought; the picture has not moved on by the next look either, and the
// place sought loads until pictures come beyond the broken stretch.
TEST(PlaybackWatchRoadTest, SeekWhoseFirstPictureStands) {
  Drive({"SeekWhoseFirstPictureStands",
        60000,
        true,
        {
          {   -40, Do::kNewRequest},
          {   -39, Do::kNewPlayer, 0},
          {   -35, Do::kStartRun, 25800},
          {    82, Do::kSeek, 26400, 0x49db, 0},  // Right
          {   486, Do::kSeek, 29940, 0xc1b5, 1},  // the bar at 49.9 %
          {   500,  29940, "BBP", 1.00,  29940,  29940, 0xff4b, 0xc1b5,  kNo, "cover"},
          //        libvlc draws the place sought at 29940 ms before it plays there: the picture covered until it plays.
          {   501, Do::kPlaying, -1},
          {  1001,  30330, "PPP", 1.00,  30330,  30330,    kNo, 0x49db,  222, "uncover"},
          {  1503,  30830, "PPP", 1.00,  30830,  30830,    kNo, 0x49db,  222, "record B, handled B, clock 30830, loading, pause button, cover"},
          //        libvlc plays the place sought at 30830 ms but has decoded no picture since the seek: loading.
          {  2001,  31330, "BBP", 1.00,  30830,  31330,    kNo,    kNo,  222, ""},
          {  2502,  31830, "BBP", 1.00,  30830,  31830,    kNo,    kNo,  222, ""},
          {  3002,  32330, "BBP", 1.00,  30830,  32330,    kNo,    kNo,  222, ""},
          {  3515,  32830, "BBP", 1.00,  30830,  32830,    kNo,    kNo,  222, ""},
          {  4019,  33332, "BBP", 1.00,  30830,  33332, 0x744f,    kNo,  234, "record P, clock 33332"},
          //        Pictures come again at 33332 ms: playing.
          {  4515,  33830, "PPP", 1.00,  33830,  33830,    kNo,    kNo,  260, "uncover"},
          {  5017,  34331, "PPP", 1.00,  34331,  34331,    kNo,    kNo,  284, ""},
        }});
}

}  // namespace
