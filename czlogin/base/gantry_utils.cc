/*
 * Helpers the views share for finding and creating framework objects, placing windows and
 * identifying elements. The lookups report failure through their result or an empty pointer, and
 * CComPtr drops the intermediate references on every return path. The functions in detail serve
 * the event router, whose tables are keyed by what Identity and NamedKey return.
 */
#include "czlogin/base/gantry_utils.h"

#include <cxxabi.h>

#include <cstdlib>

#include "czlogin/base/gantry_event_helper.h"
#include "czlogin/base/gantry_view.h"
#include "mainstay/OVLog.h"
#include "win/utf.h"

namespace Cirrola {

bool GantryLookup(IGantryElement* root, LPCWSTR name, REFIID iid, void** out) {
  if (!root || !name || !out) {
    OVAssert("FALSE", __FILE__, __LINE__);
    return false;
  }
  CComPtr<IGantryElement> element;
  if (FAILED(root->FindElement(name, &element)) || !element) return false;
  // Queried into a local first, so the caller's pointer is left untouched on failure. On success
  // the caller owns the reference.
  void* found = nullptr;
  if (FAILED(element->QueryInterface(iid, &found)) || !found) return false;
  *out = found;
  return true;
}

bool GantryCreateObject(REFCLSID clsid, REFIID iid, void** out) {
  CComPtr<IOVCore> core;
  // The core is fetched only to prove that it exists; it is not passed on to the creation below.
  if (FAILED(Util::Core::GetPlatformCore(&core)) || !core) {
    OVAssert("CreateObject时Util::Core::GetCurrentCore失败.", __FILE__, __LINE__);
    return false;
  }
  // The framework creates its own classes and hands the others to the
  // custom-object factory, which creates through the core.
  return SUCCEEDED(Util::Gantry::CreateObject(clsid, iid, out));
}

HRESULT GantryCreateFromLayout(LPCWSTR layout, IGantryElement** out, IOVCore* core) {
  CComPtr<IOVCore> own;
  // A core given by the caller wins. Otherwise own holds the reference until the creation returns,
  // and core stays null if none can be had.
  if (!core && SUCCEEDED(Util::Core::GetPlatformCore(&own))) core = own;
  return Util::Gantry::RawCreateGantryElementByXtml(layout, out, nullptr, core, 0);
}

CComPtr<IGantryWindow> RootWindowOf(CGantryView* view) {
  CComPtr<IGantryWindow> window;
  if (!view) return window;
  CComPtr<IGantryElement> root;
  if (FAILED(view->GetRootElement(&root)) || !root) return window;
  root->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&window));
  return window;
}

void CenterWindowOverOwner(CGantryView* owner, IGantryElement* window) {
  if (!owner || !window) return;
  RECT ref{0, 0, 0, 0};
  CComPtr<IGantryElement> ownerRoot;
  // An owner without a root element falls back to the desktop, whereas a null owner has already
  // returned without moving the window.
  if (SUCCEEDED(owner->GetRootElement(&ownerRoot)) && ownerRoot) ownerRoot->GetRect(&ref);
  else Util::Gantry::GetDesktopRect(&ref);
  RECT own{0, 0, 0, 0};
  window->GetRect(&own);
  const LONG w = own.right - own.left, h = own.bottom - own.top;
  // Integer division truncates toward zero, as the rule says.
  const LONG left = ref.left + (ref.right - ref.left) / 2 - w / 2;
  // For an owner from 100 to 700 and a height of 301, the top is 100 + 300 - 150 = 250. A height
  // of 800 gives 0, above the owner's edge; the result is not clamped.
  const LONG top = ref.top + (ref.bottom - ref.top) / 2 - h / 2;
  const RECT placed{left, top, left + w, top + h};
  window->SetRect(&placed);
}

namespace detail {

std::string ClassName(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  // The mangled name stands in when demangling fails. The text is copied before the buffer is
  // freed, and freeing null is harmless.
  std::string out = status == 0 && name ? name : type.name();
  std::free(name);
  return out;
}

void ReportMisusedSink(const std::string& hostClass) {
  const std::string text = "ComSink使用不当:" + hostClass + "没有把ComSink从Source中移除";
  OVAssert(text.c_str(), __FILE__, __LINE__);
}

IUnknown* Identity(IUnknown* element) {
  if (!element) return nullptr;
  IUnknown* id = nullptr;
  // COM answers IID_IUnknown with the same pointer for one object whichever interface is asked, so
  // the result can serve as a map key. If the query fails, the given pointer is used.
  if (FAILED(element->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id))) || !id) return element;
  id->Release();  // the element lives on; only its address is kept
  return id;
}

std::string NamedKey(IUnknown* identity, LPCWSTR name) {
  char buf[24];
  // The fixed 16 digits let the router drop an element's entries by prefix without matching
  // another element: identity 0x7F3A10 with name Click gives 00000000007F3A10Click.
  snprintf(buf, sizeof buf, "%.16llX",
           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(identity)));
  return std::string(buf) + Utf16ToUtf8(name ? name : u"");
}

}  // namespace detail
}  // namespace Cirrola
