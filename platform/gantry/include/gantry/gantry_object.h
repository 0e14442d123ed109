// TGantryObject<Iface>: the IUnknown part of an object that offers one
// interface. QueryInterface answers IUnknown and the interface's id given to
// the constructor; the count of references is atomic and the object deletes
// itself when the last one goes. An object starts with one reference, which
// its creator owns.
#pragma once

#include <atomic>

#include "win/unknown.h"

template <class Iface>
class TGantryObject : public Iface {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == m_iid) {
      *ppv = static_cast<Iface*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG r = --m_refs;
    if (r == 0) delete this;
    return r;
  }

 protected:
  explicit TGantryObject(const IID& iid) : m_iid(iid) {}
  virtual ~TGantryObject() = default;

 private:
  const IID m_iid;
  std::atomic<ULONG> m_refs{1};
};
