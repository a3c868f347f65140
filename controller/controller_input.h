// What the program installs so that the frame, the tooltip and the view's clicks reach the
// controller's input steps.
#pragma once

#include <cstdint>

enum class CLOp;

// The shell's operations the controller answers: `handled` tells whether `op` is one of them, the
// result is the op's answer. Operations that only ask or clear (stops, the focus quad's id, the
// movement state, the start tooltip, the recording's start place, the universe request's end, the
// destination, the path) do not create the controller: without one they answer as an idle one
// would.
bool HandleControllerOperation(CLOp op, int argument, int* value, bool* handled);

// The shell's movement operations the controller answers (stops, pending moves, the tour, the
// focus quad's id, the movement buttons and their state); false for any other.
bool HandleControllerMovementOperation(CLOp op, int argument, int* value);

// The interface manager's "clear input flag 0" once its avatar windows close: the controller's stop
// bit (CMainController::ClearStopFlag); nothing without a controller.
void ClearControllerInputFlag0();

// The application lost the focus: the movement buttons' running animations end; nothing without a
// controller.
void FinishUserInterfacePanelAnimations();

// The movement buttons shown (only while "Show3DMovementButtons" is 1) or hidden.
void ShowMovementButtons(bool show);

// A map quad's action as the main view carries it out: the city map opens on the user's district,
// and the next frame's route service clears the destination and the ride (the layer's
// DoResetMovementFlags); the 2D layer is redrawn. The statistics are the controller's own.
void OpenCityMapFromQuad();

// The shell's movement operations (others go on to the handler installed before) and the city map
// of a map quad; a link already set is left alone.
void InstallControllerInputLinks();
