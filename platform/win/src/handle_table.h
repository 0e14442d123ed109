// The table of open handles, shared by the kinds of kernel objects the
// stand-in has (events and threads in handle.cc, tokens in sid.cc).
// Internal to the library.
#pragma once

#include <memory>

#include "win/handle.h"

namespace win_internal {

struct KernelObject {
  virtual ~KernelObject() = default;
};

// A new handle to the object; CloseHandle drops it.
HANDLE NewObjectHandle(std::shared_ptr<KernelObject> obj);
// The object of an open handle, or null.
std::shared_ptr<KernelObject> LookupObject(HANDLE h);

}  // namespace win_internal
