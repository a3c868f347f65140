// The shell's services as the program provides them today: the single-instance hand-over through
// the renderer bridge's heartbeat, and stand-ins for the main controller and the communication
// layer until those register their own (the device steps succeed, a frame clears the viewport
// black, quitting closes the main window, and a finished start-up shows the main window).
#pragma once

#include "platform/text/cstring.h"

void InstallShellServices();

// Ends the bridge's threads (the hand-over made the bridge); at the end of the program.
void StopShellServices();
