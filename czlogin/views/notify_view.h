// CNotifyView: the login program's message box, built from
// "platformxtml:DialogWnd.xml|MessageWnd": an icon, one message, an OK and
// a Cancel button, shown modally.
//
// A caller fills a record and shows a notify-view name with it through the
// view manager ("LoginError@notifyView", "WarningDialog@ViewNotify",
// "WarningDialog@NotifyView"); after the show has returned the record
// holds the answer.
//   read:    "NotifyViewTips" (message), "NotifyViewTipsType" ("WARNING" in
//            any case: the information icon; else the warning icon),
//            "NotifyViewOKText", "NotifyViewCancelText" (captions; "Hide"
//            hides the button), "NotifyViewCancelWidth",
//            "NotifyViewCancelHeight" (the window's size)
//   written: "NotifyViewOKRst", "NotifyViewCancelRst",
//            "NotifyViewCheckRst" (always 0)
//
// Thread: the UI thread.
#pragma once

#include "czlogin/base/gantry_event_helper.h"
#include "czlogin/base/gantry_view.h"
#include "czlogin/views/view_elements.h"

class CNotifyView : public Cirrola::CGantryView {
 public:
  static const Cirrola::ViewLayout& Layout();

  explicit CNotifyView(const COVStringW& viewName);
  ~CNotifyView() override;

  // Runs the dialog modally over the proxy settings window when it is open,
  // else over the login window; returns when the dialog has ended, with the
  // results written into the record. 0 when there is no dialog.
  int Show(int showCommand) override;
  HRESULT GetRootElement(IGantryElement** root) override;
  // Builds the dialog from the record (required).
  HRESULT Create(IOVData* data) override;
  void Release() override {}

 private:
  // The view base's end step (the view manager forgets the view, the window
  // closes and the modal run returns).
  void End();
  void OnOK(IOVData* data);
  void OnCancel(IOVData* data);
  void OnCloseRequest(IOVData* data);
  // The window closed by something else than the dialog's own buttons (the
  // window it is shown over went, taking its dialogs with it).
  void OnWindowClosed(IOVData* data);

  CComPtr<IGantryElement> m_root;
  Cirrola::CGantryEventListenerHelper<CNotifyView> m_router;
  bool m_ended = false;
  DWORD m_okResult = 0;
  DWORD m_cancelResult = 0;
  DWORD m_checkResult = 0;
  CComPtr<IOVData> m_param;
};
