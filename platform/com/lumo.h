// The remote-control interfaces spoken between the main program and the 2D web view: the web view
// hosts an ILumoMozilla object (created by class CLSID_LumoMozilla from the running web view only)
// and calls back through the main program's ILumoApplication. Both sides register the
// descriptions before the first call.
#pragma once

#include "platform/com/com.h"
#include "platform/com/iface.h"

// {DA744229-4193-4221-962D-1D75D54A1A25}
inline constexpr IID IID_ILumoMozilla{0xDA744229, 0x4193, 0x4221, {0x96, 0x2D, 0x1D, 0x75, 0xD5, 0x4A, 0x1A, 0x25}};
// {A954B414-24B2-4DC7-B1A3-D53567440FF4}
inline constexpr CLSID CLSID_LumoMozilla{0xA954B414, 0x24B2, 0x4DC7, {0xB1, 0xA3, 0xD5, 0x35, 0x67, 0x44, 0x0F, 0xF4}};
// {2E998EE3-78A7-4D49-8365-E71BEDC21339}
inline constexpr IID IID_ILumoApplication{0x2E998EE3, 0x78A7, 0x4D49, {0x83, 0x65, 0xE7, 0x1B, 0xED, 0xC2, 0x13, 0x39}};

// Implemented by the main program; the web view's pages call the first and the third.
struct ILumoApplication : IDispatch {
  virtual HRESULT SwitchFocusToApplication() = 0;         // slot 7
  virtual HRESULT MozillaIsExiting() = 0;                 // slot 8
  virtual HRESULT SwitchFocusToApplicationMapView() = 0;  // slot 9

protected:
  ~ILumoApplication() = default;
};

// Implemented inside the 2D web view. The main program does not call slots 8 and 10.
struct ILumoMozilla : IDispatch {
  // A null uri stops loading.
  virtual HRESULT LoadURI(BSTR uri) = 0;  // slot 7
  virtual HRESULT Ping() = 0;             // slot 8
  // The first call adds the history entry of the back page, then focuses the web-view window.
  virtual HRESULT SwitchFocusToMozilla() = 0;  // slot 9
  virtual HRESULT ApplicationIsExiting() = 0;  // slot 10
  // Keeps the object's ILumoApplication (none when it has none); null releases the sink. Taken as
  // IUnknown so any object crosses processes and is asked there (IDispatch has no proxy of its own).
  virtual HRESULT put_LumoApplication(IUnknown* application) = 0;  // slot 11
  // Places the web-view window in screen pixels and repaints it.
  virtual HRESULT SetPosition(LONG x, LONG y, LONG width, LONG height) = 0;  // slot 12

protected:
  ~ILumoMozilla() = default;
};

VEK_COM_INTERFACE(ILumoApplication, IID_ILumoApplication);
VEK_COM_INTERFACE(ILumoMozilla, IID_ILumoMozilla);

namespace plat::com {

// Makes both interfaces known to this process's proxies, stubs and IDispatch; idempotent.
void RegisterLumoInterfaces();

}  // namespace plat::com
