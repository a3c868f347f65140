// What the program installs so that the frame, the tooltip and the view's clicks reach the
// controller's input steps.
#pragma once

#include <cstdint>

// The view's click router for clicks meant for the 3D view: a right button (2) passes its flag.
// The point is the click's, in view client coordinates.
void RouteClickToController(std::uint16_t button, int x, int y);

// The frame's tooltip steps, the mouse and button steps, the quad views and the position
// signals; a link already set is left alone.
void InstallControllerInputLinks();
