// Reference counting for the sign-on objects: RefCounted<I> implements
// AddRef and Release of I (atomic count; the object deletes itself at zero).
#pragma once

#include <atomic>

#include "win/unknown.h"

namespace passgate {

template <class I>
class RefCounted : public I {
 public:
  ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    const ULONG n = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) delete this;
    return n;
  }

 protected:
  RefCounted() = default;
  virtual ~RefCounted() = default;

  // QueryInterface for objects answering I (and IUnknown) only.
  HRESULT QueryOne(REFIID riid, REFIID own, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == own || riid == IID_IUnknown) {
      *ppv = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

// Hands a new object to an out-parameter (its first reference goes along).
template <class I, class T>
HRESULT HandOut(T* object, I** out) {
  if (!out) {
    object->Release();
    return E_POINTER;
  }
  *out = object;
  return S_OK;
}

}  // namespace passgate
