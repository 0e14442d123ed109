// Registration of an add-on with the Node host. CIRROLA_ADDON_MODULE(name, init)
// defines the add-on's module record and its one exported symbol,
// _register_<name>_, a load-time function that hands the record to the host
// while the library loads; the host calls |init| with the exports object when
// a script first loads the module (through an entry of the exact type the
// record holds, which passes on the exports object alone).
#ifndef CIRROLA_BRIDGE_ADDON_MODULE_H_
#define CIRROLA_BRIDGE_ADDON_MODULE_H_

#include <node.h>

#define CIRROLA_ADDON_MODULE(name, init)                                          \
  static void name##_module_entry(v8::Local<v8::Object> exports,                \
                                  v8::Local<v8::Value> /* module */,            \
                                  void* /* private data */) {                   \
    init(exports);                                                              \
  }                                                                             \
  static node::node_module name##_module_record = {                             \
      NODE_MODULE_VERSION,                                                      \
      0,       /* flags */                                                      \
      nullptr, /* library handle */                                             \
      __FILE__,                                                                 \
      &name##_module_entry,                                                     \
      nullptr, /* context-aware function */                                     \
      #name,                                                                    \
      nullptr, /* private data */                                               \
      nullptr, /* next record */                                                \
  };                                                                            \
  extern "C" __attribute__((constructor, visibility("default"))) void           \
      _register_##name##_() {                                                   \
    node_module_register(&name##_module_record);                                \
  }

#endif  // CIRROLA_BRIDGE_ADDON_MODULE_H_
