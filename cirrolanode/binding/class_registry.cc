#include "class_registry.h"

namespace cirrola {

void RegisterAllClasses(v8::Local<v8::Object> exports) {
  // Classes join here as they are built: drive contexts and drive class,
  // message classes in schema order, network-service classes.
  (void)exports;
}

}  // namespace cirrola
