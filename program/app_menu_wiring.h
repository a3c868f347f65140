// The main menu's state, as the communication layer asks for it.
#pragma once

// What the Go menu's "default city" item needs: a default city other than the one shown.
bool IsOtherDefaultCity(int defaultCityId, int currentCityId);

// Reads the place and the party and sets every item of the main menu (CVekMenu::UpdateAll).
void UpdateMainMenuState(bool idle, bool withHelp);
