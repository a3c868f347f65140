/*
 * Lets calls on the three interfaces travel between host and client. Each proxy class turns a C++
 * call into Call with the method's vtable slot and its arguments, and RegisterInterfaces describes
 * the same slots with argument kinds, dispatch ids and names. A slot number therefore stands in
 * two places here and must also agree with the declaration order in the interface header; the
 * three have to change together.
 */
#include "renderer_host/interface/interfaces.h"

#include <mutex>

namespace vekc {
namespace {

using plat::com::ArgKind;
using plat::com::Method;

class CallbackProxy final : public plat::com::Proxy<ICacheVekCallback> {
public:
  using Proxy::Proxy;
  // Slot 7 is the first one free: IUnknown takes slots 0 to 2 and IDispatch 3 to 6.
  HRESULT LoadCompleted(ULONG httpResponse, HRESULT status, ULONG loadingID, IUnknown* pictureStream) override {
    return Call(7, httpResponse, status, loadingID, pictureStream);
  }
};

// The slots 7 to 14 follow the order in which ICacheVekSession declares its methods.
class SessionProxy final : public plat::com::Proxy<ICacheVekSession> {
public:
  using Proxy::Proxy;
  HRESULT LoadURL(LONG width, LONG height, BSTR url, ULONG loadingTimeout, ULONG loadingID) override {
    return Call(7, width, height, url, loadingTimeout, loadingID);
  }
  HRESULT StopLoading() override { return Call(8); }
  HRESULT get_IsLoading(VARIANT_BOOL* pVal) override { return Call(9, pVal); }
  HRESULT SetPageRenderingTimeouts(ULONG delay, ULONG maxDelay) override { return Call(10, delay, maxDelay); }
  HRESULT SetContentTimeout(BSTR contentType, VARIANT_BOOL matchPartial, ULONG timeout) override {
    return Call(11, contentType, matchPartial, timeout);
  }
  // The stream comes back through the out-pointer, which the description marks as StreamOut and
  // not as a plain interface.
  HRESULT CopySnapshot(VARIANT_BOOL top, VARIANT_BOOL sub, IUnknown** pictureStream) override {
    return Call(12, top, sub, pictureStream);
  }
  HRESULT get_Callback(ICacheVekCallback** pVal) override { return Call(13, pVal); }
  HRESULT put_Callback(ICacheVekCallback* newVal) override { return Call(14, newVal); }
};

class AppProxy final : public plat::com::Proxy<ICacheVekApp> {
public:
  using Proxy::Proxy;
  // ProviderType has LONG as its base, so it is described and carried as a Long.
  HRESULT SetProviderPath(ProviderType type, BSTR value) override { return Call(7, type, value); }
  HRESULT CreateSession(ICacheVekSession** pNewSession) override { return Call(8, pNewSession); }
  HRESULT SetProxy(BSTR address, LONG port) override { return Call(9, address, port); }
  HRESULT SetBoolPref(BSTR prefName, VARIANT_BOOL value) override { return Call(10, prefName, value); }
  HRESULT SetIntPref(BSTR prefName, LONG value) override { return Call(11, prefName, value); }
  HRESULT SetStringPref(BSTR prefName, BSTR value) override { return Call(12, prefName, value); }
  HRESULT Ping(LONG* challenge) override { return Call(13, challenge); }
};

}  // namespace

// May be called from several threads and any number of times: the first call registers, and a call
// that arrives meanwhile waits until that is done.
void RegisterInterfaces() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Each Method entry gives the vtable slot, then the dispatch id, then the name. The argument
    // kinds must match the C++ parameters in number and order.
    plat::com::RegisterInterface(plat::com::Describe<ICacheVekCallback, CallbackProxy>(
        "ICacheVekCallback",
        {Method<&ICacheVekCallback::LoadCompleted, ArgKind::ULong, ArgKind::HResult, ArgKind::ULong,
                ArgKind::Stream>(7, 1, "LoadCompleted")}));
    // Slots and dispatch ids part at the end: reading and writing Callback are two slots, 13 and
    // 14, but one property, so both carry dispatch id 7 and differ in their DISPATCH_PROPERTY
    // flag.
    plat::com::RegisterInterface(plat::com::Describe<ICacheVekSession, SessionProxy>(
        "ICacheVekSession",
        {
            Method<&ICacheVekSession::LoadURL, ArgKind::Long, ArgKind::Long, ArgKind::Bstr, ArgKind::ULong,
                   ArgKind::ULong>(7, 1, "LoadURL"),
            Method<&ICacheVekSession::StopLoading>(8, 2, "StopLoading"),
            Method<&ICacheVekSession::get_IsLoading, ArgKind::BoolOut>(9, 3, "IsLoading", DISPATCH_PROPERTYGET),
            Method<&ICacheVekSession::SetPageRenderingTimeouts, ArgKind::ULong, ArgKind::ULong>(
                10, 4, "SetPageRenderingTimeouts"),
            Method<&ICacheVekSession::SetContentTimeout, ArgKind::Bstr, ArgKind::Bool, ArgKind::ULong>(
                11, 5, "SetContentTimeout"),
            Method<&ICacheVekSession::CopySnapshot, ArgKind::Bool, ArgKind::Bool, ArgKind::StreamOut>(
                12, 6, "CopySnapshot"),
            Method<&ICacheVekSession::get_Callback, ArgKind::InterfaceOut>(13, 7, "Callback",
                                                                           DISPATCH_PROPERTYGET),
            Method<&ICacheVekSession::put_Callback, ArgKind::Interface>(14, 7, "Callback", DISPATCH_PROPERTYPUT),
        }));
    // Here the dispatch id is the slot less 6 throughout, from 1 for slot 7 to 7 for slot 13.
    // Ping's argument is LongInOut, as its value travels both ways.
    plat::com::RegisterInterface(plat::com::Describe<ICacheVekApp, AppProxy>(
        "ICacheVekApp",
        {
            Method<&ICacheVekApp::SetProviderPath, ArgKind::Long, ArgKind::Bstr>(7, 1, "SetProviderPath"),
            Method<&ICacheVekApp::CreateSession, ArgKind::InterfaceOut>(8, 2, "CreateSession"),
            Method<&ICacheVekApp::SetProxy, ArgKind::Bstr, ArgKind::Long>(9, 3, "SetProxy"),
            Method<&ICacheVekApp::SetBoolPref, ArgKind::Bstr, ArgKind::Bool>(10, 4, "SetBoolPref"),
            Method<&ICacheVekApp::SetIntPref, ArgKind::Bstr, ArgKind::Long>(11, 5, "SetIntPref"),
            Method<&ICacheVekApp::SetStringPref, ArgKind::Bstr, ArgKind::Bstr>(12, 6, "SetStringPref"),
            Method<&ICacheVekApp::Ping, ArgKind::LongInOut>(13, 7, "Ping"),
        }));
  });
}

}  // namespace vekc
