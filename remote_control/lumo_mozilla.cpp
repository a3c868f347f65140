/*
 * Carries the driver's calls out on the browser and manages the lifetime of the driver and its
 * factory. LoadURI and SwitchFocusToMozilla build a short-lived CWebViewDriver on the current
 * host, choose a page, and answer E_FAIL while no host is set. LoadURI leaves its address in
 * m_requested, which a later focus switch reads for the history entry. The constructor puts the
 * object in the module's current-driver slot, through which the script object reaches the sink
 * that put_LumoApplication stores.
 */
#include "remote_control/lumo_mozilla.h"

#include <cstdio>
#include <new>
#include <optional>

#include "platform/text/convert.h"
#include "remote_control/module.h"
#include "remote_control/web_view_driver.h"
#include "remote_control/window_x11.h"

namespace lumo {

namespace {

void Report(const char* what, const std::string& why) { std::fprintf(stderr, "lumoRemoteControl: %s: %s\n", what, why.c_str()); }

}  // namespace

CLumoMozilla::CLumoMozilla() {
  plat::com::LockModule();
  // The newest driver takes the slot even while an older one lives; the older one's destructor
  // then leaves the slot alone.
  SetCurrentDriver(this);
}

CLumoMozilla::~CLumoMozilla() {
  ClearCurrentDriver(this);
  if (ILumoApplication* sink = m_sink.exchange(nullptr)) sink->Release();
  plat::com::UnlockModule();
}

HRESULT CLumoMozilla::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_ILumoMozilla) {
    *object = static_cast<ILumoMozilla*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CLumoMozilla::AddRef() { return ++m_refs; }

ULONG CLumoMozilla::Release() {
  const ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

ILumoApplication* CLumoMozilla::Sink() {
  ILumoApplication* sink = m_sink.load();
  if (sink) sink->AddRef();
  return sink;
}

HRESULT CLumoMozilla::LoadURI(BSTR bstrURI) {
  IWebViewHost* host = Host();
  if (!host) return E_FAIL;
  CWebViewDriver driver(*host);
  std::optional<WebContext> context;
  std::string why;
  // The active page is preferred, and the first page serves only when the query succeeds without
  // finding one. A failed query ends the call without trying the first page.
  if (!driver.ActiveContext(context, why) || (!context && !driver.FirstContext(context, why))) {
    Report("LoadURI", why);
    return E_FAIL;
  }
  if (!context) return E_FAIL;
  // The BSTR's stored length is used, so a null character inside the string does not cut the
  // address short.
  const std::string url = bstrURI ? plat::WideToUtf8({bstrURI, SysStringLen(bstrURI)}) : std::string();
  // A null BSTR means "stop loading"; an empty but non-null one still goes to Navigate.
  const bool done = bstrURI ? driver.Navigate(context->id, url, false, why) : driver.Stop(context->id, why);
  if (!done) Report("LoadURI", why);
  // A stop or a failed navigation keeps the earlier address.
  if (done && bstrURI) {
    std::scoped_lock lock(m_mutex);
    m_requested = url;
  }
  return done ? S_OK : E_FAIL;
}

HRESULT CLumoMozilla::SwitchFocusToMozilla() {
  IWebViewHost* host = Host();
  if (!host) return E_FAIL;
  CWebViewDriver driver(*host);
  std::optional<WebContext> context;
  std::string why;
  // The window was mapped just before this call: on a busy machine its page may not know yet that
  // it is seen, or may be between two documents and not answer; the browser's only window is
  // then the one to focus.
  if (!driver.ActiveContext(context, why) || (!context && !driver.FirstContext(context, why))) {
    Report("SwitchFocusToMozilla", why);
    return E_FAIL;
  }
  // Having no page is not an error here, unlike in LoadURI. Returning before the turn is taken
  // leaves the back page's entry to a later call.
  if (!context) return S_OK;
  if (TakeBackPageTurn()) {
    // The page asked for, not the one the tree shows: that one may still be the blank page while
    // the asked-for one loads. A failure here is not retried.
    std::string asked;
    {
      std::scoped_lock lock(m_mutex);
      asked = m_requested.empty() ? context->url : m_requested;
    }
    // On failure this call ends before Activate; the next call finds the turn taken, skips this
    // block and goes straight to activating the page.
    if (!driver.AddHistoryEntry(context->id, BackPageUrl(), asked, why)) {
      Report("back page", why);
      return E_FAIL;
    }
  }
  if (!driver.Activate(context->id, why)) {
    Report("SwitchFocusToMozilla", why);
    return E_FAIL;
  }
  RaiseBrowserWindow(driver.BrowserProcessId());
  return S_OK;
}

HRESULT CLumoMozilla::put_LumoApplication(IUnknown* application) {
  ILumoApplication* sink = nullptr;
  if (application) {
    // The argument may be any object; only one that answers the sink's interface is kept.
    IUnknown* given = application;
    if (FAILED(given->QueryInterface(IID_ILumoApplication, reinterpret_cast<void**>(&sink)))) sink = nullptr;
  }
  // QueryInterface already added the reference that m_sink keeps, so only the replaced sink is
  // released. A null argument, or an object without the interface, clears the sink and still
  // answers S_OK.
  if (ILumoApplication* old = m_sink.exchange(sink)) old->Release();
  return S_OK;
}

HRESULT CLumoMozilla::SetPosition(LONG x, LONG y, LONG width, LONG height) {
  if (IWebViewHost* host = Host()) PlaceBrowserWindow(host->BrowserProcessId(), x, y, width, height);
  return S_OK;
}

HRESULT CLumoMozilla::Ping() { return S_OK; }

HRESULT CLumoMozilla::ApplicationIsExiting() { return S_OK; }

CLumoMozillaFactory::CLumoMozillaFactory() { plat::com::LockModule(); }

CLumoMozillaFactory::~CLumoMozillaFactory() { plat::com::UnlockModule(); }

HRESULT CLumoMozillaFactory::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IClassFactory) {
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CLumoMozillaFactory::AddRef() { return ++m_refs; }

ULONG CLumoMozillaFactory::Release() {
  const ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

HRESULT CLumoMozillaFactory::CreateInstance(IUnknown*, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  auto* driver = new (std::nothrow) CLumoMozilla;
  if (!driver) return E_OUTOFMEMORY;
  // A new object starts at zero references, so this one keeps it alive through QueryInterface. On
  // success the count goes 1, 2, 1 and the caller owns the last; on failure the Release below
  // brings it to 0 and deletes the object.
  driver->AddRef();
  const HRESULT hr = driver->QueryInterface(riid, object);
  driver->Release();
  return hr;
}

HRESULT CLumoMozillaFactory::LockServer(BOOL lock) {
  if (lock)
    plat::com::LockModule();
  else
    plat::com::UnlockModule();
  return S_OK;
}

}  // namespace lumo
