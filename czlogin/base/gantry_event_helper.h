// The views' event router and message adapter.
//
// CGantryEventListenerHelper<T> (one per view object) subscribes the view
// to element events and delivers them to member functions of T: an
// element-event table ((element, event id) -> T::f(IOVData*)), a general
// table ((element, event id) -> T::f(UINT, IGantryElement*, IOVData*)) and
// a named-event table ("<element identity as upper-case hex><name>" ->
// T::f(IGantryElement*, IOVData*)). It drops an element's entries when the
// element is destroyed, and every subscription on StopAll and when it is
// destroyed itself.
//
// CGantryMessageListener<T> forwards the window messages of the elements it
// is registered with to member functions of its host (before and, when
// given, after the element's handling).
//
// The listener objects are reference counted (atomic) and point back to
// their owner; a call after the owner cleared that pointer reports the
// assertion "ComSink使用不当:" + host class + "没有把ComSink从Source中移除"
// and answers E_UNEXPECTED; an owner without a forwarding function answers
// E_NOTIMPL. Neither reaches the view.
//
// Thread: the UI thread.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "gantry/gantry_event.h"
#include "gantry/gantry_element.h"
#include "gantry/gantry_object.h"
#include "mainstay/OVLog.h"

namespace Cirrola {
namespace detail {

// The readable name of a class (for the guard's report).
std::string ClassName(const std::type_info& type);
// The guard's assertion for a sink used after its owner left.
void ReportMisusedSink(const std::string& hostClass);
// The canonical identity of an element (its IUnknown), no reference kept.
IUnknown* Identity(IUnknown* element);
// "%.16llX%s" of the identity and the name (the identity written in full).
std::string NamedKey(IUnknown* identity, LPCWSTR name);

// A reference-counted listener object with the guard.
template <class Iface>
class TGuardedSink : public TGantryObject<Iface> {
 public:
  explicit TGuardedSink(const IID& iid, std::string hostClass)
      : TGantryObject<Iface>(iid), m_hostClass(std::move(hostClass)) {}

  void SetOwner(void* owner) { m_owner = owner; }
  void* Owner() const { return m_owner; }

 protected:
  ~TGuardedSink() override = default;
  // S_OK when the call may go on; else the guard's answer.
  HRESULT Check(bool hasFunction) const {
    if (!m_owner) {
      ReportMisusedSink(m_hostClass);
      return E_UNEXPECTED;
    }
    return hasFunction ? S_OK : E_NOTIMPL;
  }

 private:
  const std::string m_hostClass;
  void* m_owner = nullptr;
};

}  // namespace detail

// Forwards element events and named events to its owner.
class CGantryEventListener : public detail::TGuardedSink<IGantryEventListener> {
 public:
  explicit CGantryEventListener(std::string hostClass)
      : TGuardedSink(IID_IGantryEventListener, std::move(hostClass)) {}
  std::function<HRESULT(UINT, IGantryElement*, IOVData*)> onEvent;
  std::function<HRESULT(IGantryElement*, LPCWSTR, IOVData*)> onNamedEvent;

  HRESULT OnEvent(UINT id, IGantryElement* source, IOVData* data) override {
    HRESULT hr = Check(static_cast<bool>(onEvent));
    return hr == S_OK ? onEvent(id, source, data) : hr;
  }
  HRESULT OnNamedEvent(IGantryElement* source, LPCWSTR name, IOVData* data) override {
    HRESULT hr = Check(static_cast<bool>(onNamedEvent));
    return hr == S_OK ? onNamedEvent(source, name, data) : hr;
  }
};

// Tells its owner that an element went away.
class CGantryElementDestroyListener : public detail::TGuardedSink<IGantryElementDestroyListener> {
 public:
  explicit CGantryElementDestroyListener(std::string hostClass)
      : TGuardedSink(IID_IGantryElementDestroyListener, std::move(hostClass)) {}
  std::function<HRESULT(IGantryElement*)> onDestroy;

  HRESULT OnElementDestroy(IGantryElement* element) override {
    HRESULT hr = Check(static_cast<bool>(onDestroy));
    return hr == S_OK ? onDestroy(element) : hr;
  }
};

template <class T>
class CGantryEventListenerHelper {
 public:
  typedef void (T::*ElementHandler)(IOVData* data);
  typedef void (T::*GeneralHandler)(UINT eventId, IGantryElement* element, IOVData* data);
  typedef void (T::*NamedHandler)(IGantryElement* element, IOVData* data);

  explicit CGantryEventListenerHelper(T* host) : m_host(host) {
    const std::string cls = detail::ClassName(typeid(T));
    m_eventListener = new CGantryEventListener(cls);
    m_eventListener->SetOwner(this);
    m_eventListener->onEvent = [this](UINT id, IGantryElement* source, IOVData* data) {
      return Dispatch(id, source, data);
    };
    m_eventListener->onNamedEvent = [this](IGantryElement* source, LPCWSTR name, IOVData* data) {
      return DispatchNamed(source, name, data);
    };
    m_destroyListener = new CGantryElementDestroyListener(cls);
    m_destroyListener->SetOwner(this);
    m_destroyListener->onDestroy = [this](IGantryElement* element) {
      OnElementDestroyed(element);
      return S_OK;
    };
  }

  ~CGantryEventListenerHelper() {
    StopAll();
    m_eventListener->SetOwner(nullptr);
    m_destroyListener->SetOwner(nullptr);
    m_eventListener->Release();
    m_destroyListener->Release();
  }

  CGantryEventListenerHelper(const CGantryEventListenerHelper&) = delete;
  CGantryEventListenerHelper& operator=(const CGantryEventListenerHelper&) = delete;

  // Subscribes the host to one event of one element; a second subscription
  // of the same pair replaces the handler. False (after the assertion
  // "监听事件失败") when the element has no event supporter or refuses.
  bool Listen(IGantryElement* element, UINT eventId, ElementHandler handler) {
    if (!Register(element, eventId)) return false;
    m_elementTable[Key(element, eventId)] = handler;
    Remember(element);
    return true;
  }
  // The same with a handler that gets the id and the element too.
  bool ListenGeneral(IGantryElement* element, UINT eventId, GeneralHandler handler) {
    if (!Register(element, eventId)) return false;
    m_generalTable[Key(element, eventId)] = handler;
    Remember(element);
    return true;
  }
  bool ListenNamed(IGantryElement* element, LPCWSTR name, NamedHandler handler) {
    CComPtr<IGantryEventSupporter> s;
    if (!element || !name ||
        FAILED(element->QueryInterface(IID_IGantryEventSupporter, reinterpret_cast<void**>(&s))) || !s ||
        FAILED(s->AddNamedEventListener(name, m_eventListener)) ||
        FAILED(element->AddDestroyListener(m_destroyListener))) {
      OVAssert("监听事件失败", __FILE__, __LINE__);
      return false;
    }
    m_namedTable[detail::NamedKey(detail::Identity(element), name)] = handler;
    Remember(element);
    return true;
  }

  // Ends every subscription of the router.
  void StopAll() {
    std::vector<CComPtr<IGantryElement>> elements;
    elements.swap(m_elements);
    for (auto& e : elements) Unregister(e);
    m_elementTable.clear();
    m_generalTable.clear();
    m_namedTable.clear();
  }

  // Without a host the router answers E_FAIL to every event.
  void DetachHost() { m_host = nullptr; }
  size_t ListenedElementCount() const { return m_elements.size(); }
  size_t EntryCount() const { return m_elementTable.size() + m_generalTable.size() + m_namedTable.size(); }

 private:
  typedef std::pair<IUnknown*, UINT> Key_t;
  static Key_t Key(IUnknown* element, UINT id) { return Key_t(detail::Identity(element), id); }

  bool Register(IGantryElement* element, UINT eventId) {
    CComPtr<IGantryEventSupporter> s;
    if (!element || FAILED(element->QueryInterface(IID_IGantryEventSupporter, reinterpret_cast<void**>(&s))) ||
        !s || FAILED(s->AddEventListener(eventId, m_eventListener)) ||
        FAILED(element->AddDestroyListener(m_destroyListener))) {
      OVAssert("监听事件失败", __FILE__, __LINE__);
      return false;
    }
    return true;
  }

  void Remember(IGantryElement* element) {
    IUnknown* id = detail::Identity(element);
    for (auto& e : m_elements)
      if (detail::Identity(e) == id) return;
    m_elements.emplace_back(element);
  }

  void Unregister(IGantryElement* element) {
    element->RemoveDestroyListener(m_destroyListener);
    CComPtr<IGantryEventSupporter> s;
    if (SUCCEEDED(element->QueryInterface(IID_IGantryEventSupporter, reinterpret_cast<void**>(&s))) && s)
      s->RemoveAllEventListeners(m_eventListener);
  }

  HRESULT Dispatch(UINT id, IGantryElement* source, IOVData* data) {
    if (!m_host) return E_FAIL;
    const Key_t key = Key(source, id);
    auto it = m_elementTable.find(key);
    if (it != m_elementTable.end()) {
      (m_host->*(it->second))(data);
      return S_OK;
    }
    auto g = m_generalTable.find(key);
    if (g != m_generalTable.end()) (m_host->*(g->second))(id, source, data);
    return S_OK;
  }

  HRESULT DispatchNamed(IGantryElement* source, LPCWSTR name, IOVData* data) {
    if (!m_host) return E_FAIL;
    auto it = m_namedTable.find(detail::NamedKey(detail::Identity(source), name));
    if (it != m_namedTable.end()) (m_host->*(it->second))(source, data);
    return S_OK;
  }

  void OnElementDestroyed(IGantryElement* element) {
    IUnknown* id = detail::Identity(element);
    for (auto it = m_elements.begin(); it != m_elements.end(); ++it) {
      if (detail::Identity(*it) == id) {
        CComPtr<IGantryElement> keep = *it;
        m_elements.erase(it);
        Unregister(keep);
        break;
      }
    }
    for (auto it = m_elementTable.begin(); it != m_elementTable.end();)
      it = it->first.first == id ? m_elementTable.erase(it) : std::next(it);
    for (auto it = m_generalTable.begin(); it != m_generalTable.end();)
      it = it->first.first == id ? m_generalTable.erase(it) : std::next(it);
    const std::string prefix = detail::NamedKey(id, u"");
    for (auto it = m_namedTable.begin(); it != m_namedTable.end();)
      it = it->first.compare(0, prefix.size(), prefix) == 0 ? m_namedTable.erase(it) : std::next(it);
  }

  T* m_host;
  CGantryEventListener* m_eventListener;
  CGantryElementDestroyListener* m_destroyListener;
  std::map<Key_t, ElementHandler> m_elementTable;
  std::map<Key_t, GeneralHandler> m_generalTable;
  std::map<std::string, NamedHandler> m_namedTable;
  std::vector<CComPtr<IGantryElement>> m_elements;
};

// Forwards the messages of the elements it is added to (with
// IGantryMessageSupporter::AddMessageListener) to its host.
template <class T>
class CGantryMessageListener : public detail::TGuardedSink<IGantryMessageListener> {
 public:
  // Return values are the handler's; *handled = TRUE stops a message
  // before the element handles it.
  typedef HRESULT (T::*Handler)(IGantryElement* element, GantryMessage* message, BOOL* handled);

  CGantryMessageListener(T* host, Handler preHandler, Handler postHandler = nullptr)
      : TGuardedSink(IID_IGantryMessageListener, detail::ClassName(typeid(T))),
        m_pre(preHandler),
        m_post(postHandler) {
    SetOwner(host);
  }

  HRESULT OnPreMessage(IGantryElement* element, GantryMessage* message, BOOL* handled) override {
    HRESULT hr = Check(m_pre != nullptr);
    if (hr != S_OK) return hr;
    return (static_cast<T*>(Owner())->*m_pre)(element, message, handled);
  }
  HRESULT OnMessage(IGantryElement* element, GantryMessage* message, BOOL* handled) override {
    if (!Owner()) return Check(false);
    if (!m_post) return S_OK;  // a listener without an after-handler only looks before
    return (static_cast<T*>(Owner())->*m_post)(element, message, handled);
  }

  // Forwards nothing afterwards (E_NOTIMPL).
  void DeleteHandlers() {
    m_pre = nullptr;
    m_post = nullptr;
  }
  // The host goes: later calls get the guard's assertion.
  void DetachHost() { SetOwner(nullptr); }

 private:
  Handler m_pre;
  Handler m_post;
};

}  // namespace Cirrola
