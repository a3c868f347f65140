// The controller's start-up and shut-down work: the settings applied to the values read every
// frame, the textures list, the temporary files, and what the end of the program must undo.
// The parts owned by other subsystems are reached through SystemWorkLinks, filled by the program.
#pragma once

#include <cstdint>
#include <functional>

#include "controller/system/applied_settings.h"
#include "controller/system/textures_list.h"

namespace Vekra {
class CHLEvent;
}

// Set by the shut-down work; nothing restarts once it is set.
extern bool ControllerShuttingDown;

struct SystemWorkLinks {
  // The program turns the work at the controller's construction and destruction on: a test that
  // makes a controller leaves the hives, the settings and the current folder alone.
  bool atConstruction = false;
  void (*controllerListener)(Vekra::CHLEvent*) = nullptr;  // the controller's event listener
  std::function<void()> geckoDesktopKeys;           // the web view's desktop keys (the dialogs' side)
  std::function<void(const CString& folder)> createWebviewProfile;
  std::function<void()> saveHistory;
  std::function<void()> sendVisitEnd;               // the visit-end statistics
  std::function<void(float)> setInsetMapScaleStart; // into the current city
  std::function<void()> clearGroundTestCache;
  std::function<void()> waitForCityWorkersIdle;     // the city's page slots
  std::function<void()> stopCityLoading;            // the current city's loader
  std::function<void()> clearLoadedCityItems;       // the global tables of loaded city items
};
SystemWorkLinks& GetSystemWorkLinks();

// The ids the controller's event listener is registered for, in order.
inline constexpr std::int32_t kControllerListenerIds[13] = {14, 24, 25, 28, 110, 113, 115, 116, 118, 114, 129, 64, 65};
