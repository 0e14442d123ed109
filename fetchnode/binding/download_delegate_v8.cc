/*
 * Lets a script register one function per slot and calls those functions with converted values.
 * The slots belong to the whole process, not to an object: a setter on one instance overwrites
 * what another instance stored, and the static delivery functions read the same table. Each slot
 * remembers which object filled it last, and destroying that object empties it. Setup has to run
 * before a script can create instances.
 */
#include "download_delegate_v8.h"

#include <iostream>

#include "script_call.h"

namespace fetchnode {
namespace {

// Both fields change together. The owner is only compared by address, never dereferenced.
struct SlotState {
  Nan::Persistent<v8::Function> function;
  const DownloadDelegateV8* owner = nullptr;  // the object whose setter stored it
};

// Allocated once and never freed, so no destructor touches the handles while the process exits.
SlotState* Slots() {
  static SlotState* slots = new SlotState[DownloadDelegateV8::kSlotCount];
  return slots;
}

Nan::Persistent<v8::Function>& Constructor() {
  static auto* constructor = new Nan::Persistent<v8::Function>();
  return *constructor;
}

void Call(DownloadDelegateV8::Slot slot, int argc, v8::Local<v8::Value> argv[]) {
  v8::Local<v8::Function> fn = DownloadDelegateV8::Function(slot);
  if (fn.IsEmpty()) return;
  cirrola::CallScript(fn, argc, argv);
}

// Needs an open handle scope. ToLocalChecked ends the process if V8 cannot make the string, for
// instance when the text exceeds its maximum string length.
v8::Local<v8::String> Text(const std::string& text) { return Nan::New<v8::String>(text).ToLocalChecked(); }

}  // namespace

DownloadDelegateV8::~DownloadDelegateV8() {
  for (int i = 0; i < kSlotCount; ++i) {
    // If A stores a finish function and B then stores another, the owner is B. Destroying A skips
    // the slot, and B's function stays registered.
    if (Slots()[i].owner != this) continue;
    Slots()[i].function.Reset();
    Slots()[i].owner = nullptr;
  }
}

void DownloadDelegateV8::Setup(v8::Local<v8::Object> exports) {
  v8::Local<v8::FunctionTemplate> tpl = Nan::New<v8::FunctionTemplate>(New);
  tpl->SetClassName(Nan::New("DownloadDelegateV8").ToLocalChecked());
  // ObjectWrap keeps the C++ pointer in this internal field; Wrap in New relies on it.
  tpl->InstanceTemplate()->SetInternalFieldCount(1);
  Nan::SetPrototypeMethod(tpl, "downloadFinish", SetFinish);
  Nan::SetPrototypeMethod(tpl, "downloadCancelled", SetCancelled);
  Nan::SetPrototypeMethod(tpl, "downloadProgress", SetProgress);
  Nan::SetPrototypeMethod(tpl, "traceLog", SetTraceLog);
  Nan::SetPrototypeMethod(tpl, "getAPN", SetGetAPN);
  v8::Local<v8::Function> fn = Nan::GetFunction(tpl).ToLocalChecked();
  Constructor().Reset(fn);
  Nan::Set(exports, Nan::New("DownloadDelegateV8").ToLocalChecked(), fn);
}

NAN_METHOD(DownloadDelegateV8::New) {
  if (info.IsConstructCall()) {
    auto* self = new DownloadDelegateV8();
    self->Wrap(info.This());
    info.GetReturnValue().Set(info.This());
    return;
  }
  // Called without new: invoking the stored constructor enters New again as a construct call,
  // which takes the branch above. Arguments are not passed on.
  v8::Local<v8::Function> cons = Nan::New(Constructor());
  info.GetReturnValue().Set(Nan::NewInstance(cons, 0, nullptr).ToLocalChecked());
}

void DownloadDelegateV8::SetSlot(Slot slot, const Nan::FunctionCallbackInfo<v8::Value>& info) {
  // A refused argument leaves the slot's earlier function in place. Null is refused too, so a
  // setter can replace a function but not remove it.
  if (info.Length() < 1 || !info[0]->IsFunction()) {
    Nan::ThrowError("invalid parameter[0]:must be function");
    return;
  }
  // The methods carry the class as receiver signature: the holder is ours.
  const DownloadDelegateV8* owner = Nan::ObjectWrap::Unwrap<DownloadDelegateV8>(info.Holder());
  Slots()[slot].function.Reset(info[0].As<v8::Function>());
  Slots()[slot].owner = owner;
}

NAN_METHOD(DownloadDelegateV8::SetFinish) { SetSlot(kFinish, info); }
NAN_METHOD(DownloadDelegateV8::SetCancelled) { SetSlot(kCancelled, info); }
NAN_METHOD(DownloadDelegateV8::SetProgress) { SetSlot(kProgress, info); }
NAN_METHOD(DownloadDelegateV8::SetTraceLog) { SetSlot(kTraceLog, info); }
NAN_METHOD(DownloadDelegateV8::SetGetAPN) { SetSlot(kGetAPN, info); }

// Creates the local in the caller's handle scope, so one must be open. An empty handle means
// nothing is registered, and Call then drops the event.
v8::Local<v8::Function> DownloadDelegateV8::Function(Slot slot) {
  if (Slots()[slot].function.IsEmpty()) return v8::Local<v8::Function>();
  return Nan::New(Slots()[slot].function);
}

void DownloadDelegateV8::DeliverFinish(int code, const std::string& message, const std::string& path,
                                       const std::string& taskId) {
  Nan::HandleScope scope;
  // The script gets code, message, path, task id, which is not the order in which downloadFinish
  // receives them.
  v8::Local<v8::Value> argv[] = {Nan::New<v8::Integer>(code), Text(message), Text(path), Text(taskId)};
  std::cout << "DownloadDelegateV8::m_downloadFinishCallBack - filePath: " << path << ", taskID: " << taskId
            << ", errCode: " << code << std::endl;
  Call(kFinish, 4, argv);
}

void DownloadDelegateV8::DeliverCancelled(const std::string& taskId) {
  Nan::HandleScope scope;
  v8::Local<v8::Value> argv[] = {Text(taskId)};
  std::cout << "DownloadDelegateV8::m_downloadCancelledCallBack - " << taskId << std::endl;
  Call(kCancelled, 1, argv);
}

void DownloadDelegateV8::DeliverProgress(const std::string& taskId, int64_t total, int64_t done, int64_t speed,
                                         int64_t exSpeed, int64_t adSpeed) {
  Nan::HandleScope scope;
  // Sizes and speeds travel as doubles, exact up to 2^53: 9007199254740993 would arrive as
  // 9007199254740992.
  v8::Local<v8::Value> argv[] = {Text(taskId),
                                 Nan::New<v8::Number>(static_cast<double>(total)),
                                 Nan::New<v8::Number>(static_cast<double>(done)),
                                 Nan::New<v8::Number>(static_cast<double>(speed)),
                                 Nan::New<v8::Number>(static_cast<double>(exSpeed)),
                                 Nan::New<v8::Number>(static_cast<double>(adSpeed))};
  std::cout << "DownloadDelegateV8::m_downloadProgressCallBack - taskID: " << taskId << ", totalSize: " << total
            << ", uploadSize: " << done << ", speed:" << speed << ", exSpeed: " << exSpeed
            << ", adSpeed: " << adSpeed << std::endl;
  Call(kProgress, 6, argv);
}

// Prints nothing, unlike the other deliveries, because DownloadDelegate::log has already written
// the line.
void DownloadDelegateV8::DeliverLog(const std::string& line) {
  Nan::HandleScope scope;
  v8::Local<v8::Value> argv[] = {Text(line)};
  Call(kTraceLog, 1, argv);
}

uint32_t DownloadDelegateV8::QueryAPN() {
  // Must come before the handle scope, which needs a current isolate on this thread.
  if (v8::Isolate::GetCurrent() == nullptr) return 0;
  Nan::HandleScope scope;
  v8::Local<v8::Function> fn = Function(kGetAPN);
  if (fn.IsEmpty()) return 0;
  // Covers the call and the conversion below, so a throwing function yields 0 and the exception
  // does not reach the caller.
  Nan::TryCatch tryCatch;
  Nan::MaybeLocal<v8::Value> result = Nan::Call(fn, Nan::GetCurrentContext()->Global(), 0, nullptr);
  if (tryCatch.HasCaught() || result.IsEmpty()) return 0;
  // Converts as signed, then reinterprets the bits: 2.9 gives 2, "3" gives 3, undefined gives 0
  // and -1 gives 4294967295.
  return static_cast<uint32_t>(Nan::To<int32_t>(result.ToLocalChecked()).FromMaybe(0));
}

}  // namespace fetchnode
