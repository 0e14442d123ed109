// Cirrola::CGantryView: the base of every window of the two programs. A
// view owns one Gantry element tree (built in Create from a layout), has a
// view name (a key such as "LoginView@LoginViewPanel" that nothing parses),
// may have a parent view, and tells its listeners when it closes.
//
// Thread: the UI thread. Views are held by shared references
// (Cirrola::CDiskViewMgr); a view keeps itself alive while Close runs.
#pragma once

#include <boost/signals2/signal.hpp>
#include <memory>

#include "gantry/gantry_element.h"
#include "mainstay/OVData.h"
#include "mainstay/OVString.h"

namespace Cirrola {

class CGantryView : public std::enable_shared_from_this<CGantryView> {
 public:
  typedef boost::signals2::signal<void(const COVStringW&)> CloseSignal;

  explicit CGantryView(const COVStringW& viewName);
  virtual ~CGantryView();
  CGantryView(const CGantryView&) = delete;
  CGantryView& operator=(const CGantryView&) = delete;

  // Shows (1 normally, 5) or hides (0) the root window; 1 and 5 also bring
  // it to the front. 1 when there was a window to show, else 0.
  virtual int Show(int showCommand);
  // Create without a data record, then a modal run of the root window
  // (returns when it closes). The run's result, or 0 without a window.
  virtual int ShowModal();
  // The root of the view's element tree, with a reference (nothing before Create).
  virtual HRESULT GetRootElement(IGantryElement** root) = 0;
  // Builds the element tree; reads its inputs from the record (may be null).
  virtual HRESULT Create(IOVData* data) = 0;
  // Drops the view's listeners and timers before its window closes.
  virtual void Release() = 0;

  // Release, the close notification with the view name, then the window's
  // close. For views that close themselves.
  void Close();
  // Moves the element (a window) so that it is centred over the parent
  // view's root window (the desktop when the parent has no root); nothing
  // without a parent.
  void CenterOnParent(IGantryElement* element);

  const COVStringW& GetViewName() const { return m_strViewName; }
  CGantryView* GetParent() const { return m_pParent; }
  void SetParent(CGantryView* parent) { m_pParent = parent; }
  CloseSignal& SigClose() { return m_sigClose; }

 protected:
  CloseSignal m_sigClose;
  COVStringW m_strViewName;
  CGantryView* m_pParent;  // not owned
};

}  // namespace Cirrola
