// The component's module-wide state: the host that lends its browser session, the driver that the
// script methods reach, the once-per-process back page, and where the library lies.
#pragma once

#include <string>

#include "remote_control/webview_host.h"

namespace lumo {

class CLumoMozilla;

// Null while no web-view program has started the component.
IWebViewHost* Host();
void SetHost(IWebViewHost* host);

// The most recently made driver (not a reference); null when that one has ended.
CLumoMozilla* CurrentDriver();
void SetCurrentDriver(CLumoMozilla* driver);
// Clears the current driver only when it is `driver`.
void ClearCurrentDriver(CLumoMozilla* driver);

// True the first time in the process only: the back page is added once.
bool TakeBackPageTurn();
// For tests: the next call of TakeBackPageTurn is a first one again.
void ResetBackPageTurn();

// The folder of the library (of the program, when the code is linked in), without a separator.
std::string LibraryFolder();
// The file: URL of the back page beside the library.
std::string BackPageUrl();

}  // namespace lumo
