// The sign-on control (ProgID "PassgateUI.PGUICtrl"): sets up a client of
// the sign-on service, starts logins whose outcomes arrive as events, keeps
// the account store and the list of accounts signed in on this computer.
//
// Threads. Every operation is called on the host's UI thread. Requests run
// on a worker thread of the control (libcurl, with time-outs); their outcomes
// come back to the UI thread through the event poster (pg_poster.h) and reach
// the connected sinks there, one event at a time. Nothing but the poster the
// host handed in can make the control fire an event.
//
// Service. HTTPS to a configurable sign-on service; plain HTTP only to a
// loopback address. The certificate and host name are always checked (an
// authority file may be named). Settings come from the initialisation bag's
// "strPassgate_ServiceUrl", "strPassgate_CAFile" and "dwPassgate_TimeoutMs"
// when given, else from the environment (PASSGATE_SERVICE_URL,
// PASSGATE_CA_FILE, PASSGATE_TIMEOUT_MS), else the build's default URL.
//
// Logins prove the password (or a remembered session, or a QR ticket) to the
// service without sending it: see README.md for the exchange.
#pragma once

#include "passgate/pg_data.h"
#include "passgate/pg_poster.h"

extern const CLSID CLSID_PGUICtrl;         // {83335675-FCF0-45CE-A9E6-38C150EFBE63}
extern const IID IID_IPGUICtrl;            // {0A6C2A84-5EFB-4DA0-9E79-3CD6709CE692}
extern const IID IID_IPGUICtrlEvents;      // {B3F1E3D0-0A3B-4808-9EE1-061508686CF9}
extern const IID IID_IPGAccountStore;      // {5B0E2D71-6C0A-4F4B-9A0C-3E61D3A3B204}

// Operations of DoOpt.
enum PGUIOpt {
  PGUI_OPT_LOGOUT = 2,       // in: "strSSO_In_Params_strInAccountValue": stops that account's
                             // login in flight, else signs it out (the session is revoked)
  PGUI_OPT_SETOPTIONS = 5,   // in: the initialisation keys (as Init)
  PGUI_OPT_QUICKLIST = 9,    // out: "PVALIST", the accounts signed in by other programs here
};

// Login types of Login.
enum PGUILoginType {
  PGUI_LOGIN_TICKET = 0,     // a new ticket for an account signed in here; no credential
  PGUI_LOGIN_PASSWORD = 2,   // credential: the 16-byte password digest
  PGUI_LOGIN_SESSION = 5,    // credential: "bufSSO_Account_S2SC" of an earlier success
  PGUI_LOGIN_QRTICKET = 6,   // credential: "SSO_QR_bufQRTicket" of a confirmed QR task
};

// Event codes ("nPGUI_EventSink_nEVENTCode").
enum PGUIEvent {
  PGUI_EVENT_SENT = 1,            // a login request went out
  PGUI_EVENT_SUCCESS = 2,
  PGUI_EVENT_SERVICEMATCH = 3,    // the service ticket of a signed-in account is due for renewal
  PGUI_EVENT_NOTICE = 4,          // a notice ("nPGUI_Event_UIPopup_nEventCode" 4)
  PGUI_EVENT_QUICKCHANGED = 5,    // the accounts signed in by other programs here changed
  PGUI_EVENT_TIMEOUT = 6,         // the service did not answer in time
  PGUI_EVENT_INITFAILED = -1,     // a login on a control whose set-up failed
  PGUI_EVENT_FAILED = -2,         // the end of a failed login (after its notice)
  PGUI_EVENT_ERROR = -3,          // network, certificate or protocol failure
};

// Error types of a notice ("nSSO_Result_nErrorType").
enum PGUIErrorType {
  PGUI_ERR_TIMEOUT = 1,           // the attempt took too long at the service
  PGUI_ERR_WRONGPASSWORD = 3,
  PGUI_ERR_FAILREASON = 6,        // "strSSO_Result_Failed_strReason" says why (verification needed)
  PGUI_ERR_SERVICE = 7,           // the service failed or refused the request
  PGUI_ERR_CREDENTIAL = 8,        // no usable session or QR ticket: sign in again
  PGUI_ERR_LOCKED = 51,           // 51, 53, 54: the account is restricted
  PGUI_ERR_NOACCOUNT = 78,
};

// The dispatch id of the event (the sink's only event).
constexpr LONG PGUI_DISPID_SSOEVENT = 1;

// The events a control fires. eventData answers IID_IPGData; a sink may put
// "bPGUI_Event_UIPopup_Return_bDontPopup" into a notice's bag (1: the
// control does not present the notice itself).
struct IPGUICtrlEvents : IUnknown {
  virtual HRESULT OnCtrlEvent(LONG dispId, IUnknown* eventData) = 0;

 protected:
  ~IPGUICtrlEvents() = default;
};

// Bag lists kept per list kind and service id in one file of the user's
// (under $XDG_DATA_HOME/cirrola/passgate, 0600, written whole through a
// temporary file and a rename, under a lock shared by the user's processes).
// Every byte buffer in a stored list is written sealed for the current user
// (CryptProtectData) and unsealed when read; a buffer that does not unseal is
// dropped from its record.
struct IPGAccountStore : IUnknown {
  // (Re)reads the list from the file. S_OK, S_FALSE when the file has none.
  virtual HRESULT Load(DWORD listKind, DWORD serviceId) = 0;
  // The list as last loaded or saved (loaded on first use; empty when none).
  virtual HRESULT GetList(DWORD listKind, DWORD serviceId, IPGDataList** out) = 0;
  // Replaces the stored list; the other lists in the file are kept.
  virtual HRESULT SaveList(DWORD listKind, DWORD serviceId, IPGDataList* list) = 0;

 protected:
  ~IPGAccountStore() = default;
};

// List kinds of the account store.
enum PGAccountListKind {
  PG_LIST_SIGNEDIN = 1,   // accounts signed in on this computer (service id 0), kept by the controls
  PG_LIST_SAVED = 3,      // the saved accounts of a service, kept by its program
};

struct IPGUICtrl : IUnknown {
  virtual HRESULT CreateData(IPGData** out) = 0;
  virtual HRESULT CreateBuffer(IPGBuffer** out) = 0;
  virtual HRESULT CreateDataList(IPGDataList** out) = 0;

  // Where events are posted; without one the process default is used
  // (PGSetDefaultEventPoster). Set before Init.
  virtual HRESULT SetEventPoster(const PGEventPoster& poster) = 0;
  // Shows a notice no sink suppressed (the control draws no window of its
  // own). Optional; without one the notice is only logged.
  virtual HRESULT SetNoticePresenter(const PGNoticePresenter& presenter) = 0;

  // Sinks answer IID_IPGUICtrlEvents. Several may be connected.
  virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;

  // reserved 0. Keys: "strPGUICtrl_Init_strAppName", "dwPGUICtrl_Init_dwServiceID"
  // (required), "dwPGUICtrl_Init_dwServicePL", "dwPGUICtrl_Init_dwAppClientVer",
  // "bPGUICtrl_DoOpt_bNeedUIPopupNotify" (notices as events), and the service
  // settings named above. S_OK when usable (also when already initialised),
  // E_FAIL when the service settings are unusable or no poster exists.
  virtual HRESULT Init(DWORD reserved, IPGData* options) = 0;
  virtual HRESULT DoOpt(DWORD operation, IPGData* in, IPGData** out) = 0;
  // Starts a login; its outcome arrives as events (S_OK also for a request
  // that fails at once: its failure events follow). extra may hold
  // "dataSpecifyLoginData" ("bRememberPwdLogin": hand out a credential for a
  // remembered login) and "dataProxyData" (the proxy to use; see README.md).
  virtual HRESULT Login(LPCWSTR account, BYTE loginType, IPGBuffer* credential, IPGData* extra) = 0;
  virtual HRESULT GetAccountStore(IPGAccountStore** out) = 0;

 protected:
  ~IPGUICtrl() = default;
};

// A new control (one reference for the caller).
HRESULT PGCreateUICtrl(IPGUICtrl** out);
