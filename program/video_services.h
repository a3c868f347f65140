// The video quads in the program: the manager made with the controller, its view of the
// controller's quads, page sizes and focus, and its per-frame and stop steps.
#pragma once

struct CCityQuad;
struct CVideoFocusState;

// The focus as the video quads follow it: settled once the user stands at the focus quad with no
// ride and no glide left (mode 6, a movement that has ended); moving otherwise.
CVideoFocusState VideoFocusOf(const CCityQuad* focus, const CCityQuad* previousFocus, bool riding, float activeTime);

void InstallVideoQuadServices();
// Ends the manager and its play thread while the world it draws into still lives.
void StopVideoQuadServices();
