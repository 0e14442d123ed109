// KeyVolume: the volume the volume keys step from and to.
//
// A key step starts from the player's volume: 5 up or down; up adds nothing
// more once the volume is 200 or over (so 199 steps to 204, and 204 stays);
// down stops at 0. A player without an audio output (stopped after the end,
// or before its output is made) reports -1: the step then starts from the
// volume last known, the one the player reported or was given last (libvlc's
// 100 before any), never from -1. Without a player a step starts from 0.
//
// Thread: the UI thread.
#pragma once

class KeyVolume {
 public:
  // libvlc's volume of a new player.
  static constexpr int kInitial = 100;
  static constexpr int kStep = 5;
  // Up adds nothing from this volume on.
  static constexpr int kUpLimit = 200;

  // A volume the player reported or was given (a negative one is no volume).
  void Known(int volume) {
    if (volume >= 0) m_last = volume;
  }

  // The volume last known.
  int Last() const { return m_last; }

  // The volume after one key step. hasPlayer: a player exists; reported:
  // its volume (-1 when it has none). The result is known from then on.
  int Step(bool hasPlayer, int reported, bool up) {
    int b = 0;
    if (hasPlayer) b = reported >= 0 ? reported : m_last;
    int c = up ? (b >= kUpLimit ? b : b + kStep) : b - kStep;
    if (c < 0) c = 0;
    m_last = c;
    return c;
  }

 private:
  int m_last = kInitial;
};
