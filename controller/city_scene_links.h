// The city scene's part of the build steps and of each frame: what the controller asks of the
// city it shows (its box, octree, quads, scene and page pipeline), joined through the build and
// controller links. User-interface thread only.
#pragma once

#include <functional>

#include "platform/d3d8/d3d8.h"

class C3DCity;

// Where the links find the city and the device. Unset or null: no city (the steps then do
// nothing and succeed, as unset links do).
struct CCitySceneSource {
  std::function<C3DCity*()> city;
  // The device of the build; unset: the controller's.
  std::function<IDirect3DDevice8*()> device;
};

// The city's own work of build step `step` (0 to 7) after the controller's. `parent` is the
// window step 1 was given (the owner of the build's boxes). False fails the step.
bool RunCitySceneStep(C3DCity& city, int step, IDirect3DDevice8* device, HWND parent);

// The controller's part of step 0 before the city's: the viewpoint back to the city's start, the
// statistics' walk position and the place name.
void DoCityBuildStepInit3D(C3DCity& city);

// The controller's work once a place is loaded and entered: the place's categories, the user at
// the start, the tour, and the frame cap back at its 3D step count.
void DoFinishPlaceLoad(bool refresh);

// The octree box of a city box (minima x, y, z then maxima): one unit wider in x and z, from
// height 0 to one unit above the top.
void CityOctreeBox(const float cityBox[6], float out[6]);

// Fills the city's parts of CityBuildLinks (box, build steps, entry and place-load work) and of
// ControllerLinks (the page pipeline each frame, the load queues, the quad map, the bounds and the
// city id). Links other parts fill (the loader's) are left as they are.
void InstallCitySceneLinks(CCitySceneSource source);
