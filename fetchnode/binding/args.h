// Argument conversion of the script methods. A value of the wrong kind gives
// the method's error (thrown when the method returns, the first one wins) and
// the kind's default; null and undefined give the default silently.
// Thread: script thread only.
#ifndef FETCHNODE_BINDING_ARGS_H_
#define FETCHNODE_BINDING_ARGS_H_

#include <nan.h>

#include <cstdint>
#include <string>

namespace fetchnode {

class Args {
 public:
  explicit Args(const Nan::FunctionCallbackInfo<v8::Value>& info) : m_info(info) {}
  // Throws the first conversion error, if any.
  ~Args();

  bool Missing(int i) const;  // null or undefined (or not given)
  std::string String(int i);
  int64_t Int64(int i);
  uint32_t Uint32(int i);
  int32_t Int32(int i);
  bool Bool(int i);
  // Empty for null or undefined.
  v8::Local<v8::Object> Object(int i);

  Args(const Args&) = delete;
  Args& operator=(const Args&) = delete;

 private:
  v8::Local<v8::Value> At(int i) const;
  void Fail(const char* message);

  const Nan::FunctionCallbackInfo<v8::Value>& m_info;
  std::string m_error;
};

}  // namespace fetchnode

#endif  // FETCHNODE_BINDING_ARGS_H_
