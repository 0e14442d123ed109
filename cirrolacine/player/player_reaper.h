// PlayerReaper: stops and frees libvlc players and instances on a thread of
// its own, so that the UI thread never waits for libvlc to wind a stream down.
//
// The owner detaches every callback of the player and the instance before it
// hands them over: nothing of the owner is called from here.
//
// Thread: Hand and Idle from the owner's thread; the work on the reaper's.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

struct libvlc_instance_t;
struct libvlc_media_t;
struct libvlc_media_player_t;

class PlayerReaper {
 public:
  // How long the destruction waits for what was handed over: libvlc can
  // hang in a stop (its decoder waiting for pictures that never come), and
  // the program still ends when it is asked to.
  static constexpr int kLeaveWaitMs = 2000;

  PlayerReaper();
  // Finishes what was handed over (waiting at most kLeaveWaitMs), then ends
  // the thread; a thread still in libvlc then is left to the process's end.
  ~PlayerReaper();
  PlayerReaper(const PlayerReaper&) = delete;
  PlayerReaper& operator=(const PlayerReaper&) = delete;

  // Takes them all (any may be null): the media is released (which ends its
  // parsing, when it is being parsed), the player stopped and released, then
  // the instance released.
  void Hand(libvlc_media_player_t* player, libvlc_instance_t* instance, libvlc_media_t* media = nullptr);
  // True when nothing is waiting or being freed.
  bool Idle();
  // Waits until Idle or the time is over; true when idle.
  bool WaitIdle(int timeoutMs);

 private:
  struct Work {
    libvlc_media_player_t* player;
    libvlc_instance_t* instance;
    libvlc_media_t* media;
  };
  // Shared with the thread, which keeps it when it is left behind.
  struct State {
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Work> queue;
    bool busy = false;
    bool stopping = false;
  };
  static void Run(std::shared_ptr<State> state);

  std::shared_ptr<State> m_state;
  std::thread m_thread;
};
