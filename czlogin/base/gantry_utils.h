// The views' small utilities over the Gantry element tree: typed lookup of
// a named element, object creation through the platform core, trees from
// layouts, and the rule that centres a window over its owner view's window.
//
// Thread: the UI thread.
#pragma once

#include "gantry/gantry_element.h"
#include "gantry/gantry_util.h"
#include "gantry/gantry_window.h"
#include "mainstay/OVCore.h"

namespace Cirrola {

class CGantryView;

// The descendant of root named name, as the interface iid, into *out with a
// reference: true. A name of another kind: false, no assertion, *out
// unchanged. No root, name or out: the assertion "FALSE" and false.
bool GantryLookup(IGantryElement* root, LPCWSTR name, REFIID iid, void** out);

// Typed form, for the address of a CComPtr (&ptr) or a plain pointer.
template <class I>
bool GantryLookup(IGantryElement* root, LPCWSTR name, REFIID iid, I** out) {
  return GantryLookup(root, name, iid, reinterpret_cast<void**>(out));
}

// The kinds the views look up.
inline bool FindFrame(IGantryElement* root, LPCWSTR name, IGantryFrame** out) {
  return GantryLookup(root, name, IID_IGantryFrame, out);
}
inline bool FindButton(IGantryElement* root, LPCWSTR name, IGantryButton** out) {
  return GantryLookup(root, name, IID_IGantryButton, out);
}
inline bool FindComboBox(IGantryElement* root, LPCWSTR name, IGantryComboBox** out) {
  return GantryLookup(root, name, IID_IGantryComboBox, out);
}
inline bool FindEdit(IGantryElement* root, LPCWSTR name, IGantryEdit** out) {
  return GantryLookup(root, name, IID_IGantryEdit, out);
}
inline bool FindPicture(IGantryElement* root, LPCWSTR name, IGantryPicture** out) {
  return GantryLookup(root, name, IID_IGantryPicture, out);
}
inline bool FindText(IGantryElement* root, LPCWSTR name, IGantryText** out) {
  return GantryLookup(root, name, IID_IGantryText, out);
}
inline bool FindCheckBox(IGantryElement* root, LPCWSTR name, IGantryCheckBox** out) {
  return GantryLookup(root, name, IID_IGantryCheckBox, out);
}

// Creates an object of the class with the interface through the platform
// core (Util::Core::GetPlatformCore): the framework's classes and those of
// the custom-object factory. Without a core: an assertion whose text holds
// "CreateObject时Util::Core::GetCurrentCore失败." and false.
bool GantryCreateObject(REFCLSID clsid, REFIID iid, void** out);

// Util::Gantry::RawCreateGantryElementByXtml with no parent and the given
// core, or the process's core when none is given.
HRESULT GantryCreateFromLayout(LPCWSTR layout, IGantryElement** out, IOVCore* core = nullptr);

// The centring rule: without an owner view nothing moves; the reference is
// the owner's root window's rectangle (the desktop's when the owner has no
// root); the window keeps its size and gets left = l + (r - l)/2 - w/2,
// top = t + (b - t)/2 - h/2, each halving truncated toward zero.
void CenterWindowOverOwner(CGantryView* owner, IGantryElement* window);

// The window interface of a view's root element, or null.
CComPtr<IGantryWindow> RootWindowOf(CGantryView* view);

}  // namespace Cirrola
