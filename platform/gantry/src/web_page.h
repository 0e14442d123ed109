// The page engine behind a web control. The renderer makes one for a web
// element when the element first needs it (Renderer::CreateWebPage); the
// element owns it. Without one (no renderer, or one that shows no pages) the
// element keeps its address and routes InvokeHostFunction calls all the same.
//
// The engine offers the element's registered function names to the pages it
// shows, hands every call of a page to WebElement::InvokeHostFunction (only
// for the page that is shown at that moment) and reports the page's address
// with WebElement::SetPageLocation.
//
// Thread: the UI thread.
#pragma once

#include <string>
#include <vector>

namespace gantry {

class WebPage {
 public:
  virtual ~WebPage() = default;
  // Starts loading an address (UTF-8).
  virtual void Load(const std::string& url) = 0;
  // The names callable by the pages: from the next page on, and for the
  // page shown now.
  virtual void SetFunctions(const std::vector<std::u16string>& names) = 0;
  // Calls a function of the shown page's script with text arguments; nothing
  // happens when the page has no such function.
  virtual void CallFunction(const std::string& name, const std::vector<std::string>& args) = 0;
};

}  // namespace gantry
