// The main view's per-frame 2D step: the view change, the route flags, the time per view with the
// search box's state, the map hover, the overlay (status line, map repaint, drop-down, toolbars)
// and the controller's key set. Also the search box's own notifications.
#pragma once

#include <functional>

#include "platform/text/cstring.h"

namespace Gdiplus {
class Graphics;
}

// What the 2D step needs of the toolbars, the controller, the quad tooltip, the in-scene
// interface and the legend. The program registers them; an unset operation does nothing and
// answers false.
struct AppOverlayServices {
  // The focus quad has a page the user can open (the main toolbar's link state).
  std::function<bool()> focusQuadLinkable;
  // Hands the link state to the main toolbar and updates it by `elapsed` seconds; true when the
  // view must be repainted.
  std::function<bool(bool linkable, float elapsed)> updateMainToolbar;
  // As updateMainToolbar, but the toolbar draws through the view's graphics and keeps to its
  // clip, so that an open history drop-down is left alone. Unset: updateMainToolbar is used.
  std::function<bool(Gdiplus::Graphics* graphics, bool linkable, float elapsed)> drawMainToolbar;
  // Updates the map-view toolbar; true when the search box must be redrawn.
  std::function<bool(float elapsed)> updateMapViewToolbar;
  // The controller's keys: the 2D set, or the 3D set with its walk lock the inverse of its mouse
  // look. Called only when the choice changes.
  std::function<void(bool twoD)> selectKeySet;
  // The quad tooltip's frame step; `mayShow` false keeps it hidden (the drop-down is open).
  std::function<void(bool mayShow)> updateQuadTooltip;
  // An in-scene interface control has the keyboard focus; the second takes it away and forgets it.
  std::function<bool()> interfaceHasFocus;
  std::function<void()> releaseInterfaceFocus;
  // The in-scene chat window is shown and takes the Enter key.
  std::function<bool()> interfaceTakesEnter;
  // The legend scrolls its result list to the first row and resets its category selection (which
  // posts HLE_ResetCategorySelection).
  std::function<void()> legendResetSelection;
  // The main view goes: both toolbars release their drawing resources.
  std::function<void()> releaseToolbars;
};
void SetAppOverlayServices(AppOverlayServices services);
const AppOverlayServices& OverlayServices();

// The main toolbar updated by `elapsed` and drawn through the view's graphics, when the program
// gave the toolbar a way to draw into it; false (nothing done) otherwise.
bool DrawMainToolbarThrough(Gdiplus::Graphics* graphics, float elapsed);
// Paints the open history drop-down at the pointer into the view's graphics (its clip reset). The
// toolbar's picture lies above the view's pixels, so once the lists changed the toolbar is laid
// again around them, with them as its cover: they go over its buttons too.
void PaintHistoryDropDown(Gdiplus::Graphics& graphics, bool force);

// The main window is hidden behind the web view.
extern bool MainViewHidden;
// The controller's route ended (set by it and by the event dispatcher); served by the route flags.
extern bool RouteEndedRequest;
// Seconds spent in each view, copied by the statistics.
extern double StatsTime3D, StatsTimeWeb, StatsTimeMap, StatsTimeLoading;
// A statistics context value the taxi statistic copies: 5 when the map's taxi button started it.
extern int StatsTaxiTrigger;
// Seconds since the map and status line were last refreshed by the overlay.
extern float TwoDRepaintSeconds;
// Forced full repaints still due from the start (the idle loop sets it to 1 once).
extern int StartupRepaintCount;
// The search box's text as the overlay last drew it.
extern CString OverlaySearchText;

// The route flags: a requested clearing of the route, its end, and the cursor update queued.
void DoRouteFlagService();
// The map view's hover: none while the taxi button counts down or shows; an expired hover repaints
// the map.
void DoMapHoverService(float frameSeconds);

// Opens or closes the history drop-down: the keyboard goes to it while it is shown, and the
// toolbar shows its state.
void ToggleHistoryDropDown();
// Registers the drop-down's high-level events (172 toggle, 173 rebuild, 174 a menu opened).
void InstallMainView2DHandlers();

// Puts the state above back to its start (tests).
void ResetMainView2DState();
