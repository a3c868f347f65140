// The main view's state, set only by the main view's state setter; 26 is the state in which the
// 3D city is shown. Beside it the few flags of the main view that the shell's lower parts read.
#pragma once

extern int MainViewState;
// A city is loaded and shown.
extern bool InCity;
// 0 the 3D world, 1 the web view, 2 the map view, 3 the loading screen.
extern int CurrentView;

// Lets the high-level event pump read the state. Called once at start-up.
void RegisterMainViewStateWithEventPump();
