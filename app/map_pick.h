// The map under the pointer: which area and quad a point of the map square shows, the hover that
// opens an area's popup list once the pointer rests on it, and reloading the place shown.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/base/base.h"

// What the click routing needs of the controller, the 3D interface and the legend. Unset, the
// world takes no click and the legend none.
struct AppClickServices {
  // The controller's reaction to a click in the 3D world (0 left, 1 right).
  std::function<void(int button)> actOnMouseClick;
  // The 3D interface shows its avatar selection or creation screen or a dialog of kind 6.
  std::function<bool()> interfaceHoldsClicks;
  // The map legend's click handler.
  std::function<void(int x, int y)> legendClick;
  // Places the user at a quad (the subway map's travel).
  std::function<void(int quadId)> jumpToQuad;
  // For the view change: the controller's stop flag cleared, its two inactivity-demo flags
  // cleared, and the view it now shows (0 world, 1 web view, 2 map: its key set and layers).
  std::function<void()> clearStopFlag;
  std::function<void()> clearDemoFlags;
  std::function<void(int view)> viewShown;
  // Marks the main toolbar for a redraw of its items and refreshes it (the drop-down closed).
  std::function<void()> redrawMainToolbar;
};
void SetAppClickServices(AppClickServices services);
const AppClickServices& ClickServices();

// The fixed 2D areas of the window (client coordinates): 0 the map square, 1 the search box, ...
struct Area2D {
  int x, y, width, height;
};
inline constexpr Area2D k2DAreas[8] = {{248, 113, 515, 515}, {451, 28, 242, 19}, {580, 39, 156, 25},
                                       {736, 39, 14, 24},    {736, 63, 16, 24},  {736, 39, 14, 24},
                                       {58, 138, 134, 132},  {808, 121, 186, 0}};
// The first area holding the point (borders excluded); -1 for none.
int Find2DArea(int x, int y);
// The click router: a stored click of the frame (1 left, 2 right) at a client point.
void RouteLeftClick(std::uint16_t button, int x, int y);
// A click on the map view at a client point: a popup row, a scroll arrow or an area.
void OnMapClick(int x, int y);

// The area under the pointer at the last hover step and how long the pointer has rested on it.
extern int CandidateAreaId;
extern float HoverTime;
// The pointer position of the previous hover step.
extern bool HoverPointValid;
extern float LastHoverPointX, LastHoverPointY;

// The area (0 for none) at a point of the map square, with the quad a click there chooses.
int MapPick(float px, float py, int& quadId);
// The map view's hover step with the frame's time.
void UpdateMapHover(float frameSeconds);
// Loads the current room or city again (only in a city).
void ReloadCurrentPlace();
// Puts the hover state back to its start (tests, a new city).
void ResetMapHover();
