/*
 * Serves the page script's two switch calls and, in the web view's own instance, publishes the
 * driver's factory to other processes. Construction starts COM and registers the class, and
 * destruction undoes both, so the two must run on the same thread. The switches reach the main
 * program through the current driver's sink, whose reference they release after the call.
 */
#include "remote_control/lumo_remote_control.h"

#include <cstdio>

#include "platform/com/com.h"
#include "platform/com/lumo.h"
#include "platform/ui/dialog.h"
#include "remote_control/identifiers.h"
#include "remote_control/lumo_mozilla.h"
#include "remote_control/main_program.h"
#include "remote_control/module.h"
#include "remote_control/web_view_driver.h"

namespace lumo {

namespace {

// The current driver's sink with a reference, or null.
ILumoApplication* CurrentSink() {
  CLumoMozilla* driver = CurrentDriver();
  return driver ? driver->Sink() : nullptr;
}

// The user waits for the main program from here on.
void ShowWaitCursorOverTheView() {
  IWebViewHost* host = Host();
  if (!host) return;
  CWebViewDriver driver(*host);
  std::string why;
  if (!driver.ShowWaitCursor(why)) std::fprintf(stderr, "lumoRemoteControl: wait cursor: %s\n", why.c_str());
}

}  // namespace

CLumoRemoteControl::CLumoRemoteControl(bool hostIsWebView) : m_hostIsWebView(hostIsWebView) {
  if (!m_hostIsWebView) return;
  plat::com::RegisterLumoInterfaces();
  m_comStarted = SUCCEEDED(CoInitialize(nullptr));
  auto* factory = new CLumoMozillaFactory;
  factory->AddRef();
  if (FAILED(CoRegisterClassObject(CLSID_LumoMozilla, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &m_cookie))) {
    m_cookie = 0;
    // The web view goes on serving page script without the driver.
    (void)plat::MessageBoxOpeningScreen(nullptr, L"Could not register IMozilla", L"Error", MB_OK);
  }
  // A successful registration holds its own reference; after a failed one this Release deletes the
  // factory.
  factory->Release();
}

CLumoRemoteControl::~CLumoRemoteControl() {
  if (!m_hostIsWebView) return;
  // Revoking comes first, so no new driver can be requested once the main program hears of the
  // exit. The sink call still needs COM, which is why CoUninitialize comes last.
  if (m_cookie != 0) {
    (void)CoRevokeClassObject(m_cookie);
    m_cookie = 0;
  }
  if (ILumoApplication* sink = CurrentSink()) {
    (void)sink->MozillaIsExiting();
    sink->Release();
  }
  if (m_comStarted) CoUninitialize();
}

HRESULT CLumoRemoteControl::switchToApplication() {
  ShowWaitCursorOverTheView();
  // The driver may still hold a sink after the main program has ended, so the process is looked up
  // first. A running program without a sink falls through to the start below.
  if (FindProcessByName(kMainProgramName)) {
    if (ILumoApplication* sink = CurrentSink()) {
      (void)sink->SwitchFocusToApplication();
      sink->Release();
      return S_OK;
    }
  }
  const std::string program = MainProgramPath(LibraryFolder());
  if (program.empty() || !StartProgram(program))
    std::fprintf(stderr, "lumoRemoteControl: the main program could not be started\n");
  return S_OK;
}

HRESULT CLumoRemoteControl::switchToApplicationMapView() {
  ShowWaitCursorOverTheView();
  if (ILumoApplication* sink = CurrentSink()) {
    (void)sink->SwitchFocusToApplicationMapView();
    sink->Release();
  }
  return S_OK;
}

}  // namespace lumo
