#include "program/video_services.h"

#include "city/video_quad_manager.h"
#include "controller/city_scene_links.h"

void StopVideoQuadServices() {
  if (CVideoQuadManager::HasInstance()) CVideoQuadManager::DestroyInstance();
}

// The controller's city links own the video quads' wiring (made ready with the controller);
// installing them again here keeps one set whichever runs first.
void InstallVideoQuadServices() { InstallVideoQuadLinks(); }
