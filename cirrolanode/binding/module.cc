// Entry of the cirrolanode add-on: registers the module record with the Node
// host while the library loads, then fills the exports with every script class
// when a script first loads the module.
#include <node.h>
#include <nan.h>

#include <cstdio>

#include "addon_module.h"
#include "class_registry.h"
#include "task_services.h"

namespace cirrola {
namespace {

void InitCirrolaNode(v8::Local<v8::Object> exports) {
  std::fputs("init start\n", stdout);
  std::fflush(stdout);
  RegisterAllClasses(exports);
}

}  // namespace
}  // namespace cirrola

CIRROLA_ADDON_MODULE(cirrolanode, cirrola::InitCirrolaNode)
