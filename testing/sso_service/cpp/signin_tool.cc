// sso_signin: signs an account in with the sign-on stand-in as another
// program of this computer would (its own service id), so the account shows
// in the quick-login list of every other program's control. For tests of the
// login program's fast-login tab.
//   sso_signin --url URL [--ca FILE] [--service-id N] --account TEXT --password TEXT
//   sso_signin --url URL [--ca FILE] [--service-id N] --account TEXT --sign-out
// Works on the caller's XDG folders. Prints the event codes it saw; exit 0
// when the login succeeded (or the sign-out was done), 1 otherwise.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "passgate/pg_password.h"
#include "passgate/pg_ui_ctrl.h"
#include "win/utf.h"

namespace {

struct Loop {
  std::mutex lock;
  std::condition_variable cv;
  std::deque<PGTask> tasks;
};

class Sink final : public IPGUICtrlEvents {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IPGUICtrlEvents || riid == IID_IUnknown) {
      *ppv = static_cast<IPGUICtrlEvents*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT OnCtrlEvent(LONG, IUnknown* data) override {
    CComPtr<IPGData> bag;
    if (FAILED(data->QueryInterface(IID_IPGData, reinterpret_cast<void**>(&bag)))) return E_FAIL;
    LONG code = 0;
    bag->GetInt("nPGUI_EventSink_nEVENTCode", &code);
    std::printf("event %ld\n", static_cast<long>(code));
    if (code == PGUI_EVENT_SUCCESS) result = 0;
    if (code == PGUI_EVENT_SUCCESS || code == PGUI_EVENT_FAILED || code == PGUI_EVENT_ERROR ||
        code == PGUI_EVENT_TIMEOUT || code == PGUI_EVENT_INITFAILED) {
      ended = true;
    }
    return S_OK;
  }
  bool ended = false;
  int result = 1;
};

int Usage() {
  std::fprintf(stderr,
               "usage: sso_signin --url URL [--ca FILE] [--service-id N] --account TEXT "
               "(--password TEXT | --sign-out)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string url, ca, account, password;
  unsigned long service_id = 1234;
  bool sign_out = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--url") url = next();
    else if (a == "--ca") ca = next();
    else if (a == "--service-id") service_id = std::strtoul(next().c_str(), nullptr, 10);
    else if (a == "--account") account = next();
    else if (a == "--password") password = next();
    else if (a == "--sign-out") sign_out = true;
    else return Usage();
  }
  if (url.empty() || account.empty() || (password.empty() && !sign_out) || !service_id) return Usage();

  auto loop = std::make_shared<Loop>();
  PGEventPoster poster = [loop](PGTask t) {
    std::lock_guard<std::mutex> hold(loop->lock);
    loop->tasks.push_back(std::move(t));
    loop->cv.notify_all();
    return true;
  };
  Sink sink;
  int result = 1;
  {
    CComPtr<IPGUICtrl> ctrl;
    PGCreateUICtrl(&ctrl);
    ctrl->SetEventPoster(poster);
    DWORD cookie = 0;
    ctrl->Advise(&sink, &cookie);
    CComPtr<IPGData> init;
    PGCreateData(&init);
    init->PutDWord("dwPGUICtrl_Init_dwServiceID", static_cast<DWORD>(service_id));
    init->PutString("strPassgate_ServiceUrl", Utf8ToUtf16(url).c_str());
    if (!ca.empty()) init->PutString("strPassgate_CAFile", Utf8ToUtf16(ca).c_str());
    if (FAILED(ctrl->Init(0, init))) {
      std::fprintf(stderr, "sso_signin: the control could not be set up\n");
      return 1;
    }
    const std::u16string text = Utf8ToUtf16(account);
    if (sign_out) {
      // The session this tool made earlier is in the list of this computer:
      // a ticket request finds it, and the sign-out then revokes it.
      ctrl->Login(text.c_str(), PGUI_LOGIN_TICKET, nullptr, nullptr);
    } else {
      BYTE digest[16];
      PGPasswordDigest(password.data(), password.size(), digest);
      CComPtr<IPGBuffer> buffer;
      PGCreateBuffer(&buffer);
      buffer->SetData(digest, 16);
      std::memset(digest, 0, sizeof digest);
      ctrl->Login(text.c_str(), PGUI_LOGIN_PASSWORD, buffer, nullptr);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!sink.ended) {
      PGTask task;
      {
        std::unique_lock<std::mutex> hold(loop->lock);
        if (!loop->cv.wait_until(hold, deadline, [&] { return !loop->tasks.empty(); })) break;
        task = std::move(loop->tasks.front());
        loop->tasks.pop_front();
      }
      task();
    }
    result = sink.result;
    if (sign_out && result == 0) {
      CComPtr<IPGData> bye;
      PGCreateData(&bye);
      bye->PutString("strSSO_In_Params_strInAccountValue", text.c_str());
      result = ctrl->DoOpt(PGUI_OPT_LOGOUT, bye, nullptr) == S_OK ? 0 : 1;
    }
    ctrl->Unadvise(cookie);
  }
  return result;
}
