#include "player_app.h"

#include "corekit/log/log.h"
#include "corekit/thread/message_loop.h"
#include "czlogin/base/covim_base.h"
#include "czlogin/base/gantry_boot/gantry_boot_calls.h"
#include "czlogin/base/global_data.h"
#include "duct/IpcClientProxy.h"
#include "ipc_cmd_client_mgr.h"
#include "mainstay/OVBugReport.h"
#include "relay_log.h"
#include "signer_check.h"
#include "video_player_wnd.h"

namespace {

using DerAdud::CirrolaIPC::CIpcClientProxy;

}  // namespace

LPCWSTR CPlayerHooks::InstanceEventName() { return u"{224BF58A-4B64-465F-B945-A8C9C4AB4A42}"; }

void CPlayerHooks::OnInstanceExists() { SignerCheck::EndLoginProcesses(SignerCheck::BuiltInPublisher()); }

void CPlayerHooks::OnCrashReporterReady() { OVBugReport::SetBugReportUin(0, 0); }

void CPlayerHooks::BeforeUiLoop() {
  AppSteps::StartLogger();
  flowpipe::set_log_hook([](const std::string& record) {
    if (CLog* log = CLog::GetSingletonPtr()) {
      const COVStringW text(UTF8, record.c_str(), static_cast<int>(record.size()));
      log->OutputDebugLog(0, u"proxy_server.cc", 0, u"flowpipe::proxy_server::run", 1, u"VIDEO_PLAYER_LOG", u"%s",
                          text.GetString());
    }
  });
}

void CPlayerHooks::CreateManagers() {
  GlobalData::SetupGlobalData();
  CIpcClientProxy* channel = new CIpcClientProxy();
  CIpcCmdClientMgr* commands = new CIpcCmdClientMgr();
  channel->SetVideoClient(commands);
}

void CPlayerHooks::StartChannel() {
  if (CIpcClientProxy* channel = CIpcClientProxy::GetSingletonPtr()) {
    channel->Init(DerAdud::CirrolaIPC::IPC_PROTOCOL_VIDEO);
    channel->StartUpListen();
  }
}

void CPlayerHooks::BeforeLoopRuns() {
  auto* play = new CIpcCmdClientMgr::CVideoPalyTask(VideoPlayRequest(), 0);
  if (!Kore::CMessageLoop::g_UILoop->PostTask(play, 0)) delete play;
}

void CPlayerHooks::AfterLoop() {
  // No command arrives any more.
  if (CIpcClientProxy* channel = CIpcClientProxy::GetSingletonPtr()) {
    channel->UnInit();
    channel->SetVideoClient(nullptr);
  }
  // The position of the video that plays when the program ends is kept, as
  // the next play request would have kept it.
  if (std::shared_ptr<CVideoPlayerWnd> window = CIpcCmdClientMgr::Window())
    CIpcCmdClientMgr::StoreLeavingPosition(window.get());
  // The window lets go of libvlc and of its windows while the platform is
  // still there.
  CIpcCmdClientMgr::ReleaseWindow();
  Kore::Singleton<Cirrola::CDiskViewMgr>::Release();
  flowpipe::set_log_hook(nullptr);
  // The lines logged last are written too.
  AppSteps::StopLogger();
}

int RunPlayer() {
  GantryBoot::InstallGantryBootCalls();
  CPlayerHooks hooks;
  CAppModule module(&hooks);
  return static_cast<int>(module.Run());
}
