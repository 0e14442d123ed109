#include "class_registry.h"

#ifdef CIRROLA_HAVE_MESSAGE_CLASSES
#include "cirrola_lite_message_jsmsg.h"
#endif

namespace cirrola {

void RegisterAllClasses(v8::Local<v8::Object> exports) {
  // Classes join here as they are built: drive contexts and drive class,
  // message classes in schema order, network-service classes.
#ifdef CIRROLA_HAVE_MESSAGE_CLASSES
  // The 704 message classes, MsgHead first, in the schema's declaration order.
  czv8::RegisterLiteMessageClasses(exports);
#endif
  (void)exports;
}

}  // namespace cirrola
