// The video quads in the program: the controller's wiring of them (VideoFocusOf and the links
// are the controller's), and their end at exit.
#pragma once

#include "controller/city_scene_links.h"

void InstallVideoQuadServices();
// Ends the manager and its play thread while the world it draws into still lives.
void StopVideoQuadServices();
