#include "class_registry.h"

#include "app_info_object.h"
#include "cirrola_context_v8.h"
#include "cirrola_global_context_v8.h"
#include "kls_error_info_js.h"
#include "kls_login_manager_js.h"
#include "kls_push_info_object.h"
#include "kls_sdk_js.h"
#ifdef CIRROLA_HAVE_DRIVE
#include "drive/cirrola_sdk_v8.h"
#endif
#ifdef CIRROLA_HAVE_MESSAGE_CLASSES
#include "cirrola_lite_message_jsmsg.h"
#endif

namespace cirrola {

void RegisterAllClasses(v8::Local<v8::Object> exports) {
  // In this order: the drive contexts and the drive class, the message
  // classes in schema order, then the network-service classes.
  CirrolaContextV8::Init(exports);
  CirrolaGlobalContextV8::Init(exports);
#ifdef CIRROLA_HAVE_DRIVE
  CirrolaSDKV8::Init(exports);
#endif

#ifdef CIRROLA_HAVE_MESSAGE_CLASSES
  // The 704 message classes, MsgHead first, in the schema's declaration order.
  czv8::RegisterLiteMessageClasses(exports);
#endif

  KlsSDKJS::Init(exports);
  AppInfoObject::Init(exports);
  KlsPushInfoObject::Init(exports);
  KlsErrorInfoJS::Init(exports);
  KlsLoginManagerJS::Init(exports);
}

}  // namespace cirrola
