// CProxySettingView: the proxy settings window, the view
// "LoginPanel@ProxySetting", built from
// "platformxtml:ProxySetting.xml|ProxySettingWnd".
//
// The user chooses no proxy (kind 0) or an HTTP proxy (kind 1) and enters
// its address, port, user name and password; Apply saves them through
// Corekit's proxy configuration (CProxyConfig keeps each kind's options
// apart, persists them, and stores the password protected), Submit saves
// pending changes and closes, Cancel closes. Apply is enabled by a change of
// the kind or of any of the four texts, so no change is dropped by Submit.
// Check messages open the notify view "WarningDialog@NotifyView".
//
// Thread: the UI thread.
#pragma once

#include "corekit/config/proxy_config.h"
#include "czlogin/base/gantry_event_helper.h"
#include "czlogin/base/gantry_view.h"
#include "czlogin/views/view_elements.h"

class CProxySettingView : public Cirrola::CGantryView {
 public:
  static constexpr LPCWSTR kViewName = u"LoginPanel@ProxySetting";
  static const Cirrola::ViewLayout& Layout();

  explicit CProxySettingView(const COVStringW& viewName);
  ~CProxySettingView() override;

  // Shows the window without a modal run, owned by the login window; a
  // login window that is not shown (hidden for a sign-in) opens none: the
  // view ends at once and 0 is returned.
  int Show(int showCommand) override;
  HRESULT GetRootElement(IGantryElement** root) override;
  HRESULT Create(IOVData* data) override;
  void Release() override {}
  // Takes the window down as its cancel button does (options not applied
  // stay unsaved): the login window it belongs to went after a sign-in.
  void Dismiss() { End(); }
  // Dismisses the open proxy settings, if any: the login window they belong
  // to is hidden or closed, and a dialog of a window that is gone does not
  // stay on its own (on the screen over nothing, or minimised with it).
  static void DismissOpen();

 private:
  void Fill();
  void ShowRecord(const _STPROXYOPTION& record);
  void Message(LPCWSTR text);
  // Saves the window's options; false when a check failed or there is no
  // proxy configuration.
  bool Apply();

  // The view base's end step; the window is taken down with it.
  void End();
  void OnChanged(IOVData* data);
  void OnKindChanged(IOVData* data);
  void OnApply(IOVData* data);
  void OnSubmit(IOVData* data);
  void OnCancel(IOVData* data);
  void OnCloseRequest(IOVData* data);

  Cirrola::CGantryEventListenerHelper<CProxySettingView> m_router;
  CComPtr<IGantryElement> m_root;
  CComPtr<IGantryButton> m_submit;
  CComPtr<IGantryButton> m_cancel;
  CComPtr<IGantryButton> m_apply;
  CComPtr<IGantryComboBox> m_kind;
  CComPtr<IGantryEdit> m_address;
  CComPtr<IGantryEdit> m_port;
  CComPtr<IGantryEdit> m_name;
  CComPtr<IGantryEdit> m_password;
};
