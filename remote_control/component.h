// The component inside the web view: a thread of its own that stands for the web view's user-interface
// thread (its single-threaded apartment, where the driver and the script object live), started and
// ended by the host, and the page script's calls handed to it. Also the library's registration.
#pragma once

#include <string>

#include "platform/base/base.h"
#include "remote_control/webview_host.h"

namespace lumo {

// Installs the page global and publishes the driver's class object. E_UNEXPECTED when already
// started, E_FAIL when the browser refuses the script.
HRESULT StartComponent(IWebViewHost* host);
// One event of the host's session; page script calls run on the component's thread.
void OnSessionEvent(const std::string& method, const std::string& params);
// Withdraws the class object, tells the main program and ends the thread. Nothing when not started.
void StopComponent();

// The AppID keys in the classes hive; unregistration keeps the "AppID" key itself.
HRESULT RegisterServer();
HRESULT UnregisterServer();
// S_OK when no object of the module lives, else S_FALSE.
HRESULT CanUnloadNow();

}  // namespace lumo
