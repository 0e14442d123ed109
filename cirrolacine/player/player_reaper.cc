#include "player_reaper.h"

#include <vlc/vlc.h>

#include <chrono>
#include <cstdio>

PlayerReaper::PlayerReaper() : m_state(std::make_shared<State>()), m_thread(&PlayerReaper::Run, m_state) {}

PlayerReaper::~PlayerReaper() {
  {
    std::lock_guard<std::mutex> hold(m_state->lock);
    m_state->stopping = true;
  }
  m_state->wake.notify_all();
  if (WaitIdle(kLeaveWaitMs)) {
    m_thread.join();
    return;
  }
  // A stop that does not return holds nothing of the program's end: the
  // thread keeps what it shares and goes with the process.
  std::fprintf(stderr, "cirrolacine: libvlc did not let go of a player within %d ms; not waited for\n",
               kLeaveWaitMs);
  m_thread.detach();
}

void PlayerReaper::Hand(libvlc_media_player_t* player, libvlc_instance_t* instance, libvlc_media_t* media) {
  if (!player && !instance && !media) return;
  {
    std::lock_guard<std::mutex> hold(m_state->lock);
    m_state->queue.push_back({player, instance, media});
  }
  m_state->wake.notify_all();
}

bool PlayerReaper::Idle() {
  std::lock_guard<std::mutex> hold(m_state->lock);
  return m_state->queue.empty() && !m_state->busy;
}

bool PlayerReaper::WaitIdle(int timeoutMs) {
  State& s = *m_state;
  std::unique_lock<std::mutex> hold(s.lock);
  return s.idle.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&s] { return s.queue.empty() && !s.busy; });
}

void PlayerReaper::Run(std::shared_ptr<State> state) {
  State& s = *state;
  std::unique_lock<std::mutex> hold(s.lock);
  for (;;) {
    s.wake.wait(hold, [&s] { return s.stopping || !s.queue.empty(); });
    if (s.queue.empty()) break;  // stopping, and everything is done
    Work work = s.queue.front();
    s.queue.pop_front();
    s.busy = true;
    hold.unlock();
    if (work.media) libvlc_media_release(work.media);
    if (work.player) {
      libvlc_media_player_stop(work.player);
      libvlc_media_player_release(work.player);
    }
    if (work.instance) libvlc_release(work.instance);
    hold.lock();
    s.busy = false;
    if (s.queue.empty()) s.idle.notify_all();
  }
}
