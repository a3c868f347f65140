// The DirectInput 8 keyboard: the system keyboard device read as 256 bytes indexed by DIK scan
// code, bit 7 set while the key is down. The state comes from the scan-code state the on-screen
// layer keeps (plat::input::SetScancodeDown). Only the keyboard exists here; other devices are
// not found.
#pragma once

#include "platform/base/base.h"
#include "platform/d3d8/unknown.h"

inline constexpr DWORD DIRECTINPUT_VERSION = 0x0800;

// {BF798031-483A-4DA2-AA99-5D64ED369700}
inline constexpr IID IID_IDirectInput8W{0xBF798031, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
// {54D41081-DC15-4833-A41B-748F73A38179}
inline constexpr IID IID_IDirectInputDevice8W{
    0x54D41081, 0xDC15, 0x4833, {0xA4, 0x1B, 0x74, 0x8F, 0x73, 0xA3, 0x81, 0x79}};
// {6F1D2B61-D5A0-11CF-BFC7-444553540000}
inline constexpr GUID GUID_SysKeyboard{0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

inline constexpr DWORD DISCL_EXCLUSIVE = 0x01;
inline constexpr DWORD DISCL_NONEXCLUSIVE = 0x02;
inline constexpr DWORD DISCL_FOREGROUND = 0x04;
inline constexpr DWORD DISCL_BACKGROUND = 0x08;
inline constexpr DWORD DISCL_NOWINKEY = 0x10;

inline constexpr HRESULT DI_OK = S_OK;
inline constexpr HRESULT DI_NOEFFECT = 1;  // S_FALSE: already acquired or not acquired
inline constexpr HRESULT DIERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT DIERR_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT DIERR_DEVICENOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000Cu);
inline constexpr HRESULT DIERR_INPUTLOST = static_cast<HRESULT>(0x8007001Eu);
inline constexpr HRESULT DIERR_ACQUIRED = static_cast<HRESULT>(0x800700AAu);
inline constexpr HRESULT DIERR_OLDDIRECTINPUTVERSION = static_cast<HRESULT>(0x8007047Eu);

// The DIK scan codes callers name.
inline constexpr BYTE DIK_ESCAPE = 0x01;
inline constexpr BYTE DIK_1 = 0x02;
inline constexpr BYTE DIK_0 = 0x0B;
inline constexpr BYTE DIK_MINUS = 0x0C;
inline constexpr BYTE DIK_BACK = 0x0E;
inline constexpr BYTE DIK_Q = 0x10;
inline constexpr BYTE DIK_R = 0x13;
inline constexpr BYTE DIK_RETURN = 0x1C;
inline constexpr BYTE DIK_A = 0x1E;
inline constexpr BYTE DIK_GRAVE = 0x29;
inline constexpr BYTE DIK_LSHIFT = 0x2A;
inline constexpr BYTE DIK_Z = 0x2C;
inline constexpr BYTE DIK_COMMA = 0x33;
inline constexpr BYTE DIK_PERIOD = 0x34;
inline constexpr BYTE DIK_RSHIFT = 0x36;
inline constexpr BYTE DIK_SPACE = 0x39;
inline constexpr BYTE DIK_F1 = 0x3B;
inline constexpr BYTE DIK_F10 = 0x44;
inline constexpr BYTE DIK_ADD = 0x4E;
inline constexpr BYTE DIK_F11 = 0x57;
inline constexpr BYTE DIK_F12 = 0x58;
inline constexpr BYTE DIK_F13 = 0x64;
inline constexpr BYTE DIK_F14 = 0x65;
inline constexpr BYTE DIK_F15 = 0x66;
inline constexpr BYTE DIK_UP = 0xC8;
inline constexpr BYTE DIK_PRIOR = 0xC9;
inline constexpr BYTE DIK_LEFT = 0xCB;
inline constexpr BYTE DIK_RIGHT = 0xCD;
inline constexpr BYTE DIK_DOWN = 0xD0;
inline constexpr BYTE DIK_NEXT = 0xD1;

struct DIOBJECTDATAFORMAT {
  const GUID* pguid = nullptr;
  DWORD dwOfs = 0;
  DWORD dwType = 0;
  DWORD dwFlags = 0;
};

struct DIDATAFORMAT {
  DWORD dwSize = 0;
  DWORD dwObjSize = 0;
  DWORD dwFlags = 0;
  DWORD dwDataSize = 0;
  DWORD dwNumObjs = 0;
  const DIOBJECTDATAFORMAT* rgodf = nullptr;
};
using LPCDIDATAFORMAT = const DIDATAFORMAT*;

// The keyboard's format: 256 bytes, one per scan code.
extern const DIDATAFORMAT c_dfDIKeyboard;

struct IDirectInputDevice8W : IUnknown {
  // Only c_dfDIKeyboard (or a format of 256 bytes); not while acquired.
  virtual HRESULT SetDataFormat(LPCDIDATAFORMAT format) = 0;
  // Exactly one of DISCL_EXCLUSIVE / DISCL_NONEXCLUSIVE and one of DISCL_FOREGROUND /
  // DISCL_BACKGROUND; not while acquired.
  virtual HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) = 0;
  // Needs a data format; DI_NOEFFECT when already acquired.
  virtual HRESULT Acquire() = 0;
  virtual HRESULT Unacquire() = 0;
  // Needs the device acquired and a buffer of the format's size.
  virtual HRESULT GetDeviceState(DWORD size, LPVOID data) = 0;

protected:
  ~IDirectInputDevice8W() = default;
};
using LPDIRECTINPUTDEVICE8W = IDirectInputDevice8W*;
using LPDIRECTINPUTDEVICE8 = IDirectInputDevice8W*;
using IDirectInputDevice8 = IDirectInputDevice8W;

struct IDirectInput8W : IUnknown {
  // GUID_SysKeyboard only; anything else DIERR_DEVICENOTREG.
  virtual HRESULT CreateDevice(REFGUID guid, LPDIRECTINPUTDEVICE8W* device, LPUNKNOWN outer) = 0;

protected:
  ~IDirectInput8W() = default;
};
using LPDIRECTINPUT8W = IDirectInput8W*;
using LPDIRECTINPUT8 = IDirectInput8W*;
using IDirectInput8 = IDirectInput8W;

// Version 0x0800 and IID_IDirectInput8W only.
HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, REFIID riid, LPVOID* out, LPUNKNOWN outer);
