// NodeEventMonitor: the native object behind each script EventMonitor. It
// holds nothing of its own: every instance acts on the process-wide state.
// Owning thread: the script thread.
#ifndef WATCHNODE_BINDING_NODE_EVENT_MONITOR_H_
#define WATCHNODE_BINDING_NODE_EVENT_MONITOR_H_

#include <nan.h>

namespace cirrola {

class NodeEventMonitor : public Nan::ObjectWrap {
 public:
  // Sets exports.EventMonitor to the class.
  static void Init(v8::Local<v8::Object> exports);

 private:
  NodeEventMonitor() = default;
  ~NodeEventMonitor() override = default;

  static NAN_METHOD(New);
  static NAN_METHOD(NotifyChangeStart);
  static NAN_METHOD(NotifyChangeEnd);
  static NAN_METHOD(NotifyChangeTargetPath);
  static NAN_METHOD(LogTrace);
  static NAN_METHOD(BrowserWindowPrepareStart);
  static NAN_METHOD(BrowserWindowPrepareFinished);

  static Nan::Persistent<v8::Function> constructor_;
};

}  // namespace cirrola

#endif  // WATCHNODE_BINDING_NODE_EVENT_MONITOR_H_
