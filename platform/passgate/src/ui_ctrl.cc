// The sign-on control (pg_ui_ctrl.h).
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "account_store.h"
#include "com_object.h"
#include "crypto.h"
#include "http_loop.h"
#include "keys.h"
#include "log.h"
#include "passgate/pg_ui_ctrl.h"
#include "settings.h"
#include "signed_in_list.h"
#include "sso_client.h"
#include "win/utf.h"

const CLSID CLSID_PGUICtrl = {0x83335675, 0xFCF0, 0x45CE, {0xA9, 0xE6, 0x38, 0xC1, 0x50, 0xEF, 0xBE, 0x63}};
const IID IID_IPGUICtrl = {0x0A6C2A84, 0x5EFB, 0x4DA0, {0x9E, 0x79, 0x3C, 0xD6, 0x70, 0x9C, 0xE6, 0x92}};
const IID IID_IPGUICtrlEvents = {0xB3F1E3D0, 0x0A3B, 0x4808, {0x9E, 0xE1, 0x06, 0x15, 0x08, 0x68, 0x6C, 0xF9}};

namespace passgate {
namespace {

using namespace keys;  // NOLINT: the bag keys of this file

std::u16string Trim(const std::u16string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == u' ' || s[b] == u'\t')) ++b;
  while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t')) --e;
  return s.substr(b, e - b);
}

std::u16string Decimal(uint64_t v) { return Utf8ToUtf16(std::to_string(v)); }

// The account text names the account: its text, or its number in decimal.
bool Names(const std::u16string& text, const std::u16string& account, uint64_t uin) {
  // Blank text is refused first, or it would match an account whose own text is blank. With
  // account "anna" and number 10001, both " anna " and "10001" match, but "010001" does not.
  const std::u16string t = Trim(text);
  return !t.empty() && (t == Trim(account) || t == Decimal(uin));
}

long RenewalDelayMs(long expires_in_s) {
  // 3600 s gives 2880000 ms, that is 48 minutes. The bounds are one second, so that a tiny
  // lifetime does not renew in a tight loop, and 24 days, reached at a lifetime of 30 days; 24
  // days are 2073600000 ms, which still fits a signed 32-bit number.
  const long long ms = static_cast<long long>(expires_in_s) * 800;  // at four fifths of the lifetime
  return static_cast<long>(std::min<long long>(std::max<long long>(ms, 1000), 24LL * 24 * 3600 * 1000));
}

// State and logic behind UICtrl. It has to be used from one thread, the one the event poster
// delivers to, because its maps and sinks have no lock. Callbacks on the loop's thread do not
// touch this object; they post a call that finds the core through a weak pointer. Locking that
// pointer only in the posted call also keeps the last reference from being dropped on the loop's
// thread, where the destructor would wait for its own thread to end.
class CtrlCore : public std::enable_shared_from_this<CtrlCore> {
 public:
  // The order matters: the flows are cancelled first, sign-outs are waited for while the loop
  // still runs, then the loop is joined, and the inotify descriptor is closed last because the
  // loop's watch reads from it. Sign-outs are not in flows_, so the first step leaves them alone.
  ~CtrlCore() {
    for (auto& f : flows_) f.second.handle->Cancel();
    // A sign-out just asked for still reaches the service (bounded wait).
    {
      std::unique_lock<std::mutex> hold(revokes_->lock);
      revokes_->done.wait_for(hold, std::chrono::seconds(2), [this] { return revokes_->pending == 0; });
    }
    loop_.reset();  // joins the worker; nothing of this object runs there afterwards
    if (inotify_fd_ >= 0) close(inotify_fd_);
  }

  // ---------------------------------------------------------------- set-up

  HRESULT SetEventPoster(const PGEventPoster& p) {
    poster_ = p;
    return S_OK;
  }
  HRESULT SetNoticePresenter(const PGNoticePresenter& p) {
    presenter_ = p;
    return S_OK;
  }

  HRESULT Advise(IUnknown* sink, DWORD* cookie) {
    if (!sink || !cookie) return E_POINTER;
    CComPtr<IPGUICtrlEvents> events;
    if (FAILED(sink->QueryInterface(IID_IPGUICtrlEvents, reinterpret_cast<void**>(&events)))) return E_NOINTERFACE;
    *cookie = next_cookie_++;
    sinks_[*cookie] = events;
    return S_OK;
  }
  HRESULT Unadvise(DWORD cookie) { return sinks_.erase(cookie) ? S_OK : E_INVALIDARG; }

  // Values of in replace those given before.
  HRESULT SetOptions(IPGData* in) {
    if (!in) return E_POINTER;
    if (!options_) PGCreateData(&options_);
    CopyInto(in, options_);
    // After Init only the simple options take effect at once: a new service address or time-out is
    // stored in options_, but settings_ was resolved in Init and stays.
    if (inited_) ApplySimpleOptions();
    return S_OK;
  }

  // Can be tried again after a failure, with the options gathered so far kept; once it has
  // succeeded, further calls return S_OK and ignore in.
  HRESULT Init(IPGData* in) {
    if (inited_) return S_OK;
    if (in) SetOptions(in);
    if (!options_) PGCreateData(&options_);
    DWORD service_id = 0;
    if (FAILED(options_->GetDWord("dwPGUICtrl_Init_dwServiceID", &service_id)) || !service_id) {
      PG_LOG(1, "initialisation without a service id");
      return E_INVALIDARG;
    }
    std::string why;
    if (!ResolveServiceSettings(options_, &settings_, &why)) {
      PG_LOG(1, "the sign-on service settings are not usable: %s", why.c_str());
      return E_FAIL;
    }
    if (!poster_) poster_ = PGGetDefaultEventPoster();
    if (!poster_) {
      PG_LOG(1, "no event poster: events could not reach the UI thread");
      return E_FAIL;
    }
    service_id_ = service_id;
    ApplySimpleOptions();
    loop_ = std::make_unique<HttpLoop>();
    CreateAccountStore(&store_);
    WatchStore();
    // Taken after the watch is set: a change that comes before it is in the signature, one that
    // comes after wakes the watch. In the other order a change between the two would go unseen.
    // service_id_ must be set by now, as the signature leaves out this program's own entries.
    quick_signature_ = QuickSignature();
    inited_ = true;
    PG_LOG(2, "initialised for service %u (%s, %s)", service_id_, settings_.https ? "https" : "loopback http",
           settings_.ca_file.empty() ? "system authorities" : "own authority file");
    return S_OK;
  }

  HRESULT GetAccountStore(IPGAccountStore** out) {
    if (!out) return E_POINTER;
    if (!store_) CreateAccountStore(&store_);
    *out = store_;
    store_->AddRef();
    return S_OK;
  }

  // ---------------------------------------------------------------- DoOpt

  HRESULT DoOpt(DWORD op, IPGData* in, IPGData** out) {
    switch (op) {
      case PGUI_OPT_SETOPTIONS:
        return SetOptions(in);
      case PGUI_OPT_LOGOUT:
        return StopOrSignOut(in);
      case PGUI_OPT_QUICKLIST:
        return QuickList(out);
      default:
        return E_NOTIMPL;
    }
  }

  // ---------------------------------------------------------------- logins

  HRESULT Login(LPCWSTR account_in, BYTE type, IPGBuffer* credential, IPGData* extra) {
    // Starts a login without waiting for it; how it ends comes as an event. S_OK does not mean
    // that a request was sent, and a malformed call gives both an error event and a failing return
    // value, so a host that shows both reports one failure twice.
    const std::u16string account = account_in ? account_in : u"";
    if (!inited_) {
      PG_LOG(1, "login of type %u on a control that is not set up", type);
      PostEvent([account](CtrlCore* c) { c->FireSimple(PGUI_EVENT_INITFAILED, account, ""); });
      return E_UNEXPECTED;
    }
    Flow flow;
    flow.account = account;
    flow.type = type;
    // Without extra the login goes through the proxy that is already current, since only this
    // branch calls SetCurrentProxy.
    if (extra) {
      CComPtr<IPGData> specify, proxy_bag;
      BOOL remember = FALSE;
      if (SUCCEEDED(extra->GetData("dataSpecifyLoginData", &specify)) &&
          SUCCEEDED(specify->GetBool("bRememberPwdLogin", &remember))) {
        flow.remember = remember != FALSE;
      }
      ProxySettings proxy;
      std::string why;
      extra->GetData("dataProxyData", &proxy_bag);
      if (!ReadProxy(proxy_bag, &proxy, &why)) {
        PG_LOG(1, "login refused: %s", why.c_str());
        FailSoon(account, "the proxy settings are not usable");
        return E_INVALIDARG;
      }
      SetCurrentProxy(proxy);
    }
    if (Trim(account).empty()) {
      FailSoon(account, "no account text");
      return E_INVALIDARG;
    }

    AuthRequest req;
    req.account = Utf16ToUtf8(account);
    req.service_id = service_id_;
    req.remember = flow.remember;
    req.purpose = "login";
    const BYTE* cred = credential ? credential->GetData() : nullptr;
    const size_t cred_size = credential ? credential->GetSize() : 0;
    switch (type) {
      case PGUI_LOGIN_PASSWORD:
        if (cred_size != 16) {
          FailSoon(account, "the password digest must be 16 bytes");
          return E_INVALIDARG;
        }
        req.method = "password";
        req.digest.mutable_get()->assign(reinterpret_cast<const char*>(cred), cred_size);
        break;
      case PGUI_LOGIN_SESSION:
        req.method = "session";
        if (!ParseSessionCredential(cred, cred_size, &req.session_id, &req.session_key)) {
          return RefuseSoon(account, "the stored credential is not usable");
        }
        flow.session_id = req.session_id;
        break;
      case PGUI_LOGIN_QRTICKET:
        req.method = "qr";
        if (!ParseQrTicket(cred, cred_size, &req.qr_id, &req.qr_secret)) {
          return RefuseSoon(account, "the QR ticket is not usable");
        }
        break;
      case PGUI_LOGIN_TICKET: {
        req.method = "session";
        req.purpose = "ticket";
        // The caller's credential is not used here: the ticket is asked for on a session already
        // known, from this control or from the stored list. The key is kept in flow as well,
        // because Succeeded records the session when the account is new to this control.
        if (!FindSession(account, &req.session_id, &req.session_key, &flow.borrowed)) {
          return RefuseSoon(account, "no session of that account on this computer");
        }
        flow.session_id = req.session_id;
        flow.session_key = req.session_key;
        break;
      }
      default:
        FailSoon(account, "unknown login type");
        return E_INVALIDARG;
    }

    const uint64_t id = next_flow_++;
    std::weak_ptr<CtrlCore> weak = shared_from_this();
    PGEventPoster poster = poster_;
    const ProxySettings proxy = CurrentProxy();
    PG_LOG(2, "login %llu: type %u, method %s, purpose %s, through %s", static_cast<unsigned long long>(id), type,
           req.method.c_str(), req.purpose.c_str(), proxy.kind == PROXY_NONE ? "no proxy" : "the user's proxy");
    // Posted before the request starts, so that it is queued ahead of any result. Account and type
    // are captured by value because the call runs after Login has returned.
    PostEvent([account, type](CtrlCore* c) { c->FireSent(account, type); });
    // The callback runs on the loop's thread, where r lives only for the call: the result is
    // copied into a shared pointer and posted. The poster is captured as a copy, so that poster_
    // is not read from that thread. flows_[id] is filled only after StartAuth returns, which is
    // soon enough as long as the poster defers the call to this thread.
    flow.handle = StartAuth(loop_.get(), settings_, proxy, std::move(req), [weak, poster, id](AuthResult& r) {
      auto result = std::make_shared<AuthResult>(r);
      poster([weak, id, result] {
        if (auto c = weak.lock()) c->OnAuthDone(id, *result);
      });
    });
    flows_[id] = std::move(flow);
    return S_OK;
  }

 private:
  struct Flow {
    std::u16string account;
    BYTE type = 0;
    bool remember = false;
    bool borrowed = false;      // a ticket request on another program's session
    std::string session_id;     // the session the request used
    Secret session_key;         // its key (ticket requests)
    std::shared_ptr<FlowHandle> handle;
  };

  struct SignedIn {
    std::u16string account;
    std::string session_id;
    Secret session_key;
    bool own = true;            // false: another program's session
    uint64_t renew_timer = 0;
  };

  template <class F>
  void PostEvent(F fn) {
    // A weak pointer, so that an event still queued when the control is released does nothing
    // instead of keeping it alive. The default poster is the fallback for a Login before Init,
    // where poster_ may still be empty.
    std::weak_ptr<CtrlCore> weak = shared_from_this();
    const PGEventPoster poster = poster_ ? poster_ : PGGetDefaultEventPoster();
    if (!poster || !poster([weak, fn] {
          if (auto c = weak.lock()) fn(c.get());
        })) {
      PG_LOG(1, "an event could not be posted to the UI thread");
    }
  }

  // A login that cannot start ends with an error event, as any other would.
  void FailSoon(const std::u16string& account, const std::string& why) {
    PG_LOG(1, "login not started: %s", why.c_str());
    PostEvent([account, why](CtrlCore* c) { c->FireSimple(PGUI_EVENT_ERROR, account, why); });
  }
  // A login whose credential is of no use: the user has to sign in again.
  HRESULT RefuseSoon(const std::u16string& account, const std::string& why) {
    // Returns S_OK although no request is made. The events are the same two, notice then end, that
    // a refusal by the service gives, so the host can handle both alike.
    PG_LOG(1, "login not started: %s", why.c_str());
    PostEvent([account](CtrlCore* c) {
      c->FireNotice(PGUI_ERR_CREDENTIAL, account, u"登录已失效，请重新登录", u"");
      c->FireFailEnd(PGUI_ERR_CREDENTIAL, account);
    });
    return S_OK;
  }

  bool FindSession(const std::u16string& account, std::string* id, Secret* key, bool* borrowed) {
    for (const auto& s : signed_in_) {
      if (Names(account, s.second.account, s.first)) {
        *id = s.second.session_id;
        *key = s.second.session_key;
        *borrowed = !s.second.own;
        return true;
      }
    }
    std::vector<SignedInEntry> entries;
    ReadSignedIn(&entries);
    // Own sessions first, then those of other programs.
    std::stable_sort(entries.begin(), entries.end(), [this](const SignedInEntry& a, const SignedInEntry& b) {
      // true > false puts own entries in front. The stable sort keeps the stored order within each
      // group, where the latest sign-in comes first, so the newest match wins.
      return (a.owner_service_id == service_id_) > (b.owner_service_id == service_id_);
    });
    for (const auto& e : entries) {
      if (Names(account, e.account, e.uin)) {
        *id = e.session_id;
        *key = e.session_key;
        *borrowed = e.owner_service_id != service_id_;
        return true;
      }
    }
    return false;
  }

  void OnAuthDone(uint64_t id, AuthResult& r) {
    auto it = flows_.find(id);
    if (it == flows_.end()) return;  // cancelled
    // Copied and erased before any event is fired: sinks are called directly and may start or stop
    // logins, which would change flows_ under the iterator.
    const Flow flow = it->second;
    flows_.erase(it);
    const Failure& f = r.failure;
    switch (f.outcome) {
      case Outcome::kOk:
        PG_LOG(2, "login %llu succeeded: account %llu, %s", static_cast<unsigned long long>(id),
               static_cast<unsigned long long>(r.uin), r.has_session ? "new session" : "ticket only");
        return Succeeded(flow, r);
      case Outcome::kRefused:
        PG_LOG(1, "login %llu refused: %s", static_cast<unsigned long long>(id), f.detail.c_str());
        // A password or QR login has no session_id, so a wrong password leaves known sessions
        // alone. Refusals of another type keep the session too.
        if (f.type == PGUI_ERR_CREDENTIAL && !flow.session_id.empty()) ForgetSession(flow.session_id);
        FireNotice(f.type, flow.account, Utf8ToUtf16(f.message), Utf8ToUtf16(f.reason));
        FireFailEnd(f.type, flow.account);
        return;
      case Outcome::kTimeout:
        PG_LOG(1, "login %llu timed out: %s", static_cast<unsigned long long>(id), f.detail.c_str());
        FireSimple(PGUI_EVENT_TIMEOUT, flow.account, "");
        return;
      case Outcome::kNetwork:
      case Outcome::kProtocol:
        PG_LOG(1, "login %llu failed: %s", static_cast<unsigned long long>(id), f.detail.c_str());
        FireSimple(PGUI_EVENT_ERROR, flow.account, f.detail);
        return;
    }
  }

  void Succeeded(const Flow& flow, AuthResult& r) {
    std::u16string nick = Utf8ToUtf16(r.nick_name);
    if (Trim(nick).empty()) nick = Decimal(r.uin);
    const bool fresh = signed_in_.find(r.uin) == signed_in_.end();
    SignedIn& s = signed_in_[r.uin];
    // A ticket request names the account as it likes (often by number); the
    // account keeps the text it signed in with.
    if (fresh || r.has_session) s.account = Trim(flow.account).empty() ? Decimal(r.uin) : flow.account;
    // A new session is this program's own even when the account was known through a borrowed one.
    // It goes into the shared list whether or not the login asked to be remembered; in this method
    // remember decides only if the event carries the credential.
    if (r.has_session) {
      s.session_id = r.session_id;
      s.session_key = r.session_key;
      s.own = true;
      SignedInEntry e;
      e.uin = r.uin;
      e.account = s.account;
      e.nick_name = nick;
      e.account_type = static_cast<uint8_t>(r.account_type);
      e.owner_service_id = service_id_;
      e.session_id = r.session_id;
      e.session_key = r.session_key;
      // At least one second, because an entry ending at the current second already counts as
      // expired: with a lifetime of 0 it would be dead when written.
      e.expires_at = static_cast<uint64_t>(time(nullptr)) + static_cast<uint64_t>(std::max(1L, r.session_expires_in));
      if (!PutSignedIn(e)) PG_LOG(1, "the session could not be recorded on this computer");
    } else if (s.session_id.empty()) {
      // An answer with tickets only: the session a ticket request ran on is noted, unless one is
      // known already. A borrowed one is marked as not own, so that signing out here does not
      // revoke the other program's session.
      s.session_id = flow.session_id;
      s.session_key = flow.session_key;
      s.own = !flow.borrowed;
    }
    ScheduleRenewal(r.uin, r.ticket_expires_in);

    CComPtr<IPGData> bag;
    PGCreateData(&bag);
    bag->PutInt(kEventCode, PGUI_EVENT_SUCCESS);
    bag->PutString(kAccountValue, flow.account.c_str());
    bag->PutQWord(kUin, r.uin);
    bag->PutByte(kAccountType, static_cast<BYTE>(r.account_type));
    bag->PutDWord(kServiceId, service_id_);
    bag->PutString(kNickName, nick.c_str());
    if (flow.remember && r.has_session) {
      const Secret credential(MakeSessionCredential(r.session_id, r.session_key.get()));
      bag->PutBytes(kCredential, credential.get().data(), static_cast<DWORD>(credential.get().size()));
      bag->PutByte(kCredentialType, PGUI_LOGIN_SESSION);
    }
    CComPtr<IPGData> info;
    bag->CreateChild("SSO_Account_ServiceInfo", &info);
    info->PutByte("bAllowVqlogin", r.allow_web_login ? 1 : 0);
    if (!r.http_ticket.empty()) {
      info->PutBytes("bufServiceTicketHttp", r.http_ticket.get().data(), static_cast<DWORD>(r.http_ticket.get().size()));
    }
    info->PutBytes("buf16bytesGTKey_ST", r.ticket_key.get().data(), static_cast<DWORD>(r.ticket_key.get().size()));
    info->PutBytes("bufServiceTicket", r.service_ticket.get().data(), static_cast<DWORD>(r.service_ticket.get().size()));
    info->PutDWord("dwServiceTicketExpiresIn", static_cast<DWORD>(std::max(0L, r.ticket_expires_in)));
    Fire(bag);
  }

  // The session is of no use any more (refused by the service).
  void ForgetSession(const std::string& session_id) {
    // Searched by session id, not by account: if a newer session has replaced the refused one in
    // this map, it is left alone. A borrowed session is only forgotten here; its stored entry
    // stays with the program that owns it.
    for (auto it = signed_in_.begin(); it != signed_in_.end(); ++it) {
      if (it->second.session_id == session_id) {
        if (it->second.own) RemoveSignedIn(it->first, service_id_);
        CancelRenewal(it->second);
        signed_in_.erase(it);
        return;
      }
    }
    std::vector<SignedInEntry> entries;
    ReadSignedIn(&entries);
    for (const auto& e : entries) {
      if (e.session_id == session_id && e.owner_service_id == service_id_) RemoveSignedIn(e.uin, service_id_);
    }
  }

  // ---------------------------------------------------------------- renewal

  void ScheduleRenewal(uint64_t uin, long expires_in_s) {
    auto it = signed_in_.find(uin);
    if (it == signed_in_.end() || expires_in_s <= 0) return;
    CancelRenewal(it->second);
    std::weak_ptr<CtrlCore> weak = shared_from_this();
    PGEventPoster poster = poster_;
    it->second.renew_timer = loop_->After(RenewalDelayMs(expires_in_s), [weak, poster, uin] {
      poster([weak, uin] {
        if (auto c = weak.lock()) c->OnRenewalDue(uin);
      });
    });
  }

  void CancelRenewal(SignedIn& s) {
    if (s.renew_timer) loop_->CancelTimer(s.renew_timer);
    s.renew_timer = 0;
  }

  // Renews nothing itself: it tells the host, which can ask for a ticket with Login. No new timer
  // is set until a login of the account succeeds. The account may have been signed out between the
  // timer and this posted call, hence the lookup.
  void OnRenewalDue(uint64_t uin) {
    auto it = signed_in_.find(uin);
    if (it == signed_in_.end()) return;
    it->second.renew_timer = 0;
    PG_LOG(2, "the ticket of account %llu is due for renewal", static_cast<unsigned long long>(uin));
    CComPtr<IPGData> bag;
    PGCreateData(&bag);
    bag->PutInt(kEventCode, PGUI_EVENT_SERVICEMATCH);
    bag->PutQWord(kUin, uin);
    bag->PutDWord(kServiceId, service_id_);
    bag->PutString(kAccountValue, it->second.account.c_str());
    Fire(bag);
  }

  // ---------------------------------------------------------------- sign-out

  HRESULT StopOrSignOut(IPGData* in) {
    if (!in) return E_POINTER;
    BSTR s = nullptr;
    if (FAILED(in->GetString(kAccountValue, &s))) return E_INVALIDARG;
    const std::u16string account(s, SysStringLen(s));
    SysFreeString(s);
    int stopped = 0;
    for (auto it = flows_.begin(); it != flows_.end();) {
      // Logins in flight are matched by trimmed text alone, as their number is not known yet: one
      // started as "anna" is not stopped by "10001".
      if (Trim(it->second.account) == Trim(account)) {
        it->second.handle->Cancel();
        it = flows_.erase(it);
        ++stopped;
      } else {
        ++it;
      }
    }
    // Stopping a login completes the call, so an account that is also signed in under this text
    // stays so until a second call.
    if (stopped) {
      PG_LOG(2, "%d login(s) in flight stopped", stopped);
      return S_OK;
    }
    for (auto it = signed_in_.begin(); it != signed_in_.end(); ++it) {
      if (!Names(account, it->second.account, it->first)) continue;
      const uint64_t uin = it->first;
      CancelRenewal(it->second);
      // A borrowed session is only dropped from this control; its stored entry and its life at the
      // service belong to the other program.
      if (it->second.own && inited_) {
        RemoveSignedIn(uin, service_id_);
        AuthRequest req;
        req.method = "session";
        req.purpose = "logout";
        req.account = Utf16ToUtf8(it->second.account);
        req.service_id = service_id_;
        req.session_id = it->second.session_id;
        req.session_key = it->second.session_key;
        // Counted before the request starts, because its callback runs on the loop's thread and
        // may come at any time. The callback holds revokes rather than the control, so it does not
        // depend on the control's lifetime.
        auto revokes = revokes_;
        {
          std::lock_guard<std::mutex> hold(revokes->lock);
          ++revokes->pending;
        }
        // The returned handle is not kept: in flows_ the destructor would cancel the sign-out.
        // S_OK does not wait for the service; a failed revocation is only logged, with the account
        // already signed out here.
        StartAuth(loop_.get(), settings_, CurrentProxy(), std::move(req), [uin, revokes](AuthResult& r) {
          {
            std::lock_guard<std::mutex> hold(revokes->lock);
            --revokes->pending;
            revokes->done.notify_all();
          }
          if (r.failure.outcome == Outcome::kOk) {
            PG_LOG(2, "the session of account %llu is revoked", static_cast<unsigned long long>(uin));
          } else {
            PG_LOG(1, "the session of account %llu could not be revoked: %s", static_cast<unsigned long long>(uin),
                   r.failure.detail.c_str());
          }
        });
      }
      signed_in_.erase(it);
      PG_LOG(2, "account %llu signed out", static_cast<unsigned long long>(uin));
      return S_OK;
    }
    return S_FALSE;
  }

  // ---------------------------------------------------------------- quick login

  HRESULT QuickList(IPGData** out) {
    if (!out) return E_POINTER;
    std::vector<SignedInEntry> entries;
    if (!ReadSignedIn(&entries)) return E_FAIL;
    CComPtr<IPGData> bag;
    CComPtr<IPGDataList> list;
    PGCreateData(&bag);
    PGCreateDataList(&list);
    std::vector<uint64_t> seen;
    for (const auto& e : entries) {
      if (e.owner_service_id == service_id_) continue;
      // One item per account even when several programs hold sessions for it. The first is taken,
      // which is the latest put into the list.
      if (std::find(seen.begin(), seen.end(), e.uin) != seen.end()) continue;
      seen.push_back(e.uin);
      CComPtr<IPGData> item;
      PGCreateData(&item);
      FillQuickItem(e, item);
      list->Append(item);
    }
    bag->PutDataList("PVALIST", list);
    *out = bag.Detach();
    return S_OK;
  }

  // A text form of the entries QuickList draws on, to tell real changes from mere rewrites.
  // Session ids and end times are left out, so another program renewing its session changes
  // nothing; an entry that is new, gone, or has another account text or nick name does.
  std::string QuickSignature() {
    std::vector<SignedInEntry> entries;
    ReadSignedIn(&entries);
    std::vector<std::string> parts;
    for (const auto& e : entries) {
      if (e.owner_service_id == service_id_) continue;
      parts.push_back(std::to_string(e.uin) + "/" + std::to_string(e.owner_service_id) + "/" +
                      Utf16ToUtf8(e.account) + "/" + Utf16ToUtf8(e.nick_name));
    }
    // Sorted because PutSignedIn moves a rewritten entry to the front, which would otherwise look
    // like a change.
    std::sort(parts.begin(), parts.end());
    std::string sig;
    for (const auto& p : parts) sig += p + "\n";
    return sig;
  }

  void WatchStore() {
    inotify_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    CComPtr<IPGDataList> probe;
    PGCreateDataList(&probe);
    ReadStoredList(PG_LIST_SIGNEDIN, 0, probe);  // makes the folder
    // The folder is watched rather than the file, since a watch on a file stays with the old one
    // when a rename puts a new one in its place. Without a watch the control still works, but no
    // PGUI_EVENT_QUICKCHANGED is sent.
    if (inotify_fd_ < 0 ||
        inotify_add_watch(inotify_fd_, AccountStoreFolder().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
      PG_LOG(1, "changes of the accounts signed in on this computer are not watched");
      return;
    }
    const int fd = inotify_fd_;
    std::weak_ptr<CtrlCore> weak = shared_from_this();
    PGEventPoster poster = poster_;
    loop_->Watch(fd, [fd, weak, poster] {
      alignas(inotify_event) char buf[4096];
      bool store = false;
      ssize_t n;
      while ((n = read(fd, buf, sizeof buf)) > 0) {
        for (char* p = buf; p < buf + n;) {
          const auto* ev = reinterpret_cast<const inotify_event*>(p);
          if (ev->len && std::strcmp(ev->name, "accounts.dat") == 0) store = true;
          // len counts the padding after the name, so this lands on the next record:
          // "accounts.dat", 12 letters padded to 16 bytes, gives a step of 16 + 16 = 32.
          p += sizeof(inotify_event) + ev->len;
        }
      }
      if (store) {
        poster([weak] {
          if (auto c = weak.lock()) c->OnStoreChanged();
        });
      }
    });
  }

  void OnStoreChanged() {
    // This control's own writes to the store come here too; the signature leaves out its entries,
    // so they end at the comparison.
    const std::string sig = QuickSignature();
    if (sig == quick_signature_) return;
    quick_signature_ = sig;
    PG_LOG(2, "the accounts signed in by other programs changed");
    CComPtr<IPGData> bag;
    PGCreateData(&bag);
    bag->PutInt(kEventCode, PGUI_EVENT_QUICKCHANGED);
    bag->PutDWord(kServiceId, service_id_);
    Fire(bag);
  }

  // ---------------------------------------------------------------- events

  void Fire(IPGData* bag) {
    // Works on a copy, since a sink may call Advise or Unadvise from the event and change sinks_.
    // A sink removed that way still gets the current event. The sinks are handed the same bag one
    // after another, in cookie order, which is how FireNotice can get an answer back.
    std::vector<CComPtr<IPGUICtrlEvents>> sinks;
    for (auto& s : sinks_) sinks.push_back(s.second);
    for (auto& s : sinks) s->OnCtrlEvent(PGUI_DISPID_SSOEVENT, bag);
  }

  void FireSimple(int code, const std::u16string& account, const std::string& detail) {
    CComPtr<IPGData> bag;
    PGCreateData(&bag);
    bag->PutInt(kEventCode, code);
    bag->PutString(kAccountValue, account.c_str());
    bag->PutDWord(kServiceId, service_id_);
    if (!detail.empty()) bag->PutString("strSSO_Result_strErrorDetail", Utf8ToUtf16(detail).c_str());
    Fire(bag);
  }

  void FireSent(const std::u16string& account, BYTE type) {
    CComPtr<IPGData> bag;
    PGCreateData(&bag);
    bag->PutInt(kEventCode, PGUI_EVENT_SENT);
    bag->PutString(kAccountValue, account.c_str());
    bag->PutDWord(kServiceId, service_id_);
    bag->PutByte("cSSO_In_Params_cLoginType", type);
    Fire(bag);
  }

  void FireNotice(int type, const std::u16string& account, const std::u16string& message,
                  const std::u16string& reason) {
    bool suppressed = false;
    if (popup_notify_) {
      CComPtr<IPGData> bag;
      PGCreateData(&bag);
      bag->PutInt(kEventCode, PGUI_EVENT_NOTICE);
      bag->PutInt("nPGUI_Event_UIPopup_nEventCode", 4);
      bag->PutInt(kErrorType, type);
      // Falls back on the message: with message "A" and no reason both read "A"; with reason "B"
      // this field is "B" and the presenter's text is "A" and "B" on two lines.
      bag->PutString("strSSO_Result_Failed_strReason", (reason.empty() ? message : reason).c_str());
      bag->PutString("strPGUI_Event_UIPopup_strMessage", message.c_str());
      bag->PutString(kAccountValue, account.c_str());
      bag->PutDWord(kServiceId, service_id_);
      Fire(bag);
      BOOL dont = FALSE;
      // Fire returns only after the sinks have run, so a flag that one of them put into the bag
      // can be read here. Without popup_notify_ no sink is asked and the notice goes straight to
      // the presenter.
      suppressed = SUCCEEDED(bag->GetBool("bPGUI_Event_UIPopup_Return_bDontPopup", &dont)) && dont;
    }
    if (suppressed) return;
    const std::u16string text = reason.empty() ? message : message + u"\n" + reason;
    if (presenter_) {
      presenter_(type, text);
    } else {
      PG_LOG(1, "notice of error type %d not presented: the host gave no presenter", type);
    }
  }

  void FireFailEnd(int type, const std::u16string& account) {
    CComPtr<IPGData> bag;
    PGCreateData(&bag);
    bag->PutInt(kEventCode, PGUI_EVENT_FAILED);
    bag->PutInt(kErrorType, type);
    bag->PutString(kAccountValue, account.c_str());
    bag->PutDWord(kServiceId, service_id_);
    Fire(bag);
  }

  // ---------------------------------------------------------------- options

  static void CopyInto(IPGData* from, IPGData* to) {
    // Keys that the source lacks keep their value in the target, so options given in several calls
    // add up. The kind has to be asked first because each has its own getter; a kind not listed is
    // skipped.
    IPGData* copy = from;
    for (DWORD i = 0; i < copy->GetCount(); ++i) {
      const char* key = copy->GetKeyAt(i);
      switch (copy->GetKind(key)) {
        case PGDK_BOOL: { BOOL v; copy->GetBool(key, &v); to->PutBool(key, v); break; }
        case PGDK_BYTE: { BYTE v; copy->GetByte(key, &v); to->PutByte(key, v); break; }
        case PGDK_WORD: { WORD v; copy->GetWord(key, &v); to->PutWord(key, v); break; }
        case PGDK_DWORD: { DWORD v; copy->GetDWord(key, &v); to->PutDWord(key, v); break; }
        case PGDK_QWORD: { ULONGLONG v; copy->GetQWord(key, &v); to->PutQWord(key, v); break; }
        case PGDK_INT: { LONG v; copy->GetInt(key, &v); to->PutInt(key, v); break; }
        case PGDK_STRING: {
          BSTR v = nullptr;
          copy->GetString(key, &v);
          to->PutString(key, v);
          SysFreeString(v);
          break;
        }
        case PGDK_BUFFER: { CComPtr<IPGBuffer> v; copy->GetBuffer(key, &v); to->PutBuffer(key, v); break; }
        case PGDK_DATA: { CComPtr<IPGData> v; copy->GetData(key, &v); to->PutData(key, v); break; }
        case PGDK_DATALIST: { CComPtr<IPGDataList> v; copy->GetDataList(key, &v); to->PutDataList(key, v); break; }
        case PGDK_STRLIST: { CComPtr<IPGStrList> v; copy->GetStrList(key, &v); to->PutStrList(key, v); break; }
        default: break;
      }
    }
  }

  void ApplySimpleOptions() {
    BOOL notify = FALSE;
    if (SUCCEEDED(options_->GetBool("bPGUICtrl_DoOpt_bNeedUIPopupNotify", &notify))) popup_notify_ = notify != FALSE;
  }

  struct Revokes {
    std::mutex lock;
    std::condition_variable done;
    int pending = 0;
  };

  PGEventPoster poster_;
  PGNoticePresenter presenter_;
  std::shared_ptr<Revokes> revokes_ = std::make_shared<Revokes>();
  std::map<DWORD, CComPtr<IPGUICtrlEvents>> sinks_;
  DWORD next_cookie_ = 1;
  CComPtr<IPGData> options_;
  bool inited_ = false;
  bool popup_notify_ = false;
  uint32_t service_id_ = 0;
  ServiceSettings settings_;
  std::unique_ptr<HttpLoop> loop_;
  CComPtr<IPGAccountStore> store_;
  std::map<uint64_t, Flow> flows_;
  uint64_t next_flow_ = 1;
  std::map<uint64_t, SignedIn> signed_in_;
  int inotify_fd_ = -1;
  std::string quick_signature_;
};

// The COM face of the control: reference counting here, work in core_. The core is separate
// because it has to live in a shared_ptr for shared_from_this to work; releasing the last COM
// reference drops it, unless a posted call is just using it.
class UICtrl final : public RefCounted<IPGUICtrl> {
 public:
  UICtrl() : core_(std::make_shared<CtrlCore>()) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return QueryOne(riid, IID_IPGUICtrl, ppv); }
  HRESULT CreateData(IPGData** out) override { return PGCreateData(out); }
  HRESULT CreateBuffer(IPGBuffer** out) override { return PGCreateBuffer(out); }
  HRESULT CreateDataList(IPGDataList** out) override { return PGCreateDataList(out); }
  HRESULT SetEventPoster(const PGEventPoster& poster) override { return core_->SetEventPoster(poster); }
  HRESULT SetNoticePresenter(const PGNoticePresenter& p) override { return core_->SetNoticePresenter(p); }
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override { return core_->Advise(sink, cookie); }
  HRESULT Unadvise(DWORD cookie) override { return core_->Unadvise(cookie); }
  HRESULT Init(DWORD, IPGData* options) override { return core_->Init(options); }
  HRESULT DoOpt(DWORD op, IPGData* in, IPGData** out) override { return core_->DoOpt(op, in, out); }
  HRESULT Login(LPCWSTR account, BYTE type, IPGBuffer* credential, IPGData* extra) override {
    return core_->Login(account, type, credential, extra);
  }
  HRESULT GetAccountStore(IPGAccountStore** out) override { return core_->GetAccountStore(out); }

 private:
  std::shared_ptr<CtrlCore> core_;
};

}  // namespace
}  // namespace passgate

HRESULT PGCreateUICtrl(IPGUICtrl** out) { return passgate::HandOut<IPGUICtrl>(new passgate::UICtrl(), out); }
