// Gantry's functions: trees from layouts, object creation, custom classes,
// and the metadata readers of attribute bags.
//
// Thread: the UI thread (SetCustomObjectFactory at start-up).
#pragma once

#include <functional>

#include "gantry/gantry_element.h"
#include "mainstay/OVCore.h"
#include "mainstay/OVData.h"

namespace Util {
namespace Gantry {

// Creates an object the framework does not know itself (class id,
// interface id, out object): the program's factory, normally one that asks
// the platform core. TRUE when it made one.
typedef BOOL (*PFN_CustomObjectFactory)(REFCLSID clsid, REFIID iid, void** out);
void SetCustomObjectFactory(PFN_CustomObjectFactory factory);

// Builds the element tree of a layout reference "platformxtml:<File>.xml|<Id>"
// (any root of Mainstay's file system will do): the top-level element named
// Id in that file, with its descendants. A parent receives the new tree as
// its last child; a "Window" made with a parent window belongs to that
// window (a child surface with child="1"). core and flags are not used.
// S_OK and *root; E_INVALIDARG for a malformed reference; the file's
// HRESULT when it cannot be read; E_FAIL for an unknown id or a layout
// error (written to the log with the file, line and reason).
HRESULT RawCreateGantryElementByXtml(LPCWSTR layout, IGantryElement** root, IGantryElement* parent,
                                     IOVCore* core, DWORD flags);

// Creates an object by class id: the framework's own classes (elements by
// kind, CLSID_GantryListItem, CLSID_GantryFont, CLSID_GantryImage,
// CLSID_GantryTip, the control interface id IID_IGantryControl for a plain
// control), then the classes registered below, then the custom-object
// factory. REGDB_E_CLASSNOTREG when nobody makes it.
HRESULT CreateObject(REFCLSID clsid, REFIID iid, void** out);

// Registers a class of custom elements (TGantryCustomElement...). Layouts
// name it as <Custom class="{clsid}" .../>. A null maker removes it.
typedef std::function<HRESULT(REFIID iid, void** out)> ObjectMaker;
void RegisterClass(REFCLSID clsid, ObjectMaker maker);

// TRUE for an element that exists and is not destroyed.
BOOL IsValidGantryElement(IUnknown* element);

// Moves the keyboard focus of from's window to the next element Tab stops at
// (forward) or the one before (Shift+Tab), as Tab in the window does: for a
// custom element whose own window took the Tab key. E_INVALIDARG when from
// is no element of a window.
HRESULT MoveFocus(IGantryElement* from, BOOL forward);

// The program ends: every modal run ends (its window closed, as its owner's
// close would), and none starts or goes on from now (DoModal returns at once),
// so that nothing keeps the program's loop from stopping, however the dialog
// was reached. EndModalRuns(FALSE) lets runs start again (a test's next case).
void EndModalRuns(BOOL ending = TRUE);

}  // namespace Gantry

namespace Metadata {
// Reads an item of an attribute bag, converting between texts and numbers
// ("12" reads as 12, 12 as "12"). LONG is the 32-bit int. S_OK, or OV_E_NOTFOUND / OV_E_TYPEMISMATCH.
HRESULT Get(IOVData* bag, const char* key, LONG* out);
HRESULT Get(IOVData* bag, const char* key, COVStringW* out);
HRESULT Get(IOVData* bag, const char* key, IOVData** out);
HRESULT Get(IOVData* bag, const char* key, IUnknown** out);
// Makes a framework object from its description: a bag with "class" (a
// kind such as "Font", or a class id in braces) and the object's
// attributes; a font takes "face", "size" and "weight".
HRESULT TransMd2GantryElement(IOVData* description, REFIID iid, void** out);
}  // namespace Metadata
}  // namespace Util
