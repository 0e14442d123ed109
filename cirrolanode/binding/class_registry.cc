#include "class_registry.h"

#ifdef CIRROLA_HAVE_DRIVE
#include "drive/cirrola_sdk_v8.h"
#endif

namespace cirrola {

void RegisterAllClasses(v8::Local<v8::Object> exports) {
  // Classes join here as they are built: drive contexts and drive class,
  // message classes in schema order, network-service classes.
#ifdef CIRROLA_HAVE_DRIVE
  CirrolaSDKV8::Init(exports);
#endif
  (void)exports;
}

}  // namespace cirrola
