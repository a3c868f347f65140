// The controller's start-up and shut-down work: the settings applied to the values read every
// frame, the textures list, the temporary files, and what the end of the program must undo.
// The parts owned by other subsystems are reached through controller::SystemWorkHost.
#pragma once

#include <cstdint>

#include "controller/system/applied_settings.h"
#include "core/host_slot.h"
#include "platform/text/cstring.h"
#include "controller/system/textures_list.h"

namespace Vekra {
class CHLEvent;
}

// Set by the shut-down work; nothing restarts once it is set.
extern bool ControllerShuttingDown;

namespace controller {

using ControllerListener = void (*)(Vekra::CHLEvent*);

// What the start-up and shut-down work asks of the program and the controller's neighbours. The
// program answers every method (program/controller_wiring.h).
class SystemWorkHost {
public:
  // The work at the controller's construction and destruction runs: a test that makes a controller
  // leaves the hives, the settings and the current folder alone.
  virtual bool WorkAtConstruction() = 0;
  virtual ControllerListener Listener() = 0;  // the controller's event listener
  virtual void GeckoDesktopKeys() = 0;        // the web view's desktop keys (the dialogs' side)
  virtual void CreateWebviewProfile(const CString& folder) = 0;
  virtual void SaveHistory() = 0;
  virtual void SendVisitEnd() = 0;  // the visit-end statistics
  virtual void SetInsetMapScaleStart(float scale) = 0;
  // The ground-test cache beyond the controller's own result and point.
  virtual void ClearGroundTestCache() = 0;
  virtual void WaitForCityWorkersIdle() = 0;  // the city's page slots
  virtual void StopCityLoading() = 0;         // the current city's loader
  // The global tables of loaded city items, under the city items' lock.
  virtual void ClearLoadedCityItems() = 0;

protected:
  ~SystemWorkHost() = default;
};

inline SystemWorkHost* InstallSystemWorkHost(SystemWorkHost& host) { return HostSlot<SystemWorkHost>::Install(host); }
inline SystemWorkHost& TheSystemWorkHost() { return HostSlot<SystemWorkHost>::Get("the start-up and shut-down work"); }

// The answers of the controller's own neighbours: the web view's desktop keys and profile, the
// visit-end statistics, the current city's workers, loading and inset map, and the loaded city
// items the cache clean-up drops.
namespace SystemWorkOwn {
void GeckoDesktopKeys();
// The profile is made in place for the web view program, which needs no program folder for it.
void CreateWebviewProfile(const CString& folder);
// Runs from the controller's own shut-down work, so the controller still exists.
void SendVisitEnd();
void SetInsetMapScaleStart(float scale);
void WaitForCityWorkersIdle();
void StopCityLoading();
// A loaded city's page slots and schedules point into the skin table, so it is kept while a city
// is current (its next load replaces it).
void ClearLoadedCityItems();
}  // namespace SystemWorkOwn

}  // namespace controller

// The ids the controller's event listener is registered for, in order.
inline constexpr std::int32_t kControllerListenerIds[13] = {14, 24, 25, 28, 110, 113, 115, 116, 118, 114, 129, 64, 65};
