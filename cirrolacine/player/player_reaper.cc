#include "player_reaper.h"

#include <malloc.h>
#include <vlc/vlc.h>

#include <chrono>
#include <cstdio>

PlayerReaper::PlayerReaper() : m_state(std::make_shared<State>()) {}

PlayerReaper::~PlayerReaper() {
  const bool idle = WaitIdle(kLeaveWaitMs);
  JoinDone();
  if (idle) return;
  // A stop that does not return holds nothing of the program's end: its
  // thread keeps what it shares and goes with the process.
  std::fprintf(stderr, "cirrolacine: libvlc did not let go of a player within %d ms; not waited for\n",
               kLeaveWaitMs);
  for (Worker& w : m_workers) w.thread.detach();
  m_workers.clear();
}

void PlayerReaper::Hand(libvlc_media_player_t* player, libvlc_instance_t* instance, libvlc_media_t* media) {
  if (!player && !instance && !media) return;
  JoinDone();
  auto done = std::make_shared<bool>(false);
  {
    std::lock_guard<std::mutex> hold(m_state->lock);
    ++m_state->busy;
  }
  m_workers.push_back({std::thread(&PlayerReaper::Free, m_state, Work{player, instance, media}, done), done});
}

bool PlayerReaper::Idle() {
  std::lock_guard<std::mutex> hold(m_state->lock);
  return m_state->busy == 0;
}

uint64_t PlayerReaper::Freed() {
  std::lock_guard<std::mutex> hold(m_state->lock);
  return m_state->freed;
}

bool PlayerReaper::WaitIdle(int timeoutMs) {
  State& s = *m_state;
  std::unique_lock<std::mutex> hold(s.lock);
  return s.idle.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&s] { return s.busy == 0; });
}

void PlayerReaper::JoinDone() {
  std::vector<Worker> done;
  {
    std::lock_guard<std::mutex> hold(m_state->lock);
    for (auto it = m_workers.begin(); it != m_workers.end();) {
      if (*it->done) {
        done.push_back(std::move(*it));
        it = m_workers.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (Worker& w : done) w.thread.join();
}

void PlayerReaper::Free(std::shared_ptr<State> state, Work work, std::shared_ptr<bool> done) {
  if (work.media) libvlc_media_release(work.media);
  if (work.player) {
    libvlc_media_player_stop(work.player);
    libvlc_media_player_release(work.player);
  }
  if (work.instance) libvlc_release(work.instance);
  // What the player's threads freed goes back to the system. Each player
  // makes its video output anew, in a thread of its own, and on OpenGL the
  // driver's work there (Mesa's software rasteriser compiles its shaders for
  // every new context) comes and goes in about 15 MB of small blocks in that
  // thread's malloc arena; glibc gives an arena's free memory back only from
  // its top, so each arena such a thread had used kept it, and the next
  // player's output often gets another arena: the player grew by that much
  // a play.
  malloc_trim(0);
  State& s = *state;
  std::lock_guard<std::mutex> hold(s.lock);
  *done = true;
  ++s.freed;
  if (--s.busy == 0) s.idle.notify_all();
}
