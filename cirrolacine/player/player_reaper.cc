#include "player_reaper.h"

#include <vlc/vlc.h>

#include <chrono>

PlayerReaper::PlayerReaper() : m_thread([this] { Run(); }) {}

PlayerReaper::~PlayerReaper() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_stopping = true;
  }
  m_wake.notify_all();
  m_thread.join();
}

void PlayerReaper::Hand(libvlc_media_player_t* player, libvlc_instance_t* instance, libvlc_media_t* media) {
  if (!player && !instance && !media) return;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_queue.push_back({player, instance, media});
  }
  m_wake.notify_all();
}

bool PlayerReaper::Idle() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_queue.empty() && !m_busy;
}

bool PlayerReaper::WaitIdle(int timeoutMs) {
  std::unique_lock<std::mutex> hold(m_lock);
  return m_idle.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return m_queue.empty() && !m_busy; });
}

void PlayerReaper::Run() {
  std::unique_lock<std::mutex> hold(m_lock);
  for (;;) {
    m_wake.wait(hold, [this] { return m_stopping || !m_queue.empty(); });
    if (m_queue.empty()) break;  // stopping, and everything is done
    Work work = m_queue.front();
    m_queue.pop_front();
    m_busy = true;
    hold.unlock();
    if (work.media) libvlc_media_release(work.media);
    if (work.player) {
      libvlc_media_player_stop(work.player);
      libvlc_media_player_release(work.player);
    }
    if (work.instance) libvlc_release(work.instance);
    hold.lock();
    m_busy = false;
    if (m_queue.empty()) m_idle.notify_all();
  }
}
