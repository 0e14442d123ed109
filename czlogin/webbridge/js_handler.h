// JSHandler: the script bridge of the chat-app login page.
//
// The login panel shows the product's page "/pc-login-new.html" in its web
// control and attaches one JSHandler to it (SetWebElement). The page calls
// seven functions by name; their answers reach it as promises (the web
// control, platform/gantry):
//
//   "Test"         nothing
//   "GetCkey"      the web key g_strLoginKey
//   "GetTKToken"   {"access_token":...,"tk_login_ticket":...} of the chat-app
//                  authorisation record
//   "RefreshSkey"  (key) raises the key-refresh application event 0x1000013
//                  with "bstrSKey"; true, false for another argument count
//   "MessageBox"   (text[, title]) shows nothing; true, false without text
//   "OpenURL"      (url) opens an http or https address in the default
//                  browser; true when it was opened
//   "TKLoginFin"   (json) raises SigTkLoginCode with the member "code"; true,
//                  false for another argument count
//
// Who may ask what. The page's origin is the origin of the address the web
// control shows (WebOrigin, web_origin.h); the product's origin is a setting
// (ProductWebOrigin: https, or http to loopback).
//   - "GetCkey" and "GetTKToken" answer only the product's own page; any
//     other page gets the empty text.
//   - "TKLoginFin" and "RefreshSkey" are heard only from the product's own
//     page (another page gets false and nothing happens): a login code or a
//     key that another site hands in would sign the user in as someone else.
//   - "OpenURL" opens http and https addresses only (false for "file:",
//     custom schemes and anything not read without doubt). Its placeholders
//     ({KEY}, {UIN}, ... see czlogin/base/url.h) are filled with the login
//     parameters only when the product's own page asks and the address's
//     origin is one of the product's login-parameter origins
//     (ProductLoginParamOrigins) before and after filling; any other address
//     opens exactly as the page gave it.
//   - The key-refresh event of another part of the program is handed to the
//     page ("refresh_skey_by_client") only when the product's page is shown.
//
// The chat-app code leaves the bridge only through SigTkLoginCode; the panel
// connects it and passes the code on. Nothing here knows the login managers.
//
// Thread: the UI thread (the page's calls arrive there).
#pragma once

#include <boost/signals2/signal.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "czlogin/webbridge/web_origin.h"
#include "gantry/gantry_web.h"
#include "mainstay/OVAppService.h"
#include "mainstay/OVString.h"

// The key-refresh application event.
constexpr DWORD kKeyRefreshAppEvent = 0x1000013;

// An application-event listener that forwards to a member function of its
// owner until Detach; the owner pointer is guarded by a lock of its own, so
// an event that arrives on another thread while the owner goes is dropped.
template <class T>
class CEventObserver : public IOVEventListener {
 public:
  typedef void (T::*Handler)(DWORD eventId, IOVData* params);
  CEventObserver(T* owner, Handler handler) : m_owner(owner), m_handler(handler) {}

  void Detach() {
    std::lock_guard<std::mutex> l(m_lock);
    m_owner = nullptr;
  }
  void OnEvent(DWORD eventId, IOVData* params) override {
    std::lock_guard<std::mutex> l(m_lock);
    if (m_owner) (m_owner->*m_handler)(eventId, params);
  }

 private:
  std::mutex m_lock;
  T* m_owner;
  Handler m_handler;
};

template <class T>
using CEventObserverPtr = std::shared_ptr<CEventObserver<T>>;

class JSHandler {
 public:
  typedef webbridge::WebOrigin WebOrigin;

  // A script function: arguments and result value; answers an HRESULT.
  struct IJSCallback {
    virtual ~IJSCallback() = default;
    virtual HRESULT Invoke(DISPPARAMS* params, VARIANT* result) = 0;
  };
  template <class T>
  class JSCallback : public IJSCallback {
   public:
    typedef HRESULT (T::*Method)(DISPPARAMS* params, VARIANT* result);
    JSCallback(T* object, Method method) : m_object(object), m_method(method) {}
    HRESULT Invoke(DISPPARAMS* params, VARIANT* result) override { return (m_object->*m_method)(params, result); }

   private:
    T* m_object;
    Method m_method;
  };

  JSHandler();
  virtual ~JSHandler();
  JSHandler(const JSHandler&) = delete;
  JSHandler& operator=(const JSHandler&) = delete;

  // Attaches the handler to a web control: the control gets the script sink
  // and the names of the function table, in the table's order. Null does
  // nothing.
  virtual void SetWebElement(IGantryWebControl* web);

  // Every script call of the page: E_FAIL for a name not in the table.
  HRESULT JSInvoke(LPCWSTR name, DISPPARAMS* params, VARIANT* result);

  HRESULT OnTest(DISPPARAMS* params, VARIANT* result);
  HRESULT OnGetCkey(DISPPARAMS* params, VARIANT* result);
  HRESULT OnGetTkToken(DISPPARAMS* params, VARIANT* result);
  HRESULT OnRefreshSkey(DISPPARAMS* params, VARIANT* result);
  HRESULT OnMessageBox(DISPPARAMS* params, VARIANT* result);
  HRESULT OnOpenURL(DISPPARAMS* params, VARIANT* result);
  HRESULT OnTKLoginFin(DISPPARAMS* params, VARIANT* result);

  // Adds (or replaces) a function of the table.
  void RegisterFunction(const COVBSTR& name, std::shared_ptr<IJSCallback> function);
  // The table's names, in its order.
  std::vector<COVBSTR> FunctionNames() const;

  // Settings; by default read from the string table when the handler is
  // made (ProductWebOrigin, ProductLoginParamOrigins). An empty product
  // origin trusts no page.
  void SetProductOrigin(const WebOrigin* origin);
  void SetLoginParamOrigins(const std::vector<WebOrigin>& origins);

  // Raised with the chat-app login code (UTF-8) of "TKLoginFin".
  boost::signals2::signal<void(const std::string&)> SigTkLoginCode;

 private:
  // True when the page shown is the product's own.
  bool IsProductPage() const;
  // The key-refresh application event (observer).
  void OnAppEvent(DWORD eventId, IOVData* params);
  void LogArgumentError(LPCWSTR function, int line);

  CComPtr<IGantryWebControl> m_web;
  CWebJSHostSinkPtr<JSHandler> m_sink;
  std::map<COVBSTR, std::shared_ptr<IJSCallback>> m_functions;
  CEventObserverPtr<JSHandler> m_observer;
  CComPtr<IOVAppService> m_appService;  // where the observer listens, when it does
  int32_t m_sending = 0;

  bool m_hasProductOrigin = false;
  WebOrigin m_productOrigin;
  std::vector<WebOrigin> m_loginParamOrigins;
};
