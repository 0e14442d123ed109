// CIpcCmdClientMgr: what the player serves on its channel to the desktop
// client. Duct calls Play and Exit on its own threads; both only allocate a
// task and post it to the UI loop (Kore::CMessageLoop::g_UILoop).
//
// The play task (CVideoPalyTask) runs on the UI thread: it makes the view
// manager and the player window when they do not exist yet, keeps the
// position of the video that is being left, reads the new video's position
// and plays it.
//
// The process has one CIpcCmdClientMgr, made during start-up and never
// destroyed.
#pragma once

#include <memory>

#include "corekit/thread/singleton.h"
#include "corekit/thread/task.h"
#include "czlogin/base/disk_view_mgr.h"
#include "duct/VideoPlayClient.h"

class CVideoPlayerWnd;

class CIpcCmdClientMgr : public Kore::Singleton<CIpcCmdClientMgr>, public IVideoPlayClient {
 public:
  // How long after an exit request the process ends.
  static constexpr int kExitDelayMs = 1500;

  // Carries one play request (or only the window's creation) to the UI
  // thread.
  class CVideoPalyTask : public Kore::CTask {
   public:
    // play: 0 only makes and shows the window, 1 also plays the request.
    CVideoPalyTask(const VideoPlayRequest& request, unsigned char play) : m_request(request), m_play(play) {}
    void Run() override;

   private:
    VideoPlayRequest m_request;
    unsigned char m_play;
  };

  CIpcCmdClientMgr() = default;
  ~CIpcCmdClientMgr() override = default;

  // IVideoPlayClient (any thread): 1 when posted, 0 when the UI loop has
  // quit (the task is destroyed here).
  int Play(const VideoPlayRequest& request) override;
  int Exit() override;

  // The player's view factory: "VideoPlay@CVideoPlayerWnd" makes the player
  // window; any other name nothing.
  static std::shared_ptr<Cirrola::CGantryView> CreatePlayerView(const COVStringW& viewName);

  // The window, once its creation was tried (null before, or when it
  // failed). UI thread.
  static std::shared_ptr<CVideoPlayerWnd> Window();
  // Drops the window (the end of the program). UI thread.
  static void ReleaseWindow();

  // Keeps the position of the video the window plays (for its file and
  // account) unless it is at the very start or the very end. UI thread.
  static void StoreLeavingPosition(CVideoPlayerWnd* window);
};
