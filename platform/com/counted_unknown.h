// IUnknown for an object that shows one interface: it answers to IUnknown and the listed IIDs with
// the same pointer, counts references from 1 and deletes itself at the last release. `Object` is
// the final class (deleted as itself, since interfaces have no virtual destructor); `Base` the
// interface or its implementation that the object derives from first.
#pragma once

#include <atomic>

#include "platform/com/unknown.h"

namespace plat::com {

template <class Object, class Base, const IID&... iids>
class CountedUnknown : public Base {
public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || ((riid == iids) || ...)) {
      *object = static_cast<Base*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete static_cast<Object*>(this);
    return left;
  }

protected:
  CountedUnknown() = default;
  ~CountedUnknown() = default;

private:
  std::atomic<ULONG> m_refs{1};
};

}  // namespace plat::com
