/*
 * Ends the video quad manager without making one just to destroy it.
 */
#include "program/video_services.h"

#include "city/video_quad_manager.h"

void StopVideoQuadServices() {
  if (CVideoQuadManager::HasInstance()) CVideoQuadManager::DestroyInstance();
}
