// The map under the pointer: which area and quad a point of the map square shows, the hover that
// opens an area's popup list once the pointer rests on it, and reloading the place shown.
#pragma once

#include "platform/base/base.h"

// The area under the pointer at the last hover step and how long the pointer has rested on it.
extern int CandidateAreaId;
extern float HoverTime;
// The pointer position of the previous hover step.
extern bool HoverPointValid;
extern float LastHoverPointX, LastHoverPointY;

// The area (0 for none) at a point of the map square, with the quad a click there chooses.
int MapPick(float px, float py, int& quadId);
// The map view's hover step with the frame's time.
void UpdateMapHover(float frameSeconds);
// Loads the current room or city again (only in a city).
void ReloadCurrentPlace();
// Puts the hover state back to its start (tests, a new city).
void ResetMapHover();
