// The web control: an element that shows a web page and lets the page call
// functions of the host by name. A call reaches the IWebJSHost sink given to
// the control with the function's name, the arguments and a result value,
// but only for names registered with the control.
//
// The sink helper CWebJSHostSink<T> forwards calls to a member function of
// its handler; after DetachHandler the calls are answered E_FAIL without
// reaching anyone. Its handler pointer is guarded by a lock, so a sink can
// be detached while another thread holds it.
//
// Thread: the UI thread (page calls arrive there).
#pragma once

#include <mutex>

#include "gantry/gantry_element.h"
#include "gantry/gantry_object.h"
#include "gantry/gantry_variant.h"

// {9A4E3C2B-7D1F-4E6A-8B5C-0D2E4F6A8C11}
extern const IID IID_IWebJSHost;
// {9A4E3C2B-7D1F-4E6A-8B5C-0D2E4F6A8C12}
extern const IID IID_IGantryWebControl;

struct IWebJSHost : IUnknown {
  // A call of the page: name, arguments, result (VT_EMPTY on entry).
  virtual HRESULT JSInvoke(LPCWSTR name, DISPPARAMS* params, VARIANT* result) = 0;

 protected:
  ~IWebJSHost() = default;
};

struct IGantryWebControl : IGantryControl {
  virtual HRESULT Navigate(LPCWSTR url) = 0;
  virtual HRESULT GetLocation(BSTR* url) = 0;
  // The sink of the page's calls (null detaches; the control holds a reference).
  virtual HRESULT SetJSHost(IWebJSHost* host) = 0;
  // Makes names callable by the page; value 1 offers them, 0 withdraws them.
  virtual HRESULT RegisterJSFunctions(const LPCWSTR* names, UINT count, LONG value) = 0;
  // A call of the page as the page makes it: E_FAIL for a name not
  // registered or without a sink, else the sink's answer.
  virtual HRESULT InvokeHostFunction(LPCWSTR name, DISPPARAMS* params, VARIANT* result) = 0;
  // Calls a function of the page's script with text arguments (nothing
  // happens while no page is loaded).
  virtual HRESULT CallPageFunction(LPCWSTR name, const LPCWSTR* args, UINT count) = 0;

 protected:
  ~IGantryWebControl() = default;
};

template <class T>
class CWebJSHostSink : public TGantryObject<IWebJSHost> {
 public:
  typedef HRESULT (T::*Handler)(LPCWSTR name, DISPPARAMS* params, VARIANT* result);

  explicit CWebJSHostSink(T* owner = nullptr, Handler handler = nullptr)
      : TGantryObject<IWebJSHost>(IID_IWebJSHost), m_owner(owner), m_handler(handler) {}

  void SetHandler(T* owner, Handler handler) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_owner = owner;
    m_handler = handler;
  }
  void DetachHandler() { SetHandler(nullptr, nullptr); }

  HRESULT JSInvoke(LPCWSTR name, DISPPARAMS* params, VARIANT* result) override {
    T* owner;
    Handler handler;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      owner = m_owner;
      handler = m_handler;
    }
    if (!owner || !handler) return E_FAIL;
    return (owner->*handler)(name, params, result);
  }

 private:
  ~CWebJSHostSink() override = default;

  std::mutex m_lock;
  T* m_owner;
  Handler m_handler;
};

// A counted reference to a sink; Create makes one.
template <class T>
class CWebJSHostSinkPtr : public CComPtr<CWebJSHostSink<T>> {
 public:
  void Create(T* owner, typename CWebJSHostSink<T>::Handler handler) {
    this->Attach(new CWebJSHostSink<T>(owner, handler));
  }
};
