// PlayerReaper: stops and frees libvlc players and instances on threads of
// its own, so that the UI thread never waits for libvlc to wind a stream down.
// Each player handed over is stopped on a thread of its own: libvlc can take
// many seconds over one stop (a player seeked while paused: its video output
// sleeps until a picture's time far ahead before it lets the stop go on), and
// a player let go after it would go on playing, and drawing, meanwhile.
//
// The owner detaches every callback of the player and the instance before it
// hands them over: nothing of the owner is called from here.
//
// Thread: Hand, Idle, Freed and WaitIdle from the owner's thread; the work on
// the reaper's threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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
  // the threads; a thread still in libvlc then is left to the process's end.
  ~PlayerReaper();
  PlayerReaper(const PlayerReaper&) = delete;
  PlayerReaper& operator=(const PlayerReaper&) = delete;

  // Takes them all (any may be null): the media is released (which ends its
  // parsing, when it is being parsed), the player stopped and released, then
  // the instance released, and the memory their threads freed is given back
  // to the system; on a thread of their own, beside what was handed over
  // before.
  void Hand(libvlc_media_player_t* player, libvlc_instance_t* instance, libvlc_media_t* media = nullptr);
  // True when nothing is being freed.
  bool Idle();
  // How many handovers have been freed so far (it only grows).
  uint64_t Freed();
  // Waits until Idle or the time is over; true when idle.
  bool WaitIdle(int timeoutMs);

 private:
  struct Work {
    libvlc_media_player_t* player;
    libvlc_instance_t* instance;
    libvlc_media_t* media;
  };
  // Shared with the threads, which keep it when they are left behind.
  struct State {
    std::mutex lock;
    std::condition_variable idle;
    int busy = 0;         // handovers being freed
    uint64_t freed = 0;   // handovers freed
  };
  struct Worker {
    std::thread thread;
    std::shared_ptr<bool> done;  // under State::lock
  };
  static void Free(std::shared_ptr<State> state, Work work, std::shared_ptr<bool> done);
  // Joins the threads whose work is over (each has only its return left).
  void JoinDone();

  std::shared_ptr<State> m_state;
  std::vector<Worker> m_workers;
};
