// The shell's services that the login flow calls: its exit question and security error box, and
// the hooks through which the login manager reaches the shell and the event manager.
#pragma once

#include <memory>

#include "app/main_dialogs.h"
#include "events/hl_event.h"
#include "net/login_mgr.h"

// The login flow's names of the two boxes of the main window's dialogs.
inline bool ConfirmExitWithoutLogin() { return AskClearLoginSetting(); }
inline void ShowSecurityUpdateError() { ShowWindowsUpdateRequired(); }

// An event made with new, as the login manager keeps it until the login.
PendingHLEvent ToPendingHLEvent(std::unique_ptr<Vekra::CHLEvent> event);

// Installs the login manager's shell hooks: the boxes above, the program's texts, the posting of
// the event that waited for the login, the listener of event 192 and the main window's dialogs
// (their templates and the cache box's procedure). Called once at start-up.
void RegisterLoginShellServices();
