// The video quads' end at exit (the controller's city links wire them).
#pragma once

// Ends the manager and its play thread while the world it draws into still lives.
void StopVideoQuadServices();
