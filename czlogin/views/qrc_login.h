// QRCLogin: the messenger QR-code login of the login panel's QR tab.
//
// It registers the program with the sign-on platform (module "Passgate",
// libpassgate.so here) as an application that wants QR logins, asks the
// platform's QR service for a QR task, and follows the task's events: the
// QR picture (shown in "QR_CODE"), the scan state ("IC_SCAN_OK",
// "IC_SCAN_TEXT"), the confirmed login, whose QR ticket goes to the sign-on
// manager as a login of type 6 (the panel hides), or a failure. The code is
// renewed when it times out (timer 1000).
//
// Where the events come from: the platform hands them to the notify sink
// this object registered, posted to the UI loop; nothing else can deliver
// one (there is no window that another process could send messages to).
//
// A code's time-out renews it after its seconds, never sooner than
// kMinRenewSeconds (a time-out of 0 or none would otherwise renew the code
// in a tight loop), nor later than the timer's milliseconds hold (a longer
// time-out waits that long). An expired or refused code says so in
// "IC_SCAN_TEXT" ("LoginScanExpiredText", "LoginScanRefusedText") and is renewed
// kMinRenewSeconds later; a task that ended otherwise (the service out of
// reach) is renewed at once, at most once in kMinRenewSeconds. A task that
// ended so before its picture came (the code could not be fetched) also
// says so ("LoginScanFailedText" and the link "QrRetryStatic" in the scan
// row, the square emptied), and a click on the square or the link fetches
// again at once; the renewals go on by themselves meanwhile, so that a code
// comes once the service can be reached again. The next picture brings the
// scan prompt back.
//
// Thread: the UI thread.
#pragma once

#include <chrono>

#include "mainstay/OVString.h"
#include "mainstay/OVTimer.h"
#include "passgate/pg_platform.h"

class CLoginViewPanel;

class QRCLogin {
 public:
  static constexpr DWORD kAppId = 549000910;
  static constexpr LPCWSTR kAppName = u"riruzovizer";
  static constexpr UINT kRenewTimerId = 1000;
  static constexpr DWORD kMinRenewSeconds = 5;

  explicit QRCLogin(CLoginViewPanel* panel);
  ~QRCLogin();
  QRCLogin(const QRCLogin&) = delete;
  QRCLogin& operator=(const QRCLogin&) = delete;

  // 1 registered (or already), 0 failed.
  int Init();
  // Starts a QR task (and renews the code after a time-out).
  void StartQRLogin();
  // A new code when the shown one was handed over for a login (a window
  // shown again after a QR login must not offer a code the service has
  // used up), with the scan prompt.
  void RenewUsedCode();
  // Unregisters and lets go of the platform: 1.
  int Uninit();
  // The QR tab was shown (its scan row set to the prompt): a code that could
  // not be fetched still says so.
  void OnTabShown();
  // A click on the square or on the retry link: a code that could not be
  // fetched is fetched again at once.
  void RetryFetch();

  // An event of the platform (serialised bag). Bytes the platform's bag
  // does not accept become a failure event with code 19.
  void OnQREvent(DWORD code, const BYTE* data, DWORD size);
  // Handles one event with its bag.
  void HandleEvent(DWORD code, IPGData* bag);

  // State, for tests.
  DWORD ValidateState() const { return m_dwValidateState; }
  bool HasPlatform() const { return m_spPlatform != nullptr; }
  bool HasTask() const { return m_spQRTask != nullptr; }
  IPGQRTask* Task() const { return m_spQRTask; }
  // The current code could not be fetched, and the tab says so.
  bool FetchFailed() const { return m_fetchFailed; }
  // The renew timer's interval in ms (0 when not running).
  UINT RenewIntervalMs() const { return m_renewMs; }

 private:
  class NotifySink;

  HRESULT CreatePlatform();
  void OnTimer(UINT timerId);
  void SetRenewTimer(DWORD seconds);
  void StopRenewTimer();
  void ShowPicture(IPGData* bag);
  void ShowScanState(DWORD state);
  void ShowFailure(DWORD errorCode);
  void SetScanLook(BOOL markHidden, LPCWSTR textKey);
  void ShowFetchFailed();

  NotifySink* m_sink;  // one reference; detached in Uninit and the destructor
  CComPtr<IPassgate> m_spPlatform;
  CComPtr<IPGQRTask> m_spQRTask;
  DWORD m_dwAppId = kAppId;
  COVBSTR m_bstrAccessKey;
  CComPtr<IPGBuffer> m_spQRTicket;
  CLoginViewPanel* m_pPanel;
  DWORD m_dwValidateState = 2;
  bool m_failureShown = false;
  // The current task has brought its picture.
  bool m_pictureCame = false;
  // The current code could not be fetched: the tab says so and offers to
  // try again.
  bool m_fetchFailed = false;
  // The code's login was confirmed: it is used up.
  bool m_codeUsed = false;
  UINT m_renewMs = 0;
  // When the current task was started.
  std::chrono::steady_clock::time_point m_startedAt;
  COVTimerCallback<QRCLogin> m_timer;
};
