// CLoginViewPanel: the login window, the view "LoginView@LoginViewPanel",
// built from "platformxtml:LoginWnd.xml|Cirrola_login".
//
// This form builds the window's element tree, looks up every element of the
// window (Elements()), shows, activates and hides the window, opens the
// proxy settings view from "ProxySettingBtn", enables and disables the
// inputs, and takes the window's close request down the close road: the
// view closes, the desktop client is told (NotifyClientClosed), and once it
// has answered the UI loop quits. The tabs, the account form, the QR code,
// the chat-app page and the head images hang off the same elements.
//
// Thread: the UI thread.
#pragma once

#include <boost/signals2/signal.hpp>
#include <string>
#include <vector>

#include "czlogin/base/gantry_event_helper.h"
#include "czlogin/base/gantry_view.h"
#include "czlogin/views/view_elements.h"

class CLoginViewPanel : public Cirrola::CGantryView {
 public:
  // The chat-app code notification: one UTF-8 code.
  typedef boost::signals2::signal<void(const std::string&)> TkCodeSignal;

  static constexpr LPCWSTR kViewName = u"LoginView@LoginViewPanel";
  // The window and every element the panel works with, in declaration
  // order (the password control is made inside "PasswordEdit", not looked
  // up; the tip is made on demand).
  static const Cirrola::ViewLayout& Layout();
  // The fast-login tile, "platformxtml:LoginWnd.xml|FastLoginFrame<n>".
  static const Cirrola::ViewLayout& FastLoginFrameLayout(int index);

  explicit CLoginViewPanel(const COVStringW& viewName);
  ~CLoginViewPanel() override;

  int Show(int showCommand) override;
  HRESULT GetRootElement(IGantryElement** root) override;
  HRESULT Create(IOVData* data) override;
  void Release() override;

  // Shows the root window with command 1 and brings it to the front.
  void Activate();
  // Ends the busy state of an account login: the login button back, the
  // inputs enabled.
  void ResetLoginState();
  // Enables (1) or disables (0) the window's inputs.
  void EnableInputs(int enable);
  // Stops the busy timer of a running account login (the login manager
  // does so before it hides the window on success).
  void StopBusyTimer() {}

  TkCodeSignal& SigTkCode() { return m_sigTkCode; }

  // An element of the window by name (null when the layout lacks it or the
  // window is not built).
  CComPtr<IGantryElement> Element(LPCWSTR name) const;

 private:
  void LookUpElements();
  void ListenEvents();
  void SetHidden(LPCWSTR name, BOOL hidden);
  void SetEnabled(LPCWSTR name, BOOL enabled);

  // Handlers.
  void OnCloseRequest(IOVData* data);
  void OnProxySetting(IOVData* data);

  TkCodeSignal m_sigTkCode;
  CComPtr<IGantryElement> m_root;
  // The rows of Layout().elements, in the same order; null when missing.
  std::vector<CComPtr<IGantryElement>> m_elements;
  Cirrola::CGantryEventListenerHelper<CLoginViewPanel> m_router;
};
