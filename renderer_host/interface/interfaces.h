// The COM surface of the page-renderer host: its three dual interfaces, their identities, the load
// statuses that travel in LoadCompleted, and the descriptions that drive proxies, stubs and
// IDispatch in both the host and its clients.
#pragma once

#include "platform/com/com.h"
#include "platform/com/iface.h"

// {15687EC7-3184-4CB0-8977-3A2FD44E7DD8}
inline constexpr GUID LIBID_cvekLib{0x15687EC7, 0x3184, 0x4CB0, {0x89, 0x77, 0x3A, 0x2F, 0xD4, 0x4E, 0x7D, 0xD8}};
// {624D5EEE-C730-47F5-9A58-23789700C220}
inline constexpr CLSID CLSID_CacheVekApp{0x624D5EEE, 0xC730, 0x47F5, {0x9A, 0x58, 0x23, 0x78, 0x97, 0x00, 0xC2, 0x20}};
// {CBA250E9-71A3-44C1-8559-D12A1658B925}
inline constexpr IID IID_ICacheVekApp{0xCBA250E9, 0x71A3, 0x44C1, {0x85, 0x59, 0xD1, 0x2A, 0x16, 0x58, 0xB9, 0x25}};
// {93CBFF2D-86BC-4BBC-BA25-71E213886AB8}
inline constexpr IID IID_ICacheVekSession{0x93CBFF2D, 0x86BC, 0x4BBC, {0xBA, 0x25, 0x71, 0xE2, 0x13, 0x88, 0x6A, 0xB8}};
// {D98D4B18-6D1D-48C0-85E2-E2B8FA742DA8}
inline constexpr IID IID_ICacheVekCallback{0xD98D4B18, 0x6D1D, 0x48C0, {0x85, 0xE2, 0xE2, 0xB8, 0xFA, 0x74, 0x2D, 0xA8}};
// {40E13FFD-A7E0-42E1-BA82-4B957F54D355}
inline constexpr GUID APPID_cvek{0x40E13FFD, 0xA7E0, 0x42E1, {0xBA, 0x82, 0x4B, 0x95, 0x7F, 0x54, 0xD3, 0x55}};

// The three load statuses have the failure bit and facility 4 (FACILITY_ITF) set, so FAILED is
// true for them. Codes of that facility have meaning only for the interface that returns them:
// other COM interfaces use the same numbers for other errors, so compare them only where a load
// status is expected.
inline constexpr HRESULT BITMAPBROWSER_E_TIMEOUT = static_cast<HRESULT>(0x80040000u);
inline constexpr HRESULT BITMAPBROWSER_E_LOADERROR = static_cast<HRESULT>(0x80040001u);
inline constexpr HRESULT BITMAPBROWSER_E_CANCELLED = static_cast<HRESULT>(0x80040002u);

// The values travel between processes as a LONG, so a new type needs a new number and the old ones
// must stay.
enum ProviderType : LONG { userProfile = 0, defaultPrefs = 1, defaultProfile = 2 };

// The order of the methods is the vtable layout. The first one has slot 7, after the seven of
// IUnknown and IDispatch, and proxies and descriptions refer to it by that number.
struct ICacheVekCallback : IDispatch {
  virtual HRESULT LoadCompleted(ULONG httpResponse, HRESULT status, ULONG loadingID, IUnknown* pictureStream) = 0;

protected:
  // Protected and not virtual: an object cannot be deleted through this pointer, only let go with
  // Release, and the destructor takes no vtable slot.
  ~ICacheVekCallback() = default;
};

// Slots 7 to 14 in this order. A method put in between would shift those after it away from the
// numbers used by the proxy and the description.
struct ICacheVekSession : IDispatch {
  virtual HRESULT LoadURL(LONG width, LONG height, BSTR url, ULONG loadingTimeout, ULONG loadingID) = 0;
  virtual HRESULT StopLoading() = 0;
  virtual HRESULT get_IsLoading(VARIANT_BOOL* pVal) = 0;
  virtual HRESULT SetPageRenderingTimeouts(ULONG delay, ULONG maxDelay) = 0;
  virtual HRESULT SetContentTimeout(BSTR contentType, VARIANT_BOOL matchPartial, ULONG timeout) = 0;
  // Typed as IUnknown, but described to the marshalling code as a stream.
  virtual HRESULT CopySnapshot(VARIANT_BOOL copyTopScrollbars, VARIANT_BOOL copySubScrollBars,
                               IUnknown** pictureStream) = 0;
  // The getter and the setter are one dispatch property, Callback, in two slots.
  virtual HRESULT get_Callback(ICacheVekCallback** pVal) = 0;
  virtual HRESULT put_Callback(ICacheVekCallback* newVal) = 0;

protected:
  ~ICacheVekSession() = default;
};

// Slots 7 to 13 in this order.
struct ICacheVekApp : IDispatch {
  virtual HRESULT SetProviderPath(ProviderType type, BSTR value) = 0;
  virtual HRESULT CreateSession(ICacheVekSession** pNewSession) = 0;
  virtual HRESULT SetProxy(BSTR address, LONG port) = 0;
  virtual HRESULT SetBoolPref(BSTR prefName, VARIANT_BOOL value) = 0;
  virtual HRESULT SetIntPref(BSTR prefName, LONG value) = 0;
  virtual HRESULT SetStringPref(BSTR prefName, BSTR value) = 0;
  // The value is read as well as written, so the caller must set it before the call.
  virtual HRESULT Ping(LONG* challenge) = 0;

protected:
  ~ICacheVekApp() = default;
};

VEK_COM_INTERFACE(ICacheVekCallback, IID_ICacheVekCallback);
VEK_COM_INTERFACE(ICacheVekSession, IID_ICacheVekSession);
VEK_COM_INTERFACE(ICacheVekApp, IID_ICacheVekApp);

namespace vekc {

// Makes the three interfaces known to this process's proxies, stubs and IDispatch; idempotent.
void RegisterInterfaces();

}  // namespace vekc
