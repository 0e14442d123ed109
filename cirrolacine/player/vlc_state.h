// libvlc's player states, numbered as libvlc numbers them (libvlc_state_t):
// what libvlc's events record and the window's state poll handles.
#pragma once

enum VlcState : int {
  kVlcNothingSpecial = 0,
  kVlcOpening = 1,
  kVlcBuffering = 2,
  kVlcPlaying = 3,
  kVlcPaused = 4,
  kVlcStopped = 5,
  kVlcEnded = 6,
  kVlcError = 7,
};
