// The library's entry points: the component-library exports its registration tool calls, and the
// web-view program's start-up, event and shutdown entries.
#include "platform/com/com.h"
#include "remote_control/component.h"

#define LUMO_EXPORT extern "C" __attribute__((visibility("default")))

LUMO_EXPORT HRESULT DllRegisterServer() { return lumo::RegisterServer(); }

LUMO_EXPORT HRESULT DllUnregisterServer() { return lumo::UnregisterServer(); }

LUMO_EXPORT HRESULT DllCanUnloadNow() { return lumo::CanUnloadNow(); }

// The driver's class exists only while the web view runs and has published it.
LUMO_EXPORT HRESULT DllGetClassObject(REFCLSID, REFIID, LPVOID* object) {
  if (object) *object = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}

LUMO_EXPORT HRESULT LumoRemoteControlStartup(lumo::IWebViewHost* host) { return lumo::StartComponent(host); }

LUMO_EXPORT void LumoRemoteControlEvent(const char* method, const char* params) {
  if (method && params) lumo::OnSessionEvent(method, params);
}

LUMO_EXPORT void LumoRemoteControlShutdown() { lumo::StopComponent(); }
