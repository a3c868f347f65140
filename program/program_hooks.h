// Start-up wiring of the program: the hooks through which the lower folders reach the event
// managers, the shell, the dialogs, the group session, the avatars and the city. Each hook a
// library keeps declares itself (core/hook_points.h); after this call every one is set.
#pragma once

// Called once at start-up, on the user-interface thread, before the first request or frame and
// before the universe is first made.
void InstallProgramHooks();
