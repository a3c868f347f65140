#include "program/city_build_services.h"

#include "city/city3d.h"
#include "controller/city_entry.h"
#include "controller/city_scene_links.h"
#include "platform/ui/afxwin.h"

void InstallCityBuildServices() {
  InstallCitySceneLinks({[] { return C3DCity::Current(); }, {}});
  // Step 1's drawing target: the main window, which also owns the build's boxes.
  CityBuildLinks.stepGraphics = []() -> void* {
    CWnd* main = AfxGetMainWnd();
    return main ? static_cast<void*>(main->GetSafeHwnd()) : nullptr;
  };
}
