// The sign-on platform object and its QR service (pg_platform.h).
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "com_object.h"
#include "crypto.h"
#include "http_loop.h"
#include "log.h"
#include "passgate/pg_platform.h"
#include "settings.h"
#include "sso_client.h"
#include "win/utf.h"

const CLSID CLSID_Passgate = {0xAAB94C00, 0x32B8, 0x4086, {0x9D, 0x59, 0xAC, 0x4A, 0x41, 0xC7, 0xB9, 0x58}};
const IID IID_IPassgate = {0x76A1FC45, 0x70B3, 0x4E01, {0x9F, 0x6F, 0xBB, 0x53, 0x8C, 0x9D, 0x0E, 0x07}};
const IID IID_IPGQRService = {0x1E14C0A6, 0x4CBA, 0x46FB, {0x8C, 0x9C, 0xED, 0xFF, 0xAD, 0x44, 0x29, 0x3F}};
const IID IID_IPGQRTask = {0x5B0E2D71, 0x6C0A, 0x4F4B, {0x9A, 0x0C, 0x3E, 0x61, 0xD3, 0xA3, 0xB2, 0x05}};
const IID IID_IPGQRNotify = {0x5B0E2D71, 0x6C0A, 0x4F4B, {0x9A, 0x0C, 0x3E, 0x61, 0xD3, 0xA3, 0xB2, 0x06}};

namespace passgate {
namespace {

// What a task and its posted events share; UI thread only.
struct TaskState {
  uint32_t app_id = 0;
  bool started = false;
  bool stopped = false;
  std::shared_ptr<FlowHandle> handle;

  // Setting stopped makes Deliver drop events that are already posted but not yet run, which
  // cancelling the handle alone can't do. Calling it again does no harm, since the handle is gone
  // by then.
  void Stop() {
    stopped = true;
    if (handle) handle->Cancel();
    handle.reset();
  }
};

class PlatformCore : public std::enable_shared_from_this<PlatformCore> {
 public:
  // Tasks are cancelled while the loop they were started on still exists; resetting loop_ then
  // joins its thread.
  ~PlatformCore() {
    StopAll();
    loop_.reset();
  }

  // Each task copies the poster when it starts, so a change here reaches only tasks started later.
  HRESULT SetEventPoster(const PGEventPoster& p) {
    poster_ = p;
    return S_OK;
  }

  HRESULT Init(IPGData* options) {
    // A repeated Init succeeds without reading its options. A failed one leaves inited_ false and
    // may be tried again.
    if (inited_) return S_OK;
    std::string why;
    if (!ResolveServiceSettings(options, &settings_, &why)) {
      PG_LOG(1, "the sign-on service settings are not usable: %s", why.c_str());
      return E_FAIL;
    }
    // A poster set on this object takes precedence over the process default.
    if (!poster_) poster_ = PGGetDefaultEventPoster();
    if (!poster_) {
      PG_LOG(1, "no event poster: QR events could not reach the UI thread");
      return E_FAIL;
    }
    loop_ = std::make_unique<HttpLoop>();
    inited_ = true;
    return S_OK;
  }

  // Ends the tasks and releases the notify objects along with the registrations. The loop,
  // settings and poster stay, so an application registered afterwards can start tasks without
  // another Init.
  HRESULT Uninit() {
    StopAll();
    apps_.clear();
    return S_OK;
  }

  // Registers an application, or replaces its registration. Replacing stops the tasks started
  // under the old one and issues a new access key, so the earlier key no longer fits
  // UnregisterApp.
  HRESULT RegisterApp(DWORD pid, LPCWSTR name, IPGQRNotify* notify, DWORD app_id, IPGData* out_bag) {
    if (!notify || !app_id) return E_INVALIDARG;
    App app;
    app.pid = pid;
    app.name = name ? name : u"";
    app.notify = notify;
    // Sixteen random bytes become 32 hex digits. The key reaches the caller only through out_bag,
    // and UnregisterApp asks for it again.
    app.access_key = Utf8ToUtf16(ToHex(RandomBytes(16)));
    if (out_bag) out_bag->PutString("strSSO_Init_strAccessKey", app.access_key.c_str());
    StopTasksOf(app_id);
    apps_[app_id] = app;
    PG_LOG(2, "application %u registered (process %u)", app_id, pid);
    return S_OK;
  }

  HRESULT UnregisterApp(DWORD app_id, LPCWSTR access_key) {
    auto it = apps_.find(app_id);
    if (it == apps_.end()) return E_INVALIDARG;
    const std::u16string given = access_key ? access_key : u"";
    if (!SameBytes(Utf16ToUtf8(given), Utf16ToUtf8(it->second.access_key))) return E_ACCESSDENIED;
    // StopTasksOf changes tasks_ but not apps_, so the iterator is still good for the erase.
    StopTasksOf(app_id);
    apps_.erase(it);
    PG_LOG(2, "application %u unregistered", app_id);
    return S_OK;
  }

  // Starts the QR flow for a registered application. A task object runs once: started is set only
  // after the checks pass, so a call refused for its parameters may be repeated, but a stopped
  // task can't be started again.
  HRESULT StartTask(const std::shared_ptr<TaskState>& task, IPGData* params) {
    if (!params) return E_POINTER;
    if (task->started) return E_UNEXPECTED;
    if (!inited_) return E_UNEXPECTED;
    DWORD app_id = 0, version = 0;
    params->GetDWord("SSO_QR_dwAppId", &app_id);
    params->GetDWord("SSO_QR_dwAppClientVer", &version);
    // An app id left at 0 ends here too, because RegisterApp never stores 0.
    if (apps_.find(app_id) == apps_.end()) return E_INVALIDARG;
    BSTR name = nullptr;
    std::u16string app_name;
    // The length comes from the BSTR itself, not from a search for a terminating zero.
    if (SUCCEEDED(params->GetString("SSO_QR_strAppName", &name))) app_name.assign(name, SysStringLen(name));
    SysFreeString(name);
    QrParams qp;
    qp.app_id = app_id;
    qp.app_name = Utf16ToUtf8(app_name);
    qp.client_version = version;
    task->app_id = app_id;
    task->started = true;
    tasks_.push_back(task);
    // The step callback holds weak pointers because this object owns the loop and the loop holds
    // the callback; strong ones would form a cycle. They are locked only inside the posted
    // function, on the UI thread, so the callback can't release the last reference on the loop's
    // thread, which would then have to join itself.
    std::weak_ptr<PlatformCore> weak = shared_from_this();
    std::weak_ptr<TaskState> weak_task = task;
    PGEventPoster poster = poster_;
    PG_LOG(2, "QR task started for application %u", app_id);
    task->handle = StartQrTask(loop_.get(), settings_, CurrentProxy(), qp, [weak, weak_task, poster](QrStep& s) {
      // The step is only borrowed for the call, so it is copied into a shared object that lives
      // until the posted function has run.
      auto step = std::make_shared<QrStep>(s);
      poster([weak, weak_task, step] {
        auto core = weak.lock();
        auto t = weak_task.lock();
        if (core && t) core->Deliver(*t, *step);
      });
    });
    return S_OK;
  }

 private:
  struct App {
    DWORD pid = 0;
    std::u16string name;
    CComPtr<IPGQRNotify> notify;
    std::u16string access_key;
  };

  void StopTasksOf(uint32_t app_id) {
    for (auto& w : tasks_) {
      if (auto t = w.lock()) {
        if (t->app_id == app_id) t->Stop();
      }
    }
    Prune();
  }

  void StopAll() {
    for (auto& w : tasks_) {
      if (auto t = w.lock()) t->Stop();
    }
    tasks_.clear();
  }

  // Keeps entries whose task still exists and isn't stopped. The list holds weak pointers, so it
  // doesn't keep a task alive; its QrTask does.
  void Prune() {
    std::vector<std::weak_ptr<TaskState>> live;
    for (auto& w : tasks_) {
      auto t = w.lock();
      if (t && !t->stopped) live.push_back(w);
    }
    tasks_.swap(live);
  }

  // Turns a step into an event code and a bag, then hands the bag's serialized bytes to the
  // application's notify object. Runs on the UI thread through the poster.
  void Deliver(TaskState& task, QrStep& step) {
    // The task may have been stopped between posting and delivery.
    if (task.stopped) return;
    auto app = apps_.find(task.app_id);
    if (app == apps_.end()) return;
    CComPtr<IPGData> bag;
    PGCreateData(&bag);
    DWORD code = PGQR_EVENT_FAIL;
    switch (step.kind) {
      case QrStep::kPicture:
        code = PGQR_EVENT_PICTURE;
        bag->PutBytes("SSO_QR_bufQRPic", step.picture.data(), static_cast<DWORD>(step.picture.size()));
        bag->PutDWord("SSO_QR_dwTimeoutSeconds", step.timeout_seconds);
        break;
      case QrStep::kState:
        code = PGQR_EVENT_STATE;
        bag->PutDWord("SSO_QR_dwValidateState", step.state);
        break;
      case QrStep::kConfirmed:
        code = PGQR_EVENT_CONFIRMED;
        bag->PutBytes("SSO_QR_bufQRTicket", step.ticket.data(), static_cast<DWORD>(step.ticket.size()));
        bag->PutString("SSO_QR_strAccount", Utf8ToUtf16(step.account).c_str());
        Wipe(&step.ticket);
        task.stopped = true;  // the task ends here
        break;
      case QrStep::kFailed:
        code = PGQR_EVENT_FAIL;
        bag->PutDWord("SSO_QR_Fail_dwErrorCode", step.fail_code);
        bag->PutString("SSO_QR_Fail_strMessage", Utf8ToUtf16(FailText(step)).c_str());
        bag->PutWord("SSO_QR_Fail_wCsCmd", 0);
        // The field is one byte wide, so only the low eight bits of the type are kept: 258 would
        // arrive as 2.
        bag->PutByte("SSO_QR_Fail_cServerReplyCode", static_cast<BYTE>(step.failure.type & 0xff));
        bag->PutDWord("SSO_QR_Fail_dwServerErrorCode", static_cast<DWORD>(step.failure.http_status));
        // Set before the notification, so further steps of this task are dropped even if they were
        // already posted.
        task.stopped = true;
        break;
    }
    PG_LOG(2, "QR event %u for application %u", code, task.app_id);
    CComPtr<IPGBuffer> bytes;
    if (FAILED(bag->Serialize(&bytes))) return;
    // The callback may unregister its own application, which erases the entry app points to; this
    // extra reference keeps the notify object alive until the call returns.
    CComPtr<IPGQRNotify> notify = app->second.notify;
    notify->OnQREvent(code, bytes->GetData(), bytes->GetSize());
  }

  static std::string FailText(const QrStep& step) {
    switch (step.fail_code) {
      case PGQR_FAIL_EXPIRED: return "二维码已失效";
      case PGQR_FAIL_REFUSED: return "已在手机上拒绝登录";
      case PGQR_FAIL_NETWORK: return "网络连接失败";
      case PGQR_FAIL_TIMEOUT: return "网络连接超时";
      // For other codes the message that came with the failure is shown, with a fixed text when it
      // is empty.
      default: return step.failure.message.empty() ? "二维码登录遇到错误" : step.failure.message;
    }
  }

  PGEventPoster poster_;
  bool inited_ = false;
  ServiceSettings settings_;
  std::unique_ptr<HttpLoop> loop_;
  std::map<DWORD, App> apps_;
  std::vector<std::weak_ptr<TaskState>> tasks_;
};

class QrTask final : public RefCounted<IPGQRTask> {
 public:
  explicit QrTask(std::shared_ptr<PlatformCore> core) : core_(std::move(core)), state_(std::make_shared<TaskState>()) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return QueryOne(riid, IID_IPGQRTask, ppv); }
  HRESULT Start(IPGData* params, DWORD) override { return core_->StartTask(state_, params); }
  HRESULT Stop(DWORD) override {
    state_->Stop();
    return S_OK;
  }

 private:
  // Releasing the last reference stops the flow, so a caller who wants events must keep the task
  // object.
  ~QrTask() override { state_->Stop(); }
  // Shared with the Passgate object, so the core and its loop last as long as any task does.
  std::shared_ptr<PlatformCore> core_;
  std::shared_ptr<TaskState> state_;
};

class Passgate final : public RefCounted<IPassgate>, public IPGQRService {
 public:
  Passgate() : core_(std::make_shared<PlatformCore>()) {}

  // Both bases declare AddRef and Release; these overrides send calls through either interface to
  // the single count.
  ULONG AddRef() override { return RefCounted<IPassgate>::AddRef(); }
  ULONG Release() override { return RefCounted<IPassgate>::Release(); }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // IPGQRService is the second base and has its own address within the object, hence the
    // explicit cast.
    if (riid == IID_IPGQRService) {
      *ppv = static_cast<IPGQRService*>(this);
      AddRef();
      return S_OK;
    }
    return QueryOne(riid, IID_IPassgate, ppv);
  }

  HRESULT CreateData(IPGData** out) override { return PGCreateData(out); }
  HRESULT SetEventPoster(const PGEventPoster& poster) override { return core_->SetEventPoster(poster); }
  HRESULT Init(DWORD, IPGData* options) override { return core_->Init(options); }
  HRESULT Uninit() override { return core_->Uninit(); }
  HRESULT RegisterApp(DWORD pid, LPCWSTR name, IPGQRNotify* notify, DWORD app_id, IPGData*,
                      IPGData** out) override {
    CComPtr<IPGData> bag;
    // A bag is made only if the caller wants one. It is handed over on success alone; after a
    // failure the local pointer releases it and *out isn't written.
    if (out) PGCreateData(&bag);
    const HRESULT hr = core_->RegisterApp(pid, name, notify, app_id, bag);
    if (SUCCEEDED(hr) && out) *out = bag.Detach();
    return hr;
  }
  HRESULT UnregisterApp(DWORD app_id, LPCWSTR access_key) override {
    return core_->UnregisterApp(app_id, access_key);
  }

  HRESULT CreateQRTask(DWORD, IPGQRTask** out) override {
    if (!out) return E_POINTER;
    *out = new QrTask(core_);
    return S_OK;
  }

 private:
  std::shared_ptr<PlatformCore> core_;
};

}  // namespace
}  // namespace passgate

HRESULT PGCreatePassgate(IPassgate** out) { return passgate::HandOut<IPassgate>(new passgate::Passgate(), out); }
