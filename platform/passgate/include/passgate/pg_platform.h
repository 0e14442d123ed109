// The sign-on platform object (module "Passgate"): registration of an
// application that wants QR-code logins, and the QR service whose tasks ask
// the sign-on service for a QR code and follow it through its states.
//
// QR events go to the notify sink the application registered, posted to the
// UI thread through the event poster (pg_poster.h); each carries its code and
// a bag in serialised form (IPGData::LoadFromBytes reads it):
//   10  new picture: "SSO_QR_bufQRPic" (PNG bytes), "SSO_QR_dwTimeoutSeconds"
//   21  scan state: "SSO_QR_dwValidateState" (1 scanned, 2 waiting for a scan)
//   20  confirmed: "SSO_QR_bufQRTicket" (for a login of type 6 at the control),
//       "SSO_QR_strAccount"
//   1   failure: "SSO_QR_Fail_dwErrorCode" (PGQRFailCode), "SSO_QR_Fail_strMessage",
//       "SSO_QR_Fail_wCsCmd", "SSO_QR_Fail_cServerReplyCode", "SSO_QR_Fail_dwServerErrorCode"
// A task ends after 20 or 1; Stop ends it at once and no event of it follows.
//
// Threads: every operation on the UI thread; the task's requests on a worker
// thread of the platform object.
#pragma once

#include "passgate/pg_data.h"
#include "passgate/pg_poster.h"

extern const CLSID CLSID_Passgate;        // {AAB94C00-32B8-4086-9D59-AC4A41C7B958}
extern const IID IID_IPassgate;           // {76A1FC45-70B3-4E01-9F6F-BB538C9D0E07}
extern const IID IID_IPGQRService;        // {1E14C0A6-4CBA-46FB-8C9C-EDFFAD44293F}
extern const IID IID_IPGQRTask;           // {5B0E2D71-6C0A-4F4B-9A0C-3E61D3A3B205}
extern const IID IID_IPGQRNotify;         // {5B0E2D71-6C0A-4F4B-9A0C-3E61D3A3B206}

enum PGQREvent {
  PGQR_EVENT_FAIL = 1,
  PGQR_EVENT_PICTURE = 10,
  PGQR_EVENT_CONFIRMED = 20,
  PGQR_EVENT_STATE = 21,
};

enum PGQRFailCode {
  PGQR_FAIL_EXPIRED = 2,      // the code timed out before a confirmed scan
  PGQR_FAIL_REFUSED = 3,      // the phone refused the login
  PGQR_FAIL_NETWORK = 4,      // the service could not be reached (or its certificate failed)
  PGQR_FAIL_TIMEOUT = 5,      // the service did not answer in time
  PGQR_FAIL_SERVICE = 6,      // the service refused or answered nonsense
  PGQR_FAIL_NODATA = 19,      // an event without usable data (the receiver's own code)
};

// Where an application's QR events go.
struct IPGQRNotify : IUnknown {
  virtual HRESULT OnQREvent(DWORD code, const BYTE* data, DWORD size) = 0;

 protected:
  ~IPGQRNotify() = default;
};

struct IPGQRTask : IUnknown {
  // params: "SSO_QR_strAppName", "SSO_QR_dwAppId" (a registered application),
  // "SSO_QR_dwAppClientVer", "SSO_QR_dwNotifyWndHandle" (accepted, not used:
  // events go to the application's notify sink), "SSO_QR_dataOtherRegisterInfo",
  // "SSO_QR_dataQRParam". E_INVALIDARG for an unregistered application,
  // E_UNEXPECTED when already started.
  virtual HRESULT Start(IPGData* params, DWORD reserved) = 0;
  virtual HRESULT Stop(DWORD reserved) = 0;

 protected:
  ~IPGQRTask() = default;
};

struct IPGQRService : IUnknown {
  virtual HRESULT CreateQRTask(DWORD reserved, IPGQRTask** out) = 0;

 protected:
  ~IPGQRService() = default;
};

// Answers IID_IPGQRService too (the QR service of the platform).
struct IPassgate : IUnknown {
  virtual HRESULT CreateData(IPGData** out) = 0;
  virtual HRESULT SetEventPoster(const PGEventPoster& poster) = 0;
  // reserved 0. Keys: "dwAppHelloLockTimeoutInterval", "bFlushLog",
  // "bLockShareMemory" (accepted) and the service settings of the control
  // (pg_ui_ctrl.h). S_OK, or E_FAIL when the settings are unusable.
  virtual HRESULT Init(DWORD reserved, IPGData* options) = 0;
  // Unregisters every application and stops every task.
  virtual HRESULT Uninit() = 0;
  // out: "strSSO_Init_strAccessKey", the text UnregisterApp needs. One
  // registration per application id; a second replaces the first.
  virtual HRESULT RegisterApp(DWORD processId, LPCWSTR appName, IPGQRNotify* notify, DWORD appId,
                              IPGData* registration, IPGData** out) = 0;
  // E_ACCESSDENIED when the access text is not the registration's.
  virtual HRESULT UnregisterApp(DWORD appId, LPCWSTR accessKey) = 0;

 protected:
  ~IPassgate() = default;
};

HRESULT PGCreatePassgate(IPassgate** out);
