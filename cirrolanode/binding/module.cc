// Entry of the cirrolanode add-on: registers the module record with the Node
// host while the library loads, then fills the exports with every script class
// when a script first loads the module.
#include <node.h>
#include <nan.h>

#include <cstdio>

#include "class_registry.h"
#include "task_services.h"

namespace cirrola {
namespace {

void InitCirrolaNode(v8::Local<v8::Object> exports) {
  std::fputs("init start\n", stdout);
  std::fflush(stdout);
  RegisterAllClasses(exports);
}

node::node_module cirrolanode_module = {
    NODE_MODULE_VERSION,
    0,                                                   // flags
    nullptr,                                             // library handle
    __FILE__,                                            // file name
    reinterpret_cast<node::addon_register_func>(&InitCirrolaNode),
    nullptr,                                             // context-aware function
    "cirrolanode",
    nullptr,                                             // private data
    nullptr,                                             // next record
};

}  // namespace
}  // namespace cirrola

extern "C" __attribute__((constructor)) void _register_cirrolanode_() {
  node_module_register(&cirrola::cirrolanode_module);
}
