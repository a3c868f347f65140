// Fills the start-up and shut-down work's links that the controller's own neighbours serve: the
// web view's desktop keys and profile, the visit-end statistics and the current city's workers
// and loading. The program calls it once, before the controller is made.
#pragma once

void InstallSystemWorkLinks();
