// The root of the layer's reference-counted objects.
#pragma once

#include "platform/base/base.h"

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  // Returns the count that remains; the object is gone once it reaches 0.
  virtual ULONG Release() = 0;

protected:
  // Objects end through Release, never through delete of an interface pointer.
  ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
