// What the program installs so that the frame, the tooltip and the view's clicks reach the
// controller's input steps.
#pragma once

#include <cstdint>

// The view's click router for clicks meant for the 3D view: a right button (2) passes its flag.
// The point is the click's, in view client coordinates.
void RouteClickToController(std::uint16_t button, int x, int y);

enum class CLOp;

// The shell's movement operations the controller answers (stops, pending moves, the tour, the
// focus quad's id, the movement buttons and their state); false for any other.
bool HandleControllerMovementOperation(CLOp op, int argument, int* value);

// The shell's movement operations (others go on to the handler installed before), the frame's tooltip steps, the mouse and button steps, the quad views and the position
// signals; a link already set is left alone.
void InstallControllerInputLinks();
