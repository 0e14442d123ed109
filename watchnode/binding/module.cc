// Entry of the watchnode add-on: its state is made while the library loads,
// the module record is registered with the Node host at the same time, and
// the host's register call sets up the EventMonitor class.
#include <node.h>
#include <nan.h>

#include "event_monitor_state.h"
#include "node_event_monitor.h"

namespace cirrola {
namespace {

// The notifier (no registration, no handle yet) exists before the host calls
// the register function.
const bool kStateMadeAtLoad = (TheEventMonitorState(), true);

void InitWatchNode(v8::Local<v8::Object> exports) { NodeEventMonitor::Init(exports); }

node::node_module watchnode_module = {
    NODE_MODULE_VERSION,
    0,                                                   // flags
    nullptr,                                             // library handle
    __FILE__,                                            // file name
    reinterpret_cast<node::addon_register_func>(&InitWatchNode),
    nullptr,                                             // context-aware function
    "watchnode",
    nullptr,                                             // private data
    nullptr,                                             // next record
};

}  // namespace
}  // namespace cirrola

extern "C" __attribute__((constructor)) void _register_watchnode_() {
  node_module_register(&cirrola::watchnode_module);
}
