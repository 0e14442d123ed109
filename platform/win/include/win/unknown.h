// COM basics: IUnknown, IClassFactory and the interface ids.
#pragma once

#include "win/guid.h"

#define STDMETHODCALLTYPE
#define STDMETHOD(name) virtual HRESULT name
#define STDMETHOD_(type, name) virtual type name

extern const IID IID_IUnknown;       // {00000000-0000-0000-C000-000000000046}
extern const IID IID_IClassFactory;  // {00000001-0000-0000-C000-000000000046}

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// A counted reference to a COM interface; releases on destruction.
template <class T>
class CComPtr {
 public:
  CComPtr() = default;
  CComPtr(T* p) : p_(p) { if (p_) p_->AddRef(); }  // NOLINT: implicit like ATL
  CComPtr(const CComPtr& o) : CComPtr(o.p_) {}
  CComPtr(CComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ~CComPtr() { if (p_) p_->Release(); }
  CComPtr& operator=(const CComPtr& o) { CComPtr(o).Swap(*this); return *this; }
  CComPtr& operator=(CComPtr&& o) noexcept { CComPtr(std::move(o)).Swap(*this); return *this; }
  CComPtr& operator=(T* p) { CComPtr(p).Swap(*this); return *this; }
  void Swap(CComPtr& o) noexcept { T* t = p_; p_ = o.p_; o.p_ = t; }
  // Takes over a reference the caller owns (no AddRef).
  void Attach(T* p) { if (p_) p_->Release(); p_ = p; }
  T* Detach() { T* p = p_; p_ = nullptr; return p; }
  void Release() { if (p_) { T* p = p_; p_ = nullptr; p->Release(); } }
  T* get() const { return p_; }
  operator T*() const { return p_; }
  T* operator->() const { return p_; }
  // Address for out-parameters; the held reference is released first.
  T** operator&() { Release(); return &p_; }

 private:
  T* p_ = nullptr;
};
