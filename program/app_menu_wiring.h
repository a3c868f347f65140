// The main menu's state and the communication layer's links to the main view: the menu state it
// asks for, the bookmark menus, the end of the splash and the connection problem dialog.
#pragma once

// What the Go menu's "default city" item needs: a default city other than the one shown.
bool IsOtherDefaultCity(int defaultCityId, int currentCityId);

// Reads the place and the party and sets every item of the main menu (CVekMenu::UpdateAll).
void UpdateMainMenuState(bool idle, bool withHelp);

// Fills the communication layer's links to the main view that are still unset.
void InstallAppMenuLinks();
