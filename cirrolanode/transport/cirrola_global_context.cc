/*
 * Writes SDK trace lines out and also queues them for script delivery if an object is attached.
 */
#include "cirrola_global_context.h"

#include "cirrola_global_context_v8.h"
#include "task_services.h"
#include "transport_trace.h"

namespace cirrola {

std::shared_ptr<CirrolaGlobalContext> CirrolaGlobalContext::Create(v8::Local<v8::Object> object) {
  return std::make_shared<CirrolaGlobalContext>(MakeSafePersistent(object));
}

void CirrolaGlobalContext::traceLog(const std::string& text, int32_t level) {
  if (object_) {
    // The lambda captures this copy; naming object_ inside it would capture this, which may be
    // gone by then.
    SafePersistentPtr<v8::Object> object = object_;
    TraceLogQueue().post([object, text, level] {
      Nan::HandleScope scope;
      CirrolaGlobalContextV8::DeliverTraceLine(object->Get(), text, level);
    });
  }
  WriteTraceLine(text);
}

}  // namespace cirrola
