// The shell's services: the main controller's frame, device and world steps, the single-instance
// hand-over through the renderer bridge's heartbeat, and stand-ins for the communication layer
// until it registers its own (quitting closes the main window, and a finished start-up shows the
// main window).
#pragma once

#include "platform/text/cstring.h"

void InstallShellServices();

// Ends the bridge's threads (the hand-over made the bridge); at the end of the program.
void StopShellServices();
