// Cirrola::CDiskViewMgr: the process's registry of views. It makes views by
// name through its factory, finds and shows them, and forgets a view when
// it closes; the closed view is kept alive 10,000 ms longer by a task on
// the UI loop, so that it is never destroyed inside one of its own
// handlers.
//
// Each program gives its own factory (the login program's views, the
// player's window). The factory only constructs: CreateView sets the
// parent, calls Create with the data record and registers the view.
//
// Thread: the UI thread (callers elsewhere post tasks to the UI loop).
#pragma once

#include <boost/signals2/trackable.hpp>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "corekit/thread/singleton.h"
#include "czlogin/base/gantry_view.h"

namespace Cirrola {

class CDiskViewMgr : public Kore::Singleton<CDiskViewMgr>, public boost::signals2::trackable {
 public:
  // Makes the view of a name (constructed with the name), or an empty
  // reference for a name it does not know.
  typedef std::function<std::shared_ptr<CGantryView>(const COVStringW& viewName)> ViewFactory;

  // How long a closed view lives on.
  static constexpr int kReleaseDelayMs = 10000;

  explicit CDiskViewMgr(ViewFactory factory = ViewFactory());
  ~CDiskViewMgr() override;

  void SetViewFactory(ViewFactory factory) { m_factory = std::move(factory); }

  std::shared_ptr<CGantryView> FindView(const COVStringW& viewName);
  // Empty for a name the factory does not know.
  std::shared_ptr<CGantryView> CreateView(const COVStringW& viewName, CGantryView* parent, IOVData* data);
  // 0 when no view could be found or made, else the view's Show result. An
  // existing view is only shown (parent and record are not used).
  int ShowView(const COVStringW& viewName, int showCommand, CGantryView* parent, IOVData* data);
  // Registers a view under its name; nothing for an empty reference or a
  // name already registered.
  void AddView(const std::shared_ptr<CGantryView>& view);
  // Forgets the view; it is released kReleaseDelayMs later on the calling
  // thread's loop (at once when the thread has none).
  void RemoveView(const COVStringW& viewName);

  size_t GetViewCount() const { return m_views.size(); }

  // Ends the modal run of every view whose window is in one (a signal ends
  // the program, and the UI loop cannot stop while a modal run goes on
  // inside it): the window is asked to close as its close button does, so
  // that the view ends as it would for the user, and is closed should it
  // stay.
  void EndModalRuns();

 private:
  void Connect(const std::shared_ptr<CGantryView>& view);

  std::map<COVStringW, std::shared_ptr<CGantryView>> m_views;
  // Views whose delayed release the loop refused (it had quit): kept until
  // the manager goes.
  std::vector<std::shared_ptr<CGantryView>> m_retired;
  ViewFactory m_factory;
};

}  // namespace Cirrola
