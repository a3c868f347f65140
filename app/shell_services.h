// The shell's services that the login flow calls: its exit question and security error box, and
// the hooks through which the login manager reaches the shell and the event manager.
#pragma once

#include <memory>

#include "events/hl_event.h"
#include "net/login_mgr.h"

// "Vek Warning" with text 281, OK and Cancel (Cancel the default), a warning icon. True for OK.
bool ConfirmExitWithoutLogin();
// "Vek Error" with text 285 and an error icon.
void ShowSecurityUpdateError();

// An event made with new, as the login manager keeps it until the login.
PendingHLEvent ToPendingHLEvent(std::unique_ptr<Vekra::CHLEvent> event);

// Installs the login manager's shell hooks: the boxes above, the program's texts, the posting of
// the event that waited for the login, and the listener of event 192. Called once at start-up.
void RegisterLoginShellServices();
