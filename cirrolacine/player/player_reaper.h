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
#include <mutex>
#include <thread>

struct libvlc_instance_t;
struct libvlc_media_t;
struct libvlc_media_player_t;

class PlayerReaper {
 public:
  PlayerReaper();
  // Finishes what was handed over, then ends the thread.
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
  void Run();

  std::mutex m_lock;
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::deque<Work> m_queue;
  bool m_busy = false;
  bool m_stopping = false;
  std::thread m_thread;
};
