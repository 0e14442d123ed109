// Entry of the watchnode add-on: its state is made while the library loads,
// the module record is registered with the Node host at the same time, and
// the host's register call sets up the EventMonitor class.
#include <node.h>
#include <nan.h>

#include "addon_module.h"
#include "event_monitor_state.h"
#include "node_event_monitor.h"

namespace cirrola {
namespace {

// The notifier (no registration, no handle yet) exists before the host calls
// the register function.
const bool kStateMadeAtLoad = (TheEventMonitorState(), true);

// The state is the process's one, on the main thread's loop, and its script
// functions are called there: a Worker that loads the add-on first would put
// its handles on another thread's loop and have its functions called from
// the main thread. Such a load fails instead.
void InitWatchNode(v8::Local<v8::Object> exports) {
  if (Nan::GetCurrentEventLoop() != uv_default_loop())
    return Nan::ThrowError("watchnode: the add-on runs on the main thread only");
  NodeEventMonitor::Init(exports);
}

}  // namespace
}  // namespace cirrola

CIRROLA_ADDON_MODULE(watchnode, cirrola::InitWatchNode)
