// Start-up wiring of the program: the hooks through which the lower folders reach the event
// managers, the shell, the dialogs, the group session and the city.
#pragma once

// Called once at start-up, on the user-interface thread, before the first request or frame.
void InstallProgramHooks();
