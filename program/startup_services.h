// What the program wires between the libraries at start-up beyond the shell's own services: the
// dialogs' and the city's hooks into the controller, the universe, the group session and the
// event pump, and the work done once the settings are read.
#pragma once

// The dialogs' and the city's hooks; with InstallProgramHooks.
void InstallDialogAndCityServices();

// Once the settings are read: the cache folder, the user's alone, and the saved My Places.
void PrepareStartupFolders();
