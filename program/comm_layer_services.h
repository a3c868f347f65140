// The communication layer in the program: its handlers in the shell, its links to what exists,
// its start and its part of each frame.
#pragma once

#include <optional>

enum class CLOp;

// Installs the layer's handlers in the shell (after the shell's own services) and fills its links.
void InstallCommLayerServices();
// After a successful start-up: the universe request starts at the next frame, and with its reply
// the login.
void StartCommunicationLayer();
// The main view's per-frame part of the layer: a pending universe request, and the notice that
// changed Preferences take effect at the next start.
void DoCommLayerFrameStep();
// The main view's questions the 3D interface manager, the party manager and the controller answer:
// the avatar selection, the party's state, the loading page's slots and progress bar, the splash
// and city interfaces, an open modal in-scene window, and the route's display. Empty for other ops.
std::optional<bool> AnswerPartyOrLoadingPageOp(CLOp op, int argument);
// The focus quad the view chooses, the action key on it, and the own avatar's opacity. Empty for
// other ops.
std::optional<bool> AnswerFocusOrAvatarOp(CLOp op, int argument, int* value);
