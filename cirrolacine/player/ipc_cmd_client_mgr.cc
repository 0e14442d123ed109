/*
 * Turns play and exit requests into tasks for the UI loop, and there creates, feeds and shows the
 * single player window. The window lives in a shared holder that the play task fills on its first
 * run and later runs reuse. Holder and flag have no lock, so they rely on being touched from the
 * UI thread alone.
 */
#include "ipc_cmd_client_mgr.h"

#include "corekit/thread/message_loop.h"
#include "play_position.h"
#include "video_player_wnd.h"
#include "gantry/gantry_window.h"

namespace {

// The window holder and the once-flag of its creation (UI thread).
std::shared_ptr<CVideoPlayerWnd>& Holder() {
  // Allocated and never deleted, so no static destructor tears the window down at exit;
  // ReleaseWindow does that.
  static auto* holder = new std::shared_ptr<CVideoPlayerWnd>();
  return *holder;
}
// Set before the attempt and never cleared, so a failed or released window is not created again.
bool g_creationTried = false;

// Takes ownership of the task: the loop has it after a successful post, otherwise it is deleted
// here.
int PostToUi(Kore::CTask* task, int delayMs) {
  Kore::CMessageLoop* loop = Kore::CMessageLoop::g_UILoop;
  if (loop && loop->PostTask(task, delayMs)) return 1;
  delete task;
  return 0;
}

}  // namespace

int CIpcCmdClientMgr::Play(const VideoPlayRequest& request) {
  return PostToUi(new CVideoPalyTask(request, 1), 0);
}

int CIpcCmdClientMgr::Exit() { return PostToUi(new Kore::CMessageLoop::QuitTask(), kExitDelayMs); }

std::shared_ptr<Cirrola::CGantryView> CIpcCmdClientMgr::CreatePlayerView(const COVStringW& viewName) {
  if (!(viewName == CVideoPlayerWnd::kViewName)) return nullptr;
  // Its construction starts the local relay.
  return std::make_shared<CVideoPlayerWnd>(viewName);
}

std::shared_ptr<CVideoPlayerWnd> CIpcCmdClientMgr::Window() { return Holder(); }

void CIpcCmdClientMgr::ReleaseWindow() { Holder().reset(); }

void CIpcCmdClientMgr::StoreLeavingPosition(CVideoPlayerWnd* window) {
  if (!window || !window->HasElements()) return;
  const VideoPlayRequest& current = window->CurrentRequest();
  int position = window->SeekBarPosition();
  // 1000 is the end of the seek bar and is treated like 0: neither is stored, while 437 is.
  if (position == 1000) position = 0;
  if (!current.fileId.empty() && position != 0)
    PlayRecords::WritePlayPosition(current.fileId, position, current.uin);
}

void CIpcCmdClientMgr::CVideoPalyTask::Run() {
  if (!Cirrola::CDiskViewMgr::GetSingletonPtr()) new Cirrola::CDiskViewMgr(&CIpcCmdClientMgr::CreatePlayerView);
  if (!g_creationTried) {
    g_creationTried = true;
    std::shared_ptr<Cirrola::CGantryView> view =
        Cirrola::CDiskViewMgr::GetSingletonPtr()->CreateView(CVideoPlayerWnd::kViewName, nullptr, nullptr);
    Holder() = std::dynamic_pointer_cast<CVideoPlayerWnd>(view);
  }
  std::shared_ptr<CVideoPlayerWnd> window = Holder();
  if (!window) return;
  if (m_play == 1) {
    // Must come before the read and the play: the window still describes the old video, and
    // replaying the same file then finds the position just stored.
    StoreLeavingPosition(window.get());
    const int position = PlayRecords::ReadPlayPosition(m_request.fileId, m_request.uin);
    if (position == -1) window->Play(m_request);
    else window->PlayFromPosition(m_request, position);
  }
  window->Show(SW_SHOW);
}
