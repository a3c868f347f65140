// The city's build and frame in the program: the scene city the loader fills is the one the build
// steps, the frame and the controller's queries act on.
#pragma once

// Fills the city's parts of the build and controller links (after the communication layer).
void InstallCityBuildServices();
