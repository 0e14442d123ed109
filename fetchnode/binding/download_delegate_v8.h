// DownloadDelegateV8: the script class whose five methods give the add-on the
// script functions that receive the engine's events. The functions are held
// process-wide (any object's setter replaces them for all); each slot also
// remembers which object set it, so that collecting an object clears only the
// functions that object set.
// Thread: script thread only.
#ifndef FETCHNODE_BINDING_DOWNLOAD_DELEGATE_V8_H_
#define FETCHNODE_BINDING_DOWNLOAD_DELEGATE_V8_H_

#include <nan.h>

namespace fetchnode {

class DownloadDelegateV8 : public Nan::ObjectWrap {
 public:
  enum Slot { kFinish, kCancelled, kProgress, kTraceLog, kGetAPN, kSlotCount };

  static void Setup(v8::Local<v8::Object> exports);

  // The function of a slot; empty when none is set.
  static v8::Local<v8::Function> Function(Slot slot);

  // Delivery of events on the script thread (each inside a handle scope).
  static void DeliverFinish(int code, const std::string& message, const std::string& path,
                            const std::string& taskId);
  static void DeliverCancelled(const std::string& taskId);
  static void DeliverProgress(const std::string& taskId, int64_t total, int64_t done, int64_t speed,
                              int64_t exSpeed, int64_t adSpeed);
  static void DeliverLog(const std::string& line);
  // The script's network type; 0 when no function is set, it throws, or its
  // answer is not a number. Script thread only (0 elsewhere).
  static uint32_t QueryAPN();

 private:
  DownloadDelegateV8() = default;
  ~DownloadDelegateV8() override;

  static NAN_METHOD(New);
  static void SetSlot(Slot slot, const Nan::FunctionCallbackInfo<v8::Value>& info);
  static NAN_METHOD(SetFinish);
  static NAN_METHOD(SetCancelled);
  static NAN_METHOD(SetProgress);
  static NAN_METHOD(SetTraceLog);
  static NAN_METHOD(SetGetAPN);
};

}  // namespace fetchnode

#endif  // FETCHNODE_BINDING_DOWNLOAD_DELEGATE_V8_H_
