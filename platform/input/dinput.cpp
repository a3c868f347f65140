/*
 * Implements a polled keyboard behind DirectInput's COM-style interfaces. DirectInput8Create hands
 * out a DirectInput, whose CreateDevice hands out a Keyboard; each starts with one reference,
 * which belongs to the caller. A device must be given a data format and then be acquired before
 * its state can be read. The device keeps no key state itself: each read builds the 256 bytes
 * afresh from the scan-code state in plat::input.
 */
#include "platform/input/dinput.h"

#include <SDL2/SDL_scancode.h>

#include <atomic>
#include <cstring>

#include "platform/input/input.h"

// SetDataFormat looks at the data size of 256 and at no other field, so the object list can stay
// empty.
const DIDATAFORMAT c_dfDIKeyboard{sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 0x2, 256, 0, nullptr};

namespace {

template <class Interface>
class RefCounted : public Interface {
public:
  ULONG AddRef() override { return ++m_refs; }
  // The count is held in a local because m_refs is gone once the object is deleted. The virtual
  // destructor lets this base delete the whole derived object.
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

protected:
  virtual ~RefCounted() = default;

private:
  std::atomic<ULONG> m_refs{1};
};

class Keyboard final : public RefCounted<IDirectInputDevice8W> {
public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDirectInputDevice8W) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IDirectInputDevice8W*>(this);
    return S_OK;
  }

  HRESULT SetDataFormat(LPCDIDATAFORMAT format) override {
    if (m_acquired) return DIERR_ACQUIRED;
    if (!format || format->dwDataSize != 256) return DIERR_INVALIDPARAM;
    m_hasFormat = true;
    return DI_OK;
  }

  HRESULT SetCooperativeLevel(HWND, DWORD flags) override {
    if (m_acquired) return DIERR_ACQUIRED;
    const DWORD share = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
    const DWORD when = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
    // Each pair must have exactly one bit set. Flags 0x16 give share 0x02 and when 0x04 and pass,
    // the 0x10 bit being masked out; flags 0x07 give share 0x03, which equals neither choice, and
    // fail.
    if ((share != DISCL_EXCLUSIVE && share != DISCL_NONEXCLUSIVE) ||
        (when != DISCL_FOREGROUND && when != DISCL_BACKGROUND))
      return DIERR_INVALIDPARAM;
    return DI_OK;
  }

  HRESULT Acquire() override {
    if (!m_hasFormat) return DIERR_INVALIDPARAM;
    if (m_acquired) return DI_NOEFFECT;
    m_acquired = true;
    return DI_OK;
  }

  HRESULT Unacquire() override {
    if (!m_acquired) return DI_NOEFFECT;
    m_acquired = false;
    return DI_OK;
  }

  HRESULT GetDeviceState(DWORD size, LPVOID data) override {
    if (!m_acquired) return DIERR_NOTACQUIRED;
    if (!data || size != 256) return DIERR_INVALIDPARAM;
    auto* state = static_cast<BYTE*>(data);
    std::memset(state, 0, 256);
    // Code 0 is SDL's unknown key, so the scan starts at 1. Keys without a DIK code are skipped,
    // which keeps state[0] at 0. Bytes are only ever set here, so if two scan codes share a DIK
    // code, either one held down is enough.
    for (int code = 1; code < SDL_NUM_SCANCODES; ++code) {
      if (!plat::input::IsScancodeDown(code)) continue;
      if (const BYTE dik = plat::input::DikFromScancode(code)) state[dik] = 0x80;
    }
    return DI_OK;
  }

private:
  bool m_hasFormat = false;
  bool m_acquired = false;
};

class DirectInput final : public RefCounted<IDirectInput8W> {
public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDirectInput8W) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IDirectInput8W*>(this);
    return S_OK;
  }

  HRESULT CreateDevice(REFGUID guid, LPDIRECTINPUTDEVICE8W* device, LPUNKNOWN outer) override {
    if (!device) return E_POINTER;
    *device = nullptr;
    if (outer) return DIERR_NOINTERFACE;  // no aggregation
    if (guid != GUID_SysKeyboard) return DIERR_DEVICENOTREG;
    *device = new Keyboard();
    return DI_OK;
  }
};

}  // namespace

HRESULT DirectInput8Create(HINSTANCE, DWORD version, REFIID riid, LPVOID* out, LPUNKNOWN outer) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (version != DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
  if (outer) return DIERR_NOINTERFACE;
  if (riid != IID_IDirectInput8W) return DIERR_NOINTERFACE;
  *out = static_cast<IDirectInput8W*>(new DirectInput());
  return DI_OK;
}
