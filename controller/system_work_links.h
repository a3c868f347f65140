// Fills the start-up and shut-down work's links that the controller's own neighbours serve: the
// web view's desktop keys and profile, the visit-end statistics, the current city's workers and
// loading, and the loaded city items the cache clean-up drops. The program calls it once,
// before the controller is made.
#pragma once

void InstallSystemWorkLinks();
