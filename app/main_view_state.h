// The main view's state, set only by the main view's state setter; 26 is the state in which the
// 3D city is shown.
#pragma once

extern int MainViewState;

// Lets the high-level event pump read the state. Called once at start-up.
void RegisterMainViewStateWithEventPump();
